// Optimal Huffman tables, canonical codes and the bit writer.
#include "imaging/jpeg/huffman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "imaging/jpeg/bit_writer.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::media::jpeg {
namespace {

// Loads the counts into a fresh Frequencies array, builds code lengths with MakeOptimalTable, then
// codes with MakeCodeTable. largest is the highest symbol value MakeCodeTable may accept.
HuffmanTable optimal(const std::map<int, std::uint64_t>& counts, int largest = 255) {
    Frequencies freq{};
    for (const auto& [symbol, n] : counts) {
        freq[symbol] = n;
    }
    HuffmanTable t;
    MakeOptimalTable(freq, t);
    // MakeOptimalTable consumes the counts, so every entry must be zero afterwards.
    for (const auto n : freq) {
        EXPECT_EQ(n, 0u);
    }
    MakeCodeTable(t, largest);
    return t;
}

// Every code is shorter than 17 bits, none is all ones and none is a prefix of another.
void expectValidCode(const HuffmanTable& t) {
    for (int a = 0; a < 256; ++a) {
        if (!t.length[a]) {
            continue;
        }
        ASSERT_LE(t.length[a], 16);
        // lengthMask holds the top bit of a code of that length, e.g. 0b100 for a 3-bit code.
        EXPECT_EQ(t.lengthMask[a], 1u << (t.length[a] - 1));
        // The all-ones code of any length is kept unused.
        EXPECT_NE(t.code[a], (1u << t.length[a]) - 1) << "all-ones code for " << a;
        for (int b = 0; b < 256; ++b) {
            if (a == b || !t.length[b] || t.length[b] < t.length[a]) {
                continue;
            }
            // Shifting the longer code right by the length difference leaves its first length[a]
            // bits, which must differ from code a.
            EXPECT_NE(t.code[b] >> (t.length[b] - t.length[a]), t.code[a])
                << a << " is a prefix of " << b;
        }
    }
}

TEST(HuffmanOptimalTable, FrequentSymbolsGetShortCodesInCanonicalOrder) {
    // Each count is about half the one before, so each symbol's code is one bit longer than the
    // previous one.
    const HuffmanTable t = optimal({{0, 100}, {1, 50}, {2, 25}, {3, 12}, {4, 6}});
    // Lengths 1, 2, 3, 4, 5 with the reserved code taking the second 5-bit slot.
    const std::array<std::uint8_t, 16> bits = {1, 1, 1, 1, 1};
    EXPECT_EQ(t.bits, bits);
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(t.huffval[s], s);
        EXPECT_EQ(t.length[s], s + 1);
    }
    // Canonical codes: each length starts at the previous code plus one, shifted left once; 11111
    // stays unused.
    EXPECT_EQ(t.code[0], 0b0);
    EXPECT_EQ(t.code[1], 0b10);
    EXPECT_EQ(t.code[2], 0b110);
    EXPECT_EQ(t.code[3], 0b1110);
    EXPECT_EQ(t.code[4], 0b11110);
    expectValidCode(t);
}

TEST(HuffmanOptimalTable, EqualCountsOrderSymbolsByValue) {
    // Equal counts can still give different lengths. Within a length, symbols must be listed by
    // increasing value, and 0x00 comes first.
    const HuffmanTable t = optimal({{0xF0, 7}, {0x01, 7}, {0x00, 7}, {0x11, 7}});
    EXPECT_EQ(t.symbolCount(), 4);
    EXPECT_EQ(t.huffval[0], 0x00);
    for (int i = 1; i < 4; ++i) {
        if (t.length[t.huffval[i]] == t.length[t.huffval[i - 1]]) {
            EXPECT_LT(t.huffval[i - 1], t.huffval[i]);
        }
    }
    expectValidCode(t);
}

TEST(HuffmanOptimalTable, SingleSymbolGetsAOneBitCode) {
    // A single symbol gets length 1 and code 0, leaving code 1, the all-ones code, unused.
    const HuffmanTable t = optimal({{0, 1000}}, 11);
    EXPECT_EQ(t.bits[0], 1);
    EXPECT_EQ(t.symbolCount(), 1);
    EXPECT_EQ(t.length[0], 1);
    EXPECT_EQ(t.code[0], 0);
}

TEST(HuffmanOptimalTable, LongCodesAreLimitedTo16Bits) {
    // Fibonacci counts make the deepest possible tree.
    std::map<int, std::uint64_t> counts;
    std::uint64_t a = 1, b = 1;
    for (int s = 0; s < 40; ++s) {
        counts[s] = a;
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    // With 40 Fibonacci counts an unlimited tree would be far deeper than 16; expectValidCode
    // checks that no code passes 16 bits.
    const HuffmanTable t = optimal(counts);
    EXPECT_EQ(t.symbolCount(), 40);
    // Kraft sum below one: the all-ones code stays free.
    double kraft = 0;
    for (int s = 0; s < 40; ++s) {
        // Sum of 2^-length over the symbols. A sum of exactly 1 would mean every code of the
        // longest length is in use, including all ones.
        kraft += std::ldexp(1.0, -t.length[s]);
    }
    EXPECT_LT(kraft, 1.0);
    expectValidCode(t);
    // The two most frequent symbols keep short codes.
    EXPECT_EQ(t.length[39], 2);
    EXPECT_EQ(t.length[38], 2);
}

TEST(HuffmanOptimalTable, NoSymbolsGiveAnEmptyTable) {
    // An all-zero count array gives a table with no symbols instead of failing here; MakeCodeTable
    // is what rejects such a table.
    Frequencies freq{};
    HuffmanTable t;
    MakeOptimalTable(freq, t);
    EXPECT_EQ(t.symbolCount(), 0);
}

// The description of the error a call raises ("" when none); its number is 1.
std::string errorOf(const std::function<void()>& call) {
    return test_support::descriptionOf(call, 1);
}

TEST(HuffmanCodeTable, AssignsCanonicalCodes) {
    HuffmanTable t;
    t.bits = {0, 2, 3, 1};  // two 2-bit, three 3-bit, one 4-bit code
    const std::uint8_t symbols[] = {5, 9, 0, 3, 11, 7};
    std::copy(std::begin(symbols), std::end(symbols), t.huffval.begin());
    // Canonical assignment: 00 and 01 for length 2; (01 + 1) << 1 = 100, then 101 and 110 for
    // length 3; (110 + 1) << 1 = 1110 for length 4.
    MakeCodeTable(t, 11);
    const std::pair<int, int> expected[] = {{0b00, 2},  {0b01, 2},  {0b100, 3},
                                            {0b101, 3}, {0b110, 3}, {0b1110, 4}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.code[symbols[i]], expected[i].first) << int{symbols[i]};
        EXPECT_EQ(t.length[symbols[i]], expected[i].second);
        EXPECT_EQ(t.lengthMask[symbols[i]], 1 << (expected[i].second - 1));
    }
    // Symbol 1 is not in the table, so its mask stays 0.
    EXPECT_EQ(t.lengthMask[1], 0);
}

TEST(HuffmanCodeTable, RejectsInvalidTables) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 16> bits;
        std::vector<std::uint8_t> symbols;
        int largest;
    } cases[] = {
        {"no symbols", {}, {}, 255},
        {"more than 256 codes", {0, 0, 0, 0, 0, 0, 0, 0, 255, 2}, {}, 255},
        {"symbol above the largest", {0, 2}, {3, 12}, 11},
        {"symbol twice", {0, 3}, {1, 2, 1}, 255},
        {"all codes of a length used", {2}, {1, 2}, 255},
        {"codes of a length run out", {0, 5}, {1, 2, 3, 4, 5}, 255},
        {"last length full", {1, 1, 2}, {1, 2, 3, 4}, 255},
    };
    // The cases in numbers: 255 + 2 is 257 codes; bits {2} gives the 1-bit codes 0 and 1, the
    // second all ones; five 2-bit codes exceed the four there are; lengths 1, 1, 2 give 0, 10, 110
    // and 111, the last all ones.
    for (const auto& c : cases) {
        HuffmanTable t;
        t.bits = c.bits;
        for (std::size_t i = 0; i < c.symbols.size(); ++i) {
            t.huffval[i] = c.symbols[i];
        }
        // When a case lists no symbols but bits asks for some, huffval is filled with 0 to 255, so
        // only the counts can make the table invalid.
        if (c.symbols.empty() && t.symbolCount() > 0) {
            for (int i = 0; i < 256; ++i) {
                t.huffval[i] = static_cast<std::uint8_t>(i);
            }
        }
        EXPECT_EQ(errorOf([&] { MakeCodeTable(t, c.largest); }), "Bad Huffman Table") << c.what;
    }
}

// Runs the writes on a BitWriter over a buffer of initialSize bytes, flushes any partial byte, and
// returns the bytes written.
std::vector<std::uint8_t> written(const std::function<void(BitWriter&)>& write,
                                  std::size_t initialSize = 0) {
    ByteBuffer buffer(initialSize);
    BitWriter bits(buffer);
    write(bits);
    bits.flush();
    return buffer.take();
}

TEST(BitWriter, WritesMostSignificantFirstAndPadsWithOnes) {
    // PutBits takes the field's top bit as the mask: mask 4 writes the three bits 101, and flush
    // pads with five ones, giving 10111111.
    EXPECT_EQ(written([](BitWriter& b) { b.PutBits(4, 0b101); }),
              std::vector<std::uint8_t>{0b10111111});
    // The mask selects the bits: 0b1101 under mask 2 is the low two bits "01".
    EXPECT_EQ(written([](BitWriter& b) {
                  // The bits 01 then 01011010 fill the byte 01010110 and leave 10, which the
                  // padding makes 10111111.
                  b.PutBits(2, 0b1101);
                  b.PutBits(128, 0x5A);
              }),
              (std::vector<std::uint8_t>{0b01010110, 0b10111111}));
    // With no bits pending, flush writes nothing.
    EXPECT_EQ(written([](BitWriter&) {}), std::vector<std::uint8_t>{});
}

TEST(BitWriter, StuffsAZeroAfterEveryFFByte) {
    EXPECT_EQ(written([](BitWriter& b) { b.PutBits(128, 0xFF); }),
              (std::vector<std::uint8_t>{0xFF, 0x00}));
    // FF bytes inside a full word, and padding that completes an FF byte.
    EXPECT_EQ(written([](BitWriter& b) {
                  // put takes a value and a bit count. 1111 plus four padding ones form a final
                  // FF, which is stuffed too.
                  b.put(0x12FF34FF, 32);
                  b.put(0b1111, 4);
              }),
              (std::vector<std::uint8_t>{0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0x00}));
}

TEST(BitWriter, GrowsAShortBufferWithoutLosingBits) {
    // The buffer starts at one byte. Each pass writes FF, which gets its 00, then A and 5, which
    // together form A5: three bytes per pass, 3000 in all.
    const auto bytes = written(
        [](BitWriter& b) {
            for (int i = 0; i < 1000; ++i) {
                b.put(0xFF, 8);
                b.put(0xA, 4);
                b.put(0x5, 4);
            }
        },
        1);
    ASSERT_EQ(bytes.size(), 3000u);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        EXPECT_EQ(bytes[i], 0xFF);
        EXPECT_EQ(bytes[i + 1], 0x00);
        EXPECT_EQ(bytes[i + 2], 0xA5);
    }
}

}  // namespace
}  // namespace corwin::media::jpeg
