// The library's component server: its class and the four entry points.

#include "hours/vantor_dll.h"

namespace corwin::hours {
namespace {

const com::Server& server() {
    static int anchor;
    static const com::Server s({{VantorDLL::kProgId, VantorDLL::kClassId, VantorDLL::kInterfaceId,
                                 [] { return std::make_shared<VantorDLL>(); }}},
                               &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::hours

CORWIN_COMPONENT_SERVER(corwin::hours::server())
