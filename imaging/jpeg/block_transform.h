#pragma once
// Colour conversion, forward DCT and quantisation of 8 x 8 blocks. The scalar
// code is the reference; the vector code performs the same single-precision
// operations in the same order, so both give the same coefficients.

#include <cstddef>
#include <cstdint>

namespace corwin::media::jpeg {

// sample = a R + b G + c B + d, evaluated left to right in single precision.
struct ColourWeights {
    float a, b, c, d;
};

// The fast float transform in place (columns first, then rows); outputs stay
// scaled by 8 a_u a_v.
void ForwardDCT(float block[64]);

// True when this processor runs the vector code.
bool vectorUnitAvailable();

// One band of 8 plane rows: `blocks` blocks of 8 x 8 pixels (packed RGB,
// rows `stride` bytes apart) converted, transformed and quantised with the
// zig-zag `multipliers`, the coefficients stored in zig-zag order, 64 per
// block. `band` is scratch space of 64 x blocks floats.
void transformBand(const std::uint8_t* plane, std::size_t stride, int blocks,
                   const ColourWeights& weights, const float multipliers[64], std::int16_t* out,
                   float* band, bool vector);

}  // namespace corwin::media::jpeg
