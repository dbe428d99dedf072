#include "exporter/mail/sha256.h"

#include <openssl/evp.h>

#include "runtime/vb_error.h"

namespace corwin::exporter::mail {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    // libcrypto's digest uses the processor's SHA instructions where it has
    // them: a record file of megabytes is hashed at every mailing.
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        raise(err::InvalidProcedureCall, "la suma SHA-256 no está disponible");
    }
    return digest;
}

std::string sha256Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : sha256(bytes)) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
    }
    return out;
}

}  // namespace corwin::exporter::mail
