// The text transform's component server.

#include "media/text_transform/transformador.h"

namespace corwin::media {
namespace {

// Builds the server once. It registers Transformador under its three ids, with a factory that
// makes a new instance for each creation.
const com::Server& server() {
    // The address of this static is handed to the server.
    static int anchor;
    static const com::Server s(
        {{Transformador::kProgId, Transformador::kClassId, Transformador::kInterfaceId,
          [] { return std::make_shared<Transformador>(); }}},
        &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::media

CORWIN_COMPONENT_SERVER(corwin::media::server())
