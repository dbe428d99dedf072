#pragma once
// The text transform the field cipher of QNS_DLL_3 puts in front of the
// utility library's cipher: a component of its own, created by its class id
// and called by position. Forward (position 1) writes the text's UTF-8 bytes
// in Base64; reverse (position 2) reads them back. A text forward did not
// produce is refused with error 5.

#include <string>
#include <string_view>

#include "runtime/component.h"

#ifndef CORWIN_EXPORT
#define CORWIN_EXPORT __attribute__((visibility("default")))
#endif

namespace corwin::media {

std::string base64Encode(std::string_view bytes);
// Error 5 for anything that is not padded Base64 of valid UTF-8 text.
std::string base64DecodeText(std::string_view text);

class CORWIN_EXPORT Transformador : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::media
