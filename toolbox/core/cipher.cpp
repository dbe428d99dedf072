#include "toolbox/core/cipher.h"

#include <cstdint>

#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::toolbox {

namespace {

// The shift pair. Texts already sealed (record files, stored rights masks)
// depend on these values: never change them.
constexpr int kOddShift = 'K';   // 1st, 3rd, 5th ... character
constexpr int kEvenShift = 'D';  // 2nd, 4th, 6th ... character

// Shifts the code of every character of `text`; `put` takes each new code.
template <class Put>
void shiftCodes(std::string_view text, int direction, Put put) {
    bool odd = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int code = byte < 0x80 ? (++i, byte) : charToCp1252(readChar(text, i));
        if (code < 0) code = '?';
        code += direction * (odd ? kOddShift : kEvenShift);
        if (code < 0 || code > 255) raise(err::InvalidProcedureCall);
        put(static_cast<std::uint8_t>(code));
        odd = !odd;
    }
}

std::string shift(std::string_view text, int direction) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    shiftCodes(text, direction, [&](std::uint8_t code) { appendUtf8(out, cp1252ToChar(code)); });
    return out;
}

}  // namespace

std::string Encripta(std::string_view field) {
    return shift(field, +1);
}

std::string DesEncripta(std::string_view field) {
    return shift(field, -1);
}

void appendEncriptaCp1252(std::string& out, std::string_view field) {
    const std::size_t before = out.size();
    auto restore = onScopeExit([&] { out.resize(before); });
    shiftCodes(field, +1, [&](std::uint8_t code) { out.push_back(static_cast<char>(code)); });
    restore.dismiss();
}

}  // namespace corwin::toolbox
