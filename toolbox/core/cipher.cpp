#include "toolbox/core/cipher.h"

#include <cstdint>

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::toolbox {

namespace {

// The shift pair. Texts already sealed (record files, stored rights masks)
// depend on these values: never change them.
constexpr int kOddShift = 'K';   // 1st, 3rd, 5th ... character
constexpr int kEvenShift = 'D';  // 2nd, 4th, 6th ... character

std::string shift(std::string_view text, int direction) {
    std::string out;
    out.reserve(text.size());
    bool odd = true;
    for (const char32_t c : toU32(text)) {
        int code = charToCp1252(c);
        if (code < 0) code = '?';
        code += direction * (odd ? kOddShift : kEvenShift);
        if (code < 0 || code > 255) raise(err::InvalidProcedureCall);
        appendUtf8(out, cp1252ToChar(static_cast<std::uint8_t>(code)));
        odd = !odd;
    }
    return out;
}

}  // namespace

std::string Encripta(std::string_view field) {
    return shift(field, +1);
}

std::string DesEncripta(std::string_view field) {
    return shift(field, -1);
}

}  // namespace corwin::toolbox
