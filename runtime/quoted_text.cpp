#include "runtime/quoted_text.h"

namespace corwin {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point; 0 when `s` does not start with one (a stray or overlong byte, a
// surrogate, a code point beyond U+10FFFF, a sequence cut short).
std::size_t sequenceAt(std::string_view s, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string quotedText(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t count = 0;
    // Where the quote stands after limit - 1 characters: a longer text is cut there.
    std::size_t cut = 0;
    while (!text.empty()) {
        if (count == limit) {
            out.resize(cut);
            out += kEllipsis;
            return out;
        }
        char32_t code = 0;
        const std::size_t length = sequenceAt(text, code);
        if (length == 0 || isControl(code)) {
            out += '?';
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length == 0 ? 1 : length);
        ++count;
        if (count == limit - 1) cut = out.size();
    }
    return out;
}

}  // namespace corwin
