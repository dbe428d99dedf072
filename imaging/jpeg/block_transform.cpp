/*
 * Turns eight rows of packed RGB into one colour plane and encodes it as quantised DCT
 * coefficients, 64 per 8x8 block in zig-zag order. A band call converts the rows into the caller's
 * float scratch and gathers each block. It transforms the block on columns then rows, multiplies
 * by per-coefficient multipliers and rounds. The butterfly is included twice and instantiated with
 * an ops type, scalar floats or eight-lane AVX2 vectors, so both paths share one body of
 * arithmetic. transformBand takes the AVX2 path only when the caller allows it and the processor
 * reports AVX2.
 */
#include "imaging/jpeg/block_transform.h"

#include <cmath>

#include "imaging/jpeg/jpeg_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 builds; it guards every AVX2 part, so other targets compile the scalar path
// alone.
#define CORWIN_JPEG_X86 1
#endif

namespace corwin::media::jpeg {

namespace {

constexpr float kC4 = 0.707106781186548f;   // cos(4 pi / 16)
constexpr float kC6a = 0.382683432365091f;  // cos(6 pi / 16)
// cos(2 pi / 16) minus cos(6 pi / 16): 0.92388 - 0.38268 = 0.54120; the next constant is their
// sum, 1.30656.
constexpr float kC2mC6 = 0.541196100146196f;
constexpr float kC2pC6 = 1.30656296487638f;

namespace scalar_code {
#include "imaging/jpeg/fdct_butterfly.inc"
}  // namespace scalar_code
using scalar_code::butterfly;

// The arithmetic the butterfly template is written against, here on single floats; Avx2Ops gives
// the same four operations on eight lanes.
struct ScalarOps {
    static float add(float a, float b) { return a + b; }
    static float sub(float a, float b) { return a - b; }
    static float mul(float a, float b) { return a * b; }
    static float constant(float c) { return c; }
};

// Transforms and quantises one block in natural order into zig-zag output.
void quantiseScalar(float block[64], const float multipliers[64], std::int16_t* out) {
    // In place, natural order (index 8 * row + column).
    ForwardDCT(block);
    for (int k = 0; k < 64; ++k) {
        const int z = kZigzag[k];
        // kZigzag maps a natural index to its zig-zag position, and multipliers are in zig-zag
        // order too. lrint rounds in the current mode, halves to even by default, like the vector
        // path's conversion.
        out[z] = static_cast<std::int16_t>(std::lrint(block[k] * multipliers[z]));
    }
}

void convertRowScalar(const std::uint8_t* rgb, int pixels, const ColourWeights& w, float* out) {
    for (int x = 0; x < pixels; ++x, rgb += 3) {
        const float r = rgb[0], g = rgb[1], b = rgb[2];
        // A weighted sum plus offset gives one plane per call; weights (1, 0, 0, 0) would pass red
        // through unchanged.
        out[x] = w.a * r + w.b * g + w.c * b + w.d;
    }
}

void transformBandScalar(const std::uint8_t* plane, std::size_t stride, int blocks,
                         const ColourWeights& weights, const float multipliers[64],
                         std::int16_t* out, float* band) {
    // The band holds eight rows of width floats, so band needs 64 * blocks floats and out 64 *
    // blocks coefficients.
    const int width = blocks * 8;
    for (int row = 0; row < 8; ++row) {
        // Each plane row must hold width pixels of three bytes; stride is in bytes.
        convertRowScalar(plane + row * stride, width, weights, band + row * width);
    }
    float block[64];
    for (int b = 0; b < blocks; ++b) {
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                // Block b covers columns 8b to 8b + 7 of all eight band rows.
                block[8 * row + col] = band[row * width + 8 * b + col];
            }
        }
        quantiseScalar(block, multipliers, out + 64 * b);
    }
}

#ifdef CORWIN_JPEG_X86

#pragma GCC push_options
#pragma GCC target("avx2")

struct Avx2Ops {
    static __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    static __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    static __m256 constant(float c) { return _mm256_set1_ps(c); }
};

namespace avx2_code {
#include "imaging/jpeg/fdct_butterfly.inc"
}  // namespace avx2_code

// Afterwards vector i lane j holds what vector j lane i held before.
__attribute__((target("avx2"))) inline void transpose8(__m256& r0, __m256& r1, __m256& r2,
                                                       __m256& r3, __m256& r4, __m256& r5,
                                                       __m256& r6, __m256& r7) {
    // Unpacks interleave two rows within each 128-bit half: t0's low half is r0[0], r1[0], r0[1],
    // r1[1].
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 t4 = _mm256_unpacklo_ps(r4, r5);
    const __m256 t5 = _mm256_unpackhi_ps(r4, r5);
    const __m256 t6 = _mm256_unpacklo_ps(r6, r7);
    const __m256 t7 = _mm256_unpackhi_ps(r6, r7);
    // 0x44 takes elements 0 and 1 of both sources and 0xEE elements 2 and 3, so s0's low half is
    // column 0 of rows 0-3 and its high half column 4.
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins the low halves of the rows 0-3 and rows 4-7 pieces into columns 0-3; 0x31 joins
    // the high halves into columns 4-7.
    r0 = _mm256_permute2f128_ps(s0, s4, 0x20);
    r1 = _mm256_permute2f128_ps(s1, s5, 0x20);
    r2 = _mm256_permute2f128_ps(s2, s6, 0x20);
    r3 = _mm256_permute2f128_ps(s3, s7, 0x20);
    r4 = _mm256_permute2f128_ps(s0, s4, 0x31);
    r5 = _mm256_permute2f128_ps(s1, s5, 0x31);
    r6 = _mm256_permute2f128_ps(s2, s6, 0x31);
    r7 = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// After the row pass the vectors hold the block transposed: vector j, lane i
// is coefficient (row i, column j). These tables index multipliers and
// output positions in that order.
struct TransposedOrder {
    // zigzag[8j + i] is the zig-zag position of coefficient (row i, column j): j = 1, i = 0 takes
    // kZigzag[1].
    std::array<int, 64> zigzag{};
    constexpr TransposedOrder() {
        for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 8; ++i) {
                zigzag[8 * j + i] = kZigzag[8 * i + j];
            }
        }
    }
};
// constexpr, so the table is fixed at compile time and the unrolled store below can use constant
// positions.
constexpr TransposedOrder kTransposed;

__attribute__((target("avx2"))) void convertRowAvx2(const std::uint8_t* rgb, int pixels,
                                                    const ColourWeights& w, float* out) {
    // The byte shuffles gather one channel of eight pixels from 24 bytes, and -1 zeroes a lane.
    // Red of pixels 0-5 is at bytes 0, 3, ..., 15 of the first load. Red of pixels 6 and 7 is at
    // bytes 2 and 5 of the second load, offsets 18 and 21.
    const __m128i pickR0 =
        _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickR1 =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickG0 =
        _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Green and blue split after pixel 4: their pixels 5-7 lie in the second load, green at
    // offsets 16, 19 and 22.
    const __m128i pickG1 =
        _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickB0 =
        _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pickB1 =
        _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256 a = _mm256_set1_ps(w.a), b = _mm256_set1_ps(w.b), c = _mm256_set1_ps(w.c),
                 d = _mm256_set1_ps(w.d);
    // pixels is a multiple of 8 here, and each step reads exactly 24 bytes, so no load passes the
    // row's last pixel.
    for (int x = 0; x < pixels; x += 8, rgb += 24) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        // Only 8 bytes, offsets 16-23, are loaded for the tail.
        const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rgb + 16));
        const __m128i r8 = _mm_or_si128(_mm_shuffle_epi8(lo, pickR0), _mm_shuffle_epi8(hi, pickR1));
        const __m128i g8 = _mm_or_si128(_mm_shuffle_epi8(lo, pickG0), _mm_shuffle_epi8(hi, pickG1));
        const __m128i b8 = _mm_or_si128(_mm_shuffle_epi8(lo, pickB0), _mm_shuffle_epi8(hi, pickB1));
        // The low eight bytes of each gather are widened to 32-bit integers, then to floats.
        const __m256 r = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(r8));
        const __m256 g = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(g8));
        const __m256 bl = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b8));
        // Summed in the scalar expression's order: a*r, plus b*g, plus c*b, plus d.
        const __m256 s =
            _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, r), _mm256_mul_ps(b, g)),
                                        _mm256_mul_ps(c, bl)),
                          d);
        _mm256_storeu_ps(out + x, s);
    }
}

__attribute__((target("avx2"))) void transformBandAvx2(const std::uint8_t* plane,
                                                       std::size_t stride, int blocks,
                                                       const ColourWeights& weights,
                                                       const float multipliers[64],
                                                       std::int16_t* out, float* band) {
    const int width = blocks * 8;
    for (int row = 0; row < 8; ++row) {
        convertRowAvx2(plane + row * stride, width, weights, band + row * width);
    }
    alignas(32) float mult[64];
    for (int k = 0; k < 64; ++k) {
        // Reorders the zig-zag-indexed multipliers into the transposed layout, so mult[k] pairs
        // with q[k].
        mult[k] = multipliers[kTransposed.zigzag[k]];
    }
    // Aligned to 32 bytes because the aligned store here and the aligned load of mult require it.
    alignas(32) std::int32_t q[64];
    for (int blk = 0; blk < blocks; ++blk) {
        const float* p = band + 8 * blk;
        // Vector i is band row i of this block, with its eight columns in the lanes; rows are
        // width floats apart.
        __m256 r0 = _mm256_loadu_ps(p), r1 = _mm256_loadu_ps(p + width),
               r2 = _mm256_loadu_ps(p + 2 * width), r3 = _mm256_loadu_ps(p + 3 * width),
               r4 = _mm256_loadu_ps(p + 4 * width), r5 = _mm256_loadu_ps(p + 5 * width),
               r6 = _mm256_loadu_ps(p + 6 * width), r7 = _mm256_loadu_ps(p + 7 * width);
        // Columns: each lane is one column.
        avx2_code::butterfly<__m256, Avx2Ops>(r0, r1, r2, r3, r4, r5, r6, r7);
        transpose8(r0, r1, r2, r3, r4, r5, r6, r7);
        // Rows: each lane is one row.
        avx2_code::butterfly<__m256, Avx2Ops>(r0, r1, r2, r3, r4, r5, r6, r7);
        const __m256 v[8] = {r0, r1, r2, r3, r4, r5, r6, r7};
        for (int j = 0; j < 8; ++j) {
            // Conversion rounds to nearest, halves to even (the default mode).
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(q + 8 * j),
                _mm256_cvtps_epi32(_mm256_mul_ps(v[j], _mm256_load_ps(mult + 8 * j))));
        }
        std::int16_t* dst = out + 64 * blk;
        // Unrolled, every position is a constant: no index is loaded.
#pragma GCC unroll 64
        for (int k = 0; k < 64; ++k) {
            // Scatters from transposed order to zig-zag order; the 32-bit results are narrowed to
            // 16 bits.
            dst[kTransposed.zigzag[k]] = static_cast<std::int16_t>(q[k]);
        }
    }
}

#pragma GCC pop_options

#endif

}  // namespace

void ForwardDCT(float block[64]) {
    for (int col = 0; col < 8; ++col) {
        float* c = block + col;
        // Columns first, reached with stride 8, then rows: the same order as the vector path.
        butterfly<float, ScalarOps>(c[0], c[8], c[16], c[24], c[32], c[40], c[48], c[56]);
    }
    for (int row = 0; row < 8; ++row) {
        float* r = block + 8 * row;
        butterfly<float, ScalarOps>(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    }
}

bool vectorUnitAvailable() {
#ifdef CORWIN_JPEG_X86
    // A function-local static is initialised once, thread-safely, so the CPU query runs only on
    // the first call.
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void transformBand(const std::uint8_t* plane, std::size_t stride, int blocks,
                   const ColourWeights& weights, const float multipliers[64], std::int16_t* out,
                   float* band, bool vector) {
#ifdef CORWIN_JPEG_X86
    // vector lets the caller force the scalar path even where AVX2 is present.
    if (vector && vectorUnitAvailable()) {
        transformBandAvx2(plane, stride, blocks, weights, multipliers, out, band);
        return;
    }
#endif
    (void)vector;
    // Reached on non-x86 builds, where vector goes unused, and whenever the AVX2 path is not
    // taken.
    transformBandScalar(plane, stride, blocks, weights, multipliers, out, band);
}

}  // namespace corwin::media::jpeg
