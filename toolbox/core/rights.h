#pragma once
// User-rights checks: a plain rights text with one digit per module, and a
// sealed hexadecimal mask of sixteen modules.

#include <cstdint>
#include <string_view>

#include "runtime/variant.h"

namespace corwin::toolbox {

// Whether the module at position (1 = the last character of rights) is
// granted by a '1'. Position 0 or beyond the text denies. When denied and
// tellUser is true, tells the user in a modal message naming moduleName (or " este
// Módulo " when it is empty or omitted) and returns once it is closed. A
// character that is not a digit is a type mismatch.
bool Derecho(std::uint8_t position, std::string_view rights, bool tellUser = false,
             const Variant& moduleName = {});

// Whether module moduleNumber (1 to 16, 1 = least significant bit) is set in the
// sealed hexadecimal mask sealedRights. moduleNumber 17 or more is an invalid argument; a
// module whose bit lies beyond the mask's digits is a type mismatch.
bool Access(std::string_view sealedRights, std::int16_t moduleNumber);

}  // namespace corwin::toolbox
