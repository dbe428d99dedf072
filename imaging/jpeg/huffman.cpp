#include "imaging/jpeg/huffman.h"

#include <limits>

#include "runtime/vb_error.h"

namespace corwin::media::jpeg {

int HuffmanTable::symbolCount() const {
    int total = 0;
    for (const auto n : bits) {
        total += n;
    }
    return total;
}

namespace {

// The entry with the least non-zero count other than `skip`; on equal counts
// the larger symbol. -1 when there is none.
int leastFrequent(const Frequencies& freq, int skip) {
    int found = -1;
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < static_cast<int>(freq.size()); ++i) {
        if (freq[i] != 0 && i != skip && freq[i] <= least) {
            least = freq[i];
            found = i;
        }
    }
    return found;
}

}  // namespace

void MakeOptimalTable(Frequencies& freq, HuffmanTable& table) {
    constexpr int kEntries = 257;
    std::array<int, kEntries> codeSize{};
    std::array<int, kEntries> others;
    others.fill(-1);
    // The reserved entry keeps every real code from being all ones.
    freq[256] = 1;
    for (;;) {
        int v1 = leastFrequent(freq, -1);
        int v2 = leastFrequent(freq, v1);
        if (v2 < 0) {
            break;
        }
        freq[v1] += freq[v2];
        freq[v2] = 0;
        // Every entry of both chains gets one bit longer; the chains are joined.
        ++codeSize[v1];
        while (others[v1] >= 0) {
            v1 = others[v1];
            ++codeSize[v1];
        }
        others[v1] = v2;
        ++codeSize[v2];
        while (others[v2] >= 0) {
            v2 = others[v2];
            ++codeSize[v2];
        }
    }
    freq.fill(0);

    std::array<int, kEntries + 1> count{};
    for (int i = 0; i < kEntries; ++i) {
        if (codeSize[i] > 0) {
            ++count[codeSize[i]];
        }
    }
    // Codes longer than 16 bits: move pairs up, taking a prefix from a shorter length.
    for (int i = kEntries; i > 16; --i) {
        while (count[i] > 0) {
            int j = i - 2;
            while (count[j] == 0) {
                --j;
            }
            count[i] -= 2;
            count[i - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    // The reserved entry's code is one of the longest; drop it.
    int longest = 16;
    while (longest > 0 && count[longest] == 0) {
        --longest;
    }
    if (longest > 0) {
        --count[longest];
    }
    table = HuffmanTable{};
    for (int len = 1; len <= 16; ++len) {
        table.bits[len - 1] = static_cast<std::uint8_t>(count[len]);
    }
    int k = 0;
    for (int size = 1; size <= kEntries && k < 256; ++size) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[symbol] == size) {
                table.huffval[k++] = static_cast<std::uint8_t>(symbol);
            }
        }
    }
}

void MakeCodeTable(HuffmanTable& table, int largestSymbol) {
    const auto bad = [] { raise(1, "Bad Huffman Table"); };
    const int total = table.symbolCount();
    if (total > 256 || total == 0) {
        bad();
    }
    table.code.fill(0);
    table.lengthMask.fill(0);
    table.length.fill(0);
    std::array<bool, 256> seen{};
    std::uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int n = 0; n < table.bits[len - 1]; ++n) {
            const int symbol = table.huffval[k++];
            if (symbol > largestSymbol || seen[symbol]) {
                bad();
            }
            seen[symbol] = true;
            table.code[symbol] = static_cast<std::uint16_t>(code);
            table.length[symbol] = static_cast<std::uint8_t>(len);
            table.lengthMask[symbol] = static_cast<std::uint16_t>(1u << (len - 1));
            ++code;
        }
        if (code >= (1u << len)) {
            bad();
        }
        code <<= 1;
    }
}

}  // namespace corwin::media::jpeg
