// The library's component server: its classes and the four entry points.

#include "toolbox/nilva.h"

namespace corwin::CORWIN_NILVA_NS {
namespace {

const com::Server& server() {
    static int anchor;
    static const com::Server s(
        {
            {Nilva::kProgId, Nilva::kClassId, Nilva::kInterfaceId,
             [] { return std::make_shared<Nilva>(); }},
            {APIs::kProgId, APIs::kClassId, APIs::kInterfaceId,
             [] { return std::make_shared<APIs>(); }},
        },
        &anchor);
    return s;
}

}  // namespace
}  // namespace corwin::CORWIN_NILVA_NS

CORWIN_COMPONENT_SERVER(corwin::CORWIN_NILVA_NS::server())
