// The video output and video player's component server.

#include "media/video_engine/reproductor.h"
#include "media/video_engine/salida.h"

namespace corwin::media {
namespace {

// Built once on first call and kept afterwards. Each entry pairs a component's names and ids with
// a factory that makes a new instance for each creation.
const com::Server& server() {
    static int anchor;
    static const com::Server s(
        {{Salida::kProgId, Salida::kClassId, Salida::kInterfaceId,
          [] { return std::make_shared<Salida>(); }},
         {Reproductor::kProgId, Reproductor::kClassId, Reproductor::kInterfaceId,
          [] { return std::make_shared<Reproductor>(); }}},
        &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::media

CORWIN_COMPONENT_SERVER(corwin::media::server())
