// The multimedia and capture library's component server.

#include "media/audio/audio.h"
#include "media/capture/capture_screen.h"
#include "media/security/seguridad.h"
#include "media/video/video.h"

namespace corwin::media {
namespace {

// Registers the four components of this library, each with its prog id, class id, interface id and
// a factory that makes a new shared instance per request. The table is built once, on the first
// call.
const com::Server& server() {
    static int anchor;
    static const com::Server s(
        {{Capture_Screen::kProgId, Capture_Screen::kClassId, Capture_Screen::kInterfaceId,
          [] { return std::make_shared<Capture_Screen>(); }},
         {Seguridad::kProgId, Seguridad::kClassId, Seguridad::kInterfaceId,
          [] { return std::make_shared<Seguridad>(); }},
         {Audio::kProgId, Audio::kClassId, Audio::kInterfaceId,
          [] { return std::make_shared<Audio>(); }},
         {Video::kProgId, Video::kClassId, Video::kInterfaceId,
          [] { return std::make_shared<Video>(); }}},
        &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::media

// Hands this library's server table to the runtime's component-server macro.
CORWIN_COMPONENT_SERVER(corwin::media::server())
