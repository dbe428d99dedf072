/*
 * Implements a strict Base64 text transform: Codifica encodes the bytes of its text, and
 * Decodifica decodes them back. Both are reached through a static member table whose lambdas never
 * touch the object. Decoding accepts only canonical input: the length must be a multiple of four,
 * and '=' may fill only the last two places of the final group. The unused low bits must be zero
 * and the result must be valid UTF-8. Any breach calls refuse, which raises InvalidProcedureCall.
 */
#include "media/text_transform/transformador.h"

#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::media {

const char* const Transformador::kProgId = "Corwin_Texto.Transformador";
const char* const Transformador::kClassId = "{502EF6DE-88B8-4AFA-9D79-E23C4CDF51E9}";
const char* const Transformador::kInterfaceId = "{086378FE-44BC-47A1-949D-7C073B513D7E}";

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

[[noreturn]] void refuse() {
    raise(err::InvalidProcedureCall, "El texto no es una forma codificada");
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes yields four characters; 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // Packs up to three bytes into 24 bits, high byte first. Missing bytes are zero.
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // With n real bytes, n + 1 characters carry data and the rest are '='. For example, the
        // single byte 0x4D becomes "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::string base64DecodeText(std::string_view text) {
    // Text such as "abc" is refused before any decoding.
    if (text.size() % 4 != 0) refuse();
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' counts as padding only in places 2 and 3 of the final group. Shifting in zero
            // keeps the remaining bits aligned.
            if (c == '=' && last && k >= 2) {
                ++padding;
                v <<= 6;
                continue;
            }
            const int s = sextet(c);
            // A real character after '=' is refused, so "TQ=A" fails.
            if (s < 0 || padding > 0) refuse();
            v = (v << 6) | static_cast<std::uint32_t>(s);
        }
        const int keep = 3 - padding;
        for (int k = 0; k < keep; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
        // Only the encoding of these bytes may stand here: unused bits are 0.
        if (padding > 0 && (v & ((1u << (8 * padding)) - 1)) != 0) refuse();
    }
    // Checked once, after all groups, so a multibyte sequence can span groups.
    if (!isValidUtf8(out)) refuse();
    return out;
}

const com::MemberTable& Transformador::memberTable() const {
    static const com::MemberTable table({
        com::Member{"Codifica",
                    com::MemberKind::Method,
                    {com::Param{"Texto", VarType::String, false, {}, false}},
                    VarType::String,
                    [](com::Dispatch&, std::vector<Variant>& a) {
                        // The text's bytes are encoded as they are, with no conversion.
                        return Variant(base64Encode(a[0].asString()));
                    }},
        com::Member{"Decodifica",
                    com::MemberKind::Method,
                    {com::Param{"Texto", VarType::String, false, {}, false}},
                    VarType::String,
                    [](com::Dispatch&, std::vector<Variant>& a) {
                        return Variant(base64DecodeText(a[0].asString()));
                    }},
    });
    return table;
}

}  // namespace corwin::media
