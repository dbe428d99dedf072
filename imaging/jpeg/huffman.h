#pragma once
// Huffman tables fitted to a picture's symbol statistics, and their canonical
// codes.

#include <array>
#include <cstdint>

namespace corwin::media::jpeg {

struct HuffmanTable {
    std::array<std::uint8_t, 16> bits{};      // codes of each length 1-16
    std::array<std::uint8_t, 256> huffval{};  // symbols in code order
    std::array<std::uint16_t, 256> code{};
    // The length as the mask 2^(length - 1) of the code's top bit; 0 = no code.
    std::array<std::uint16_t, 256> lengthMask{};
    std::array<std::uint8_t, 256> length{};  // the same length as a count of bits

    int symbolCount() const;
};

// Symbol counts 0-255 plus the reserved entry 256.
using Frequencies = std::array<std::uint64_t, 257>;

// BITS and HUFFVAL of the optimal table with code lengths limited to 16 and
// no all-ones code; the frequencies are left all zero.
void MakeOptimalTable(Frequencies& freq, HuffmanTable& table);

// Canonical codes for BITS and HUFFVAL. Raises error 1 "Bad Huffman Table"
// when the table is empty, holds more than 256 codes, a symbol above
// `largestSymbol` or twice, or more codes of a length than the length allows.
void MakeCodeTable(HuffmanTable& table, int largestSymbol);

}  // namespace corwin::media::jpeg
