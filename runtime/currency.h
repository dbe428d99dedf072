#pragma once
// Fixed-point amounts: a signed 64-bit integer scaled by 10,000.

#include <compare>
#include <cstdint>

namespace corwin {

struct Currency {
    std::int64_t scaled = 0;

    static constexpr std::int64_t kScale = 10000;
    // Rounds to four decimals, halves to even; overflow error beyond the range.
    static Currency fromDouble(double value);
    static constexpr Currency fromWhole(std::int64_t whole) { return Currency{whole * kScale}; }
    double toDouble() const { return static_cast<double>(scaled) / kScale; }

    friend auto operator<=>(const Currency&, const Currency&) = default;
};

}  // namespace corwin
