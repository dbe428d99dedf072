#pragma once
// The class Seguridad of QNS_DLL_3: a two-stage field cipher and a shortcut to
// the PC information window. It keeps no cipher of its own: every call
// creates, by class id, the text transform (forward before sealing, reverse
// after unsealing) and the older build's Nilva (its field cipher and its
// System window), and drops both before it returns. A component that cannot
// be created, or that raises, fails the call with its error.

#include <string>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

// The class ids the two stages are created by.
inline constexpr const char* kTransformClassId = "{502EF6DE-88B8-4AFA-9D79-E23C4CDF51E9}";
inline constexpr const char* kQuendaSysNilvaClassId = "{57A4ACD9-4758-4829-A4A8-91F5309DA956}";

class CORWIN_EXPORT Seguridad : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    std::string Encripta(const std::string& field);
    std::string DesEncripta(const std::string& field);
    void Sistema();

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::media
