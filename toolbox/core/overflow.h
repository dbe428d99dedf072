#pragma once
// Narrowing of whole numbers to the 16- and 32-bit results of the library. The
// current build lets an out-of-range result wrap around silently; the older
// build stops with an overflow error instead.

#include <cstdint>

#include "runtime/vb_error.h"

namespace corwin::toolbox {

enum class OverflowRule { Wrap, Raise };

inline std::int32_t toInt32(std::int64_t v, OverflowRule rule) {
    if (rule == OverflowRule::Raise && (v < INT32_MIN || v > INT32_MAX)) raise(err::Overflow);
    // Two's complement conversion is well defined since C++20: this keeps the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

inline std::int16_t toInt16(std::int64_t v, OverflowRule rule) {
    if (rule == OverflowRule::Raise && (v < INT16_MIN || v > INT16_MAX)) raise(err::Overflow);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

}  // namespace corwin::toolbox
