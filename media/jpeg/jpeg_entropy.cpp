// Scan grouping, Huffman table optimisation and the entropy-coded scans.
#include <bit>
#include <cstdlib>

#include "media/jpeg/bit_writer.h"
#include "media/jpeg/cjpeg.h"
#include "media/jpeg/jpeg_output.h"
#include "media/jpeg/parallel_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corwin::media {

namespace {

using jpeg::BitWriter;
using jpeg::Frequencies;
using jpeg::HuffmanTable;

// Upper bound on the blocks in one interleaved MCU. groupScans keeps each group's sum of H·V
// within it.
constexpr int kMaxBlocksPerMcu = 10;

// Bit i set when zig-zag position i of the block is non-zero.
inline std::uint64_t nonZeroMask(const std::int16_t* block) {
#if defined(__SSE2__)
    // Each 16-coefficient chunk is compared with zero, and the two 8-lane results are packed into
    // 16 bytes. movemask then gives one bit per coefficient, set when it is zero. Inverting those
    // bits yields the non-zero bits for positions 16i to 16i+15.
    std::uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(zeros));
        mask |= static_cast<std::uint64_t>(~bits & 0xFFFFu) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        mask |= static_cast<std::uint64_t>(block[i] != 0) << i;
    }
    return mask;
#endif
}

// Number of bits of |v| (0 for 0).
inline int category(int v) {
    // For example, v = −5: |v| = 101b, so the category is 3; v = 0 gives 0.
    return std::bit_width(static_cast<unsigned>(std::abs(v)));
}

// The low `cat` bits that follow a code: v, or v - 1 when negative.
inline std::uint32_t extraBits(int v, int cat) {
    // For v = −5 and category 3, −6 ends in 010b, while v = 5 gives 101b. Negative values
    // therefore begin with a 0 bit.
    const int bits = v < 0 ? v - 1 : v;
    return static_cast<std::uint32_t>(bits) & ((1u << cat) - 1);
}

// Counts the AC symbols EncodeBlock writes for one block.
inline void countAc(const std::int16_t* block, std::uint64_t* freq) {
    // Bit 0, the DC coefficient, is cleared, so only AC positions 1–63 are walked, lowest first.
    // mask &= mask − 1 drops each bit once visited.
    std::uint64_t mask = nonZeroMask(block) & ~std::uint64_t{1};
    int previous = 0;
    while (mask) {
        const int i = std::countr_zero(mask);
        // Each full sixteen zeros costs one ZRL symbol, 0xF0. For non-zero positions 1 then 20,
        // the run is 18: one 0xF0, then symbol (2 << 4) | category.
        int run = i - previous - 1;
        freq[0xF0] += static_cast<unsigned>(run) >> 4;
        run &= 15;
        ++freq[(run << 4) | category(block[i])];
        previous = i;
        mask &= mask - 1;
    }
    // EOB is needed unless the last non-zero coefficient is at position 63. A block whose AC
    // values are all zero keeps previous = 0 and counts one EOB.
    if (previous != 63) {
        ++freq[0x00];
    }
}

inline void encodeBlock(BitWriter& bits, const std::int16_t* block, int& previousDc,
                        const HuffmanTable& dc, const HuffmanTable& ac) {
    // The DC is coded as its difference from the previous block of the same component. previousDc
    // is updated by reference for the next call.
    const int diff = block[0] - previousDc;
    previousDc = block[0];
    const int dcCat = category(diff);
    // The code and its extra bits go out in one put: the code is shifted left by the category, and
    // the length grows by the category.
    bits.put((std::uint32_t{dc.code[dcCat]} << dcCat) | extraBits(diff, dcCat),
             dc.length[dcCat] + dcCat);
    std::uint64_t mask = nonZeroMask(block) & ~std::uint64_t{1};
    int previous = 0;
    while (mask) {
        const int i = std::countr_zero(mask);
        int run = i - previous - 1;
        // The same ZRL split as in countAc, so the symbols written are the symbols counted.
        while (run >= 16) {
            bits.put(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        const int v = block[i];
        const int cat = category(v);
        const int symbol = (run << 4) | cat;
        bits.put((std::uint32_t{ac.code[symbol]} << cat) | extraBits(v, cat),
                 ac.length[symbol] + cat);
        previous = i;
        mask &= mask - 1;
    }
    if (previous != 63) {
        bits.put(ac.code[0x00], ac.length[0x00]);
    }
}

// A block outside the picture: DC unchanged and no AC values.
inline void encodeDummyBlock(BitWriter& bits, const HuffmanTable& dc, const HuffmanTable& ac) {
    // DC category 0 is a zero difference with no extra bits, leaving the prediction unchanged; an
    // EOB follows at once.
    bits.put(dc.code[0], dc.length[0]);
    bits.put(ac.code[0x00], ac.length[0x00]);
}

}  // namespace

// Splits components first..last into consecutive groups of at most three whose H·V counts sum to
// at most kMaxBlocksPerMcu. A component over that limit on its own gets a group of its own. Counts
// 4, 1, 1 give one group {0, 2}; counts 4, 4, 4 give {0, 1} and then {2, 2}.
std::vector<cJpeg::ScanGroup> cJpeg::groupScans(int first, int last) const {
    std::vector<ScanGroup> groups;
    int start = first;
    int total = 0;
    for (int i = first; i <= last; ++i) {
        const int blocks = components_[i].H * components_[i].V;
        if (total + blocks > kMaxBlocksPerMcu) {
            if (i == start) {
                groups.push_back({i, i});
                start = i + 1;
                total = 0;
                continue;
            }
            groups.push_back({start, i - 1});
            start = i;
            total = 0;
        }
        total += blocks;
        if (i - start + 1 == 3 || i == last) {
            groups.push_back({start, i});
            start = i + 1;
            total = 0;
        }
    }
    return groups;
}

// An interleaved group counts MCU rows, a single component counts its block rows. For height 100
// and vmax 2: (100 + 15) / 16 = 7 rows.
std::int32_t cJpeg::unitsOf(const ScanGroup& group) const {
    return group.interleaved() ? (height_ + 8 * vmax_ - 1) / (8 * vmax_)
                               : components_[group.first].blocksHigh;
}

// Visits the blocks of units [firstUnit, endUnit) of a scan in coding order:
// visit(component, block), the block null for a dummy block of an
// interleaved scan.
template <class Visit>
void cJpeg::forEachBlock(const ScanGroup& group, Visit&& visit, std::int32_t firstUnit,
                         std::int32_t endUnit) const {
    if (!group.interleaved()) {
        const JpegComponent& c = components_[group.first];
        // A single-component unit is one row of blocksWide blocks, stored row after row, so the
        // range is one contiguous stretch.
        const std::size_t first = static_cast<std::size_t>(firstUnit) * c.blocksWide;
        const std::size_t end = static_cast<std::size_t>(endUnit) * c.blocksWide;
        for (std::size_t b = first; b < end; ++b) {
            visit(group.first, c.coefficients.data() + 64 * b);
        }
        return;
    }
    // For example, width 100 and hmax 2 give (100 + 15) / 16 = 7 MCUs across.
    const std::int32_t mcusAcross = (width_ + 8 * hmax_ - 1) / (8 * hmax_);
    for (std::int32_t my = firstUnit; my < endUnit; ++my) {
        for (std::int32_t mx = 0; mx < mcusAcross; ++mx) {
            for (int ci = group.first; ci <= group.last; ++ci) {
                const JpegComponent& c = components_[ci];
                for (std::int32_t k = 0; k < c.V; ++k) {
                    const std::int32_t row = my * c.V + k;
                    for (std::int32_t j = 0; j < c.H; ++j) {
                        const std::int32_t col = mx * c.H + j;
                        // A block position past the component's stored grid still takes its place
                        // in the MCU and is visited as null.
                        if (row < c.blocksHigh && col < c.blocksWide) {
                            visit(ci,
                                  c.coefficients.data() +
                                      64 * (static_cast<std::size_t>(row) * c.blocksWide + col));
                        } else {
                            visit(ci, nullptr);
                        }
                    }
                }
            }
        }
    }
}

namespace {

// The statistics of a run of a scan's units, per component of the encoder.
// A run that does not start the scan does not know the DC its first block
// differs from: it keeps that block's DC aside until the run before it is done.
struct RunStatistics {
    // dc and ac are frequency tables per component of first..last, and dummies counts null blocks.
    // previousDc, seen and firstDc are indexed by position within the current group. A count of
    // zero makes an empty placeholder.
    explicit RunStatistics(int count) : dc(count), ac(count), dummies(count, 0) {
        for (auto& f : dc) {
            f.fill(0);
        }
        for (auto& f : ac) {
            f.fill(0);
        }
    }
    std::vector<Frequencies> dc, ac;
    std::vector<std::uint64_t> dummies;
    int previousDc[4] = {0, 0, 0, 0};  // per component of the scan
    // Stays false until the run meets its first real block of that component.
    bool seen[4] = {false, false, false, false};
    int firstDc[4] = {0, 0, 0, 0};
};

}  // namespace

// Counts DC and AC symbol frequencies for components first..last, over unit ranges of each scan
// group. It then builds an optimal Huffman table for each table number in use and returns the
// bytes that the symbols and extra bits would take with those tables, rounded up.
std::int64_t cJpeg::OptimizeTables(const int dcTable[], const int acTable[], int first, int last) {
    const int count = last - first + 1;
    // Statistics per component; tables add up the components that use them.
    RunStatistics totals(count);
    std::vector<Frequencies>& dcFreq = totals.dc;
    std::vector<Frequencies>& acFreq = totals.ac;
    std::vector<std::uint64_t>& dummies = totals.dummies;
    const int threads = jpeg::threadsFor(threads_, static_cast<std::int64_t>(width_) * height_);
    for (const ScanGroup& group : groupScans(first, last)) {
        const int members = group.last - group.first + 1;
        // Sized zero when only one thread works, which makes the merge below skip the group.
        RunStatistics later(threads > 1 ? count : 0);
        jpeg::inParts(threads, unitsOf(group), [&](std::int32_t firstUnit, std::int32_t endUnit) {
            // The run that starts the scan counts straight into totals; any other run counts into
            // later.
            RunStatistics& run = firstUnit == 0 ? totals : later;
            for (int k = 0; k < members; ++k) {
                // DC prediction restarts at zero for every scan, and only the run from unit 0
                // knows the true predecessor of its first block.
                run.previousDc[k] = 0;
                run.seen[k] = firstUnit == 0;
            }
            forEachBlock(
                group,
                [&](int ci, const std::int16_t* block) {
                    const int i = ci - first;
                    const int k = ci - group.first;
                    // A dummy block codes a zero DC difference and is counted in dummies for the
                    // AC table's EOB.
                    if (!block) {
                        ++run.dc[i][0];
                        ++run.dummies[i];
                        return;
                    }
                    if (run.seen[k]) {
                        // For example, previous DC 10 and block DC 3 give a difference of −7,
                        // category 3.
                        ++run.dc[i][category(block[0] - run.previousDc[k])];
                    } else {
                        run.seen[k] = true;
                        run.firstDc[k] = block[0];
                    }
                    run.previousDc[k] = block[0];
                    countAc(block, run.ac[i].data());
                },
                firstUnit, endUnit);
            return true;
        });
        if (later.dc.empty()) {
            continue;
        }
        for (int k = 0; k < members; ++k) {
            const int i = group.first + k - first;
            if (later.seen[k]) {
                // later's first DC of each component is counted against the last DC that the
                // leading run left in totals.
                ++dcFreq[i][category(later.firstDc[k] - totals.previousDc[k])];
            }
            for (int s = 0; s < 257; ++s) {
                dcFreq[i][s] += later.dc[i][s];
                acFreq[i][s] += later.ac[i][s];
            }
            dummies[i] += later.dummies[i];
        }
    }

    std::uint64_t totalBits = 0;
    // Sums the frequencies of every component assigned to this table number. A number that no
    // component uses keeps its previous table.
    const auto build = [&](bool isDc, int table) {
        Frequencies freq{};
        std::uint64_t tableDummies = 0;
        bool used = false;
        for (int i = 0; i < count; ++i) {
            if ((isDc ? dcTable[i] : acTable[i]) != table) {
                continue;
            }
            used = true;
            const Frequencies& f = isDc ? dcFreq[i] : acFreq[i];
            for (int s = 0; s < 256; ++s) {
                freq[s] += f[s];
            }
            tableDummies += dummies[i];
        }
        if (!used) {
            return;
        }
        // A dummy block ends with EOB, which needs a code even when no
        // stored block ends in zeros.
        if (!isDc && tableDummies > 0 && freq[0x00] == 0) {
            freq[0x00] = tableDummies;
        }
        // The counts are copied before the table is built, and the copy prices each symbol below.
        const Frequencies counts = freq;
        HuffmanTable& t = isDc ? dcTables_[table] : acTables_[table];
        jpeg::MakeOptimalTable(freq, t);
        jpeg::MakeCodeTable(t, isDc ? 11 : 255);
        for (int s = 0; s < 256; ++s) {
            if (counts[s]) {
                // Each symbol costs its code length plus its extra bits: a DC symbol is itself the
                // category, and an AC symbol's category is its low four bits. AC symbol 0x23, seen
                // 10 times with a 5-bit code, costs 10·(5 + 3) = 80 bits.
                const int extra = isDc ? s : (s & 15);
                totalBits += counts[s] * static_cast<std::uint64_t>(t.length[s] + extra);
            }
        }
    };
    // Table numbers 0–3, for both DC and AC.
    for (int table = 0; table < 4; ++table) {
        build(true, table);
        build(false, table);
    }
    // Rounded up to whole bytes: 81 bits give 11.
    return static_cast<std::int64_t>((totalBits + 7) / 8);
}

// Writes, for each group from groupScans, a start-of-scan header followed by its entropy-coded
// blocks, using dcTables_ and acTables_. The grouping is the same one OptimizeTables counted over.
void cJpeg::WriteScans(Output& out, const int dcTable[], const int acTable[], int first, int last) {
    for (const ScanGroup& group : groupScans(first, last)) {
        const int ns = group.last - group.first + 1;
        out.put16(0xFFDA);
        // Length: two length bytes, one count byte, two bytes per component and three closing
        // bytes, so three components give 12.
        out.put16(static_cast<unsigned>(6 + 2 * ns));
        out.put(static_cast<std::uint8_t>(ns));
        for (int ci = group.first; ci <= group.last; ++ci) {
            out.put(static_cast<std::uint8_t>(components_[ci].Ci));
            // Table selectors: the DC table in the high nibble, the AC table in the low nibble.
            out.put(static_cast<std::uint8_t>(dcTable[ci - first] * 16 + acTable[ci - first]));
        }
        // Ss = 0, Se = 63 and Ah/Al = 0: a sequential scan of all 64 coefficients.
        out.put(0x00);
        out.put(0x3F);
        out.put(0x00);

        BitWriter bits(out);
        // Prediction starts at zero in every scan, once for each component of the group.
        int previousDc[4] = {0, 0, 0, 0};
        forEachBlock(group, [&](int ci, const std::int16_t* block) {
            const HuffmanTable& dc = dcTables_[dcTable[ci - first]];
            const HuffmanTable& ac = acTables_[acTable[ci - first]];
            if (block) {
                encodeBlock(bits, block, previousDc[ci - group.first], dc, ac);
            } else {
                encodeDummyBlock(bits, dc, ac);
            }
        });
        // Ends the scan's bit stream before the next marker.
        bits.flush();
    }
}

}  // namespace corwin::media
