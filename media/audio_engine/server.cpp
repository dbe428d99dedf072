// The audio engine's component server.

#include "media/audio_engine/motor.h"

namespace corwin::media {
namespace {

// Built once on first use; registers Motor as the only class, each creation making a new Motor,
// and passes anchor's address along.
const com::Server& server() {
    static int anchor;
    static const com::Server s({{Motor::kProgId, Motor::kClassId, Motor::kInterfaceId,
                                 [] { return std::make_shared<Motor>(); }}},
                               &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::media

CORWIN_COMPONENT_SERVER(corwin::media::server())
