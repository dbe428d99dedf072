#pragma once
// SHA-256 (FIPS 180-4), for names that must be the same for the same bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corwin::exporter::mail {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The digest in lower-case hexadecimal (64 digits).
std::string sha256Hex(std::string_view bytes);

}  // namespace corwin::exporter::mail
