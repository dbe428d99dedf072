// Scan grouping, Huffman table optimisation and the entropy-coded scans.
#include <bit>
#include <cstdlib>

#include "imaging/jpeg/bit_writer.h"
#include "imaging/jpeg/cjpeg.h"
#include "imaging/jpeg/jpeg_output.h"
#include "imaging/jpeg/parallel_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corwin::media {

namespace {

using jpeg::BitWriter;
using jpeg::Frequencies;
using jpeg::HuffmanTable;

constexpr int kMaxBlocksPerMcu = 10;

// Bit i set when zig-zag position i of the block is non-zero.
inline std::uint64_t nonZeroMask(const std::int16_t* block) {
#if defined(__SSE2__)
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
    return std::bit_width(static_cast<unsigned>(std::abs(v)));
}

// The low `cat` bits that follow a code: v, or v - 1 when negative.
inline std::uint32_t extraBits(int v, int cat) {
    const int bits = v < 0 ? v - 1 : v;
    return static_cast<std::uint32_t>(bits) & ((1u << cat) - 1);
}

// One symbol of a scan as the statistics pass finds it, kept for the coding
// pass: bits 0-7 the symbol, 8-10 its table (0-3 DC, 4-7 AC), 11-14 the
// number of extra bits after its code, 16-31 those bits.
inline std::uint32_t symbolRecord(int table, int symbol, int extraCount, std::uint32_t extra) {
    return static_cast<std::uint32_t>(symbol) | (static_cast<std::uint32_t>(table) << 8) |
           (static_cast<std::uint32_t>(extraCount) << 11) | (extra << 16);
}

// The most symbols a block can give: DC, 63 AC values or ZRLs between
// fewer values, and EOB.
constexpr std::size_t kMostSymbolsPerBlock = 68;
// Room first made per block; photos at usual qualities give fewer.
constexpr std::size_t kSymbolsPerBlockGuess = 16;

// Counts and records the AC symbols EncodeBlock writes for one block: one
// ZRL (F0) for every 16 zeros before a value, run x 16 + category for each
// value, and EOB (00) when the block ends in zeros.
inline std::uint32_t* recordAc(const std::int16_t* block, std::uint64_t* freq, int table,
                               std::uint32_t* out) {
    std::uint64_t mask = nonZeroMask(block) & ~std::uint64_t{1};
    int previous = 0;
    while (mask) {
        const int i = std::countr_zero(mask);
        int run = i - previous - 1;
        while (run >= 16) {
            ++freq[0xF0];
            *out++ = symbolRecord(table, 0xF0, 0, 0);
            run -= 16;
        }
        const int v = block[i];
        const int cat = category(v);
        const int symbol = (run << 4) | cat;
        ++freq[symbol];
        *out++ = symbolRecord(table, symbol, cat, extraBits(v, cat));
        previous = i;
        mask &= mask - 1;
    }
    if (previous != 63) {
        ++freq[0x00];
        *out++ = symbolRecord(table, 0x00, 0, 0);
    }
    return out;
}

}  // namespace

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

std::int32_t cJpeg::unitsOf(const ScanGroup& group) const {
    return group.interleaved() ? (height_ + 8 * vmax_ - 1) / (8 * vmax_)
                               : components_[group.first].blocksHigh;
}

std::size_t cJpeg::blocksIn(const ScanGroup& group, std::int32_t units) const {
    if (!group.interleaved()) {
        return static_cast<std::size_t>(units) * components_[group.first].blocksWide;
    }
    std::size_t perMcu = 0;
    for (int ci = group.first; ci <= group.last; ++ci) {
        perMcu += static_cast<std::size_t>(components_[ci].H * components_[ci].V);
    }
    const std::int32_t mcusAcross = (width_ + 8 * hmax_ - 1) / (8 * hmax_);
    return static_cast<std::size_t>(units) * mcusAcross * perMcu;
}

// Visits the blocks of units [firstUnit, endUnit) of a scan in coding order:
// visit(component, block), the block null for a dummy block of an
// interleaved scan.
template <class Visit>
void cJpeg::forEachBlock(const ScanGroup& group, Visit&& visit, std::int32_t firstUnit,
                         std::int32_t endUnit) const {
    if (!group.interleaved()) {
        const JpegComponent& c = components_[group.first];
        const std::size_t first = static_cast<std::size_t>(firstUnit) * c.blocksWide;
        const std::size_t end = static_cast<std::size_t>(endUnit) * c.blocksWide;
        for (std::size_t b = first; b < end; ++b) {
            visit(group.first, c.coefficients.data() + 64 * b);
        }
        return;
    }
    const std::int32_t mcusAcross = (width_ + 8 * hmax_ - 1) / (8 * hmax_);
    for (std::int32_t my = firstUnit; my < endUnit; ++my) {
        for (std::int32_t mx = 0; mx < mcusAcross; ++mx) {
            for (int ci = group.first; ci <= group.last; ++ci) {
                const JpegComponent& c = components_[ci];
                for (std::int32_t k = 0; k < c.V; ++k) {
                    const std::int32_t row = my * c.V + k;
                    for (std::int32_t j = 0; j < c.H; ++j) {
                        const std::int32_t col = mx * c.H + j;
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
    bool seen[4] = {false, false, false, false};
    int firstDc[4] = {0, 0, 0, 0};
    std::size_t firstAt[4] = {0, 0, 0, 0};  // where that block's DC symbol goes
};

}  // namespace

std::int64_t cJpeg::OptimizeTables(const int dcTable[], const int acTable[], int first, int last) {
    const int count = last - first + 1;
    // Statistics per component; tables add up the components that use them.
    RunStatistics totals(count);
    std::vector<Frequencies>& dcFreq = totals.dc;
    std::vector<Frequencies>& acFreq = totals.ac;
    std::vector<std::uint64_t>& dummies = totals.dummies;
    const int threads = jpeg::threadsFor(threads_, static_cast<std::int64_t>(width_) * height_);
    const std::vector<ScanGroup> groups = groupScans(first, last);
    scanSymbols_.clear();
    scanSymbols_.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ScanGroup& group = groups[g];
        const int members = group.last - group.first + 1;
        RunStatistics later(threads > 1 ? count : 0);
        jpeg::inParts(threads, unitsOf(group), [&](std::int32_t firstUnit, std::int32_t endUnit) {
            RunStatistics& run = firstUnit == 0 ? totals : later;
            SymbolRun& symbols = scanSymbols_[g][firstUnit == 0 ? 0 : 1];
            symbols.records.resize(blocksIn(group, endUnit - firstUnit) * kSymbolsPerBlockGuess +
                                   kMostSymbolsPerBlock);
            std::uint32_t* out = symbols.records.data();
            // Each block finds room for the most it can give.
            const auto makeRoom = [&] {
                const std::size_t used = static_cast<std::size_t>(out - symbols.records.data());
                if (symbols.records.size() - used < kMostSymbolsPerBlock) {
                    symbols.records.resize(symbols.records.size() * 2);
                    out = symbols.records.data() + used;
                }
            };
            for (int k = 0; k < members; ++k) {
                run.previousDc[k] = 0;
                run.seen[k] = firstUnit == 0;
            }
            forEachBlock(
                group,
                [&](int ci, const std::int16_t* block) {
                    const int i = ci - first;
                    const int k = ci - group.first;
                    const int dcSlot = dcTable[i];
                    const int acSlot = 4 + acTable[i];
                    makeRoom();
                    if (!block) {
                        // DC unchanged and EOB; only the DC category counts.
                        ++run.dc[i][0];
                        ++run.dummies[i];
                        *out++ = symbolRecord(dcSlot, 0, 0, 0);
                        *out++ = symbolRecord(acSlot, 0x00, 0, 0);
                        return;
                    }
                    if (run.seen[k]) {
                        const int diff = block[0] - run.previousDc[k];
                        const int cat = category(diff);
                        ++run.dc[i][cat];
                        *out++ = symbolRecord(dcSlot, cat, cat, extraBits(diff, cat));
                    } else {
                        // Its difference is known once the run before is done.
                        run.seen[k] = true;
                        run.firstDc[k] = block[0];
                        run.firstAt[k] = static_cast<std::size_t>(out - symbols.records.data());
                        *out++ = 0;
                    }
                    run.previousDc[k] = block[0];
                    out = recordAc(block, run.ac[i].data(), acSlot, out);
                },
                firstUnit, endUnit);
            symbols.count = static_cast<std::size_t>(out - symbols.records.data());
            return true;
        });
        if (later.dc.empty()) {
            continue;
        }
        for (int k = 0; k < members; ++k) {
            const int i = group.first + k - first;
            if (later.seen[k]) {
                const int diff = later.firstDc[k] - totals.previousDc[k];
                const int cat = category(diff);
                ++dcFreq[i][cat];
                scanSymbols_[g][1].records[later.firstAt[k]] =
                    symbolRecord(dcTable[i], cat, cat, extraBits(diff, cat));
            }
            for (int s = 0; s < 257; ++s) {
                dcFreq[i][s] += later.dc[i][s];
                acFreq[i][s] += later.ac[i][s];
            }
            dummies[i] += later.dummies[i];
        }
    }

    std::uint64_t totalBits = 0;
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
        const Frequencies counts = freq;
        HuffmanTable& t = isDc ? dcTables_[table] : acTables_[table];
        jpeg::MakeOptimalTable(freq, t);
        jpeg::MakeCodeTable(t, isDc ? 11 : 255);
        for (int s = 0; s < 256; ++s) {
            if (counts[s]) {
                const int extra = isDc ? s : (s & 15);
                totalBits += counts[s] * static_cast<std::uint64_t>(t.length[s] + extra);
            }
        }
    };
    for (int table = 0; table < 4; ++table) {
        build(true, table);
        build(false, table);
    }
    return static_cast<std::int64_t>((totalBits + 7) / 8);
}

void cJpeg::WriteScans(Output& out, const int dcTable[], const int acTable[], int first, int last) {
    // Every table's codes with their lengths (code x 256 + length), in the
    // slots of the recorded symbols: DC tables 0-3, AC tables 4-7.
    std::array<std::array<std::uint32_t, 256>, 8> codes{};
    for (int t = 0; t < 4; ++t) {
        for (int s = 0; s < 256; ++s) {
            codes[t][s] = (std::uint32_t{dcTables_[t].code[s]} << 8) | dcTables_[t].length[s];
            codes[4 + t][s] = (std::uint32_t{acTables_[t].code[s]} << 8) | acTables_[t].length[s];
        }
    }
    const std::vector<ScanGroup> groups = groupScans(first, last);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ScanGroup& group = groups[g];
        const int ns = group.last - group.first + 1;
        out.put16(0xFFDA);
        out.put16(static_cast<unsigned>(6 + 2 * ns));
        out.put(static_cast<std::uint8_t>(ns));
        for (int ci = group.first; ci <= group.last; ++ci) {
            out.put(static_cast<std::uint8_t>(components_[ci].Ci));
            out.put(static_cast<std::uint8_t>(dcTable[ci - first] * 16 + acTable[ci - first]));
        }
        out.put(0x00);
        out.put(0x3F);
        out.put(0x00);

        // The symbols in coding order, as the statistics pass recorded them.
        BitWriter bits(out);
        for (const SymbolRun& symbols : scanSymbols_.at(g)) {
            const std::uint32_t* record = symbols.records.data();
            for (std::size_t n = 0; n < symbols.count; ++n) {
                const std::uint32_t r = record[n];
                const std::uint32_t code = codes[(r >> 8) & 7][r & 0xFF];
                const int extra = static_cast<int>((r >> 11) & 15);
                bits.put(((code >> 8) << extra) | (r >> 16), static_cast<int>(code & 0xFF) + extra);
            }
        }
        bits.flush();
    }
}

}  // namespace corwin::media
