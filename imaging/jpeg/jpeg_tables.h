#pragma once
// Fixed tables of the baseline encoder: the zig-zag order, the example
// quantisation tables of the standard (Annex K) and the scale factors of the
// fast float transform.

#include <array>
#include <cstdint>

namespace corwin::media::jpeg {

// zigzag[8 * row + column]: position of that coefficient in zig-zag order.
constexpr std::array<int, 64> makeZigzag() {
    std::array<int, 64> map{};
    int position = 0;
    for (int sum = 0; sum <= 14; ++sum) {
        const int low = sum < 8 ? 0 : sum - 7;
        const int high = sum < 8 ? sum : 7;
        // Odd diagonals run down-left (row rising), even ones up-right.
        for (int i = low; i <= high; ++i) {
            const int row = (sum % 2) ? i : sum - i;
            map[8 * row + (sum - row)] = position++;
        }
    }
    return map;
}
inline constexpr std::array<int, 64> kZigzag = makeZigzag();

// Luminance and chrominance base tables in natural (row-major) order.
inline constexpr std::array<std::uint16_t, 64> kLuminanceBase = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr std::array<std::uint16_t, 64> kChrominanceBase = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// s[k] = 1 / (2 sqrt 2 a_k), a_0 = 1, a_k = sqrt 2 cos(k pi / 16): undoes the
// scaling the fast transform leaves on its outputs.
inline constexpr std::array<double, 8> kScaleFactors = {
    0.353553390593273, 0.25489778955208,  0.270598050073098, 0.300672443467523,
    0.353553390593273, 0.449988111568207, 0.653281482438186, 1.28145772387074};

}  // namespace corwin::media::jpeg
