/*
 * Keeps a bitmap's pixels in one padded buffer and converts between them and RGB triples for the
 * drawing-surface interface. Every pixel access goes through row(), which maps a picture row to a
 * stored row for bottom-up or top-down order. readRow and writeRow then decode or encode the pixel
 * depth. Writes at 1, 4 and 8 bits go through nearest(), whose answers are cached. tableChanged()
 * empties that cache and recomputes the grey-ramp shortcut, so it must run after every change to
 * the colour table.
 */
#include "imaging/image/dib_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corwin::media {

// Rounds the row's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32
// = 3 words, 12 bytes; 10 pixels at 1 bit take one word, 4 bytes. The 64-bit product keeps a wide
// row from overflowing before the division.
std::int32_t dibRowBytes(std::int32_t width, int bitCount) {
    const std::int64_t bitsPerRow = static_cast<std::int64_t>(width) * bitCount;
    return static_cast<std::int32_t>(((bitsPerRow + 31) / 32) * 4);
}

// pixels_ is sized from rowBytes_, which works only because rowBytes_ is declared before pixels_
// and members are initialised in declaration order; the absolute height covers top-down bitmaps.
DibSection::DibSection(std::int32_t width, std::int32_t height, int bitCount,
                       const std::vector<RgbQuad>& table)
    : width_(width),
      height_(height),
      bitCount_(bitCount),
      rowBytes_(dibRowBytes(width, bitCount)),
      pixels_(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(std::abs(height))) {
    // At most 256 entries are copied; a shorter table leaves the rest zero, a longer one is cut.
    std::copy_n(table.begin(), std::min<std::size_t>(table.size(), table_.size()), table_.begin());
    // Runs after the copy so the grey-ramp check and the emptied cache reflect the table just
    // copied.
    tableChanged();
    setStretchMode(stretch::ColorOnColor);
}

std::uint8_t* DibSection::row(std::int32_t y) {
    // Bottom-up storage puts picture row 0 last: with height 4, y = 0 maps to stored row 3. y must
    // lie in 0 to height() - 1; nothing here checks it.
    const std::int32_t stored = height_ < 0 ? y : height_ - 1 - y;
    return pixels_.data() + static_cast<std::size_t>(stored) * rowBytes_;
}

const std::uint8_t* DibSection::row(std::int32_t y) const {
    // Reuses the non-const lookup, which only computes an address and changes nothing.
    return const_cast<DibSection*>(this)->row(y);
}

void DibSection::readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                         std::uint8_t* rgb) const {
    // A row outside the picture gives a null line, so every requested pixel takes the black branch
    // below.
    const std::uint8_t* line = (y >= 0 && y < height()) ? row(y) : nullptr;
    for (std::int32_t i = 0; i < count; ++i, rgb += 3) {
        const std::int32_t px = x + i;
        // Pixels left or right of the picture read as black instead of ending the loop, so all
        // count triples are written.
        if (!line || px < 0 || px >= width_) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            continue;
        }
        switch (bitCount_) {
            case 24:
            case 32: {
                const std::uint8_t* p = line + static_cast<std::size_t>(px) * (bitCount_ / 8);
                // Stored order is blue, green, red; a 32-bit pixel's fourth byte is skipped.
                rgb[0] = p[2];
                rgb[1] = p[1];
                rgb[2] = p[0];
                break;
            }
            case 16: {
                // Little-endian 5-5-5: bits 10-14 red, 5-9 green, 0-4 blue, bit 15 ignored.
                const unsigned v = line[2 * px] | (line[2 * px + 1] << 8);
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Copying the top bits into the low ones spreads 0-31 over 0-255: 31 gives 248 | 7
                // = 255, 16 gives 128 | 4 = 132.
                rgb[0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
                rgb[1] = static_cast<std::uint8_t>((g << 3) | (g >> 2));
                rgb[2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
                break;
            }
            default: {
                unsigned index = 0;
                if (bitCount_ == 8) {
                    index = line[px];
                } else if (bitCount_ == 4) {
                    // The even pixel of a pair is in the high nibble: px 3 reads the low nibble of
                    // byte 1.
                    index = (line[px / 2] >> ((px % 2) ? 0 : 4)) & 15;
                } else {
                    // Most significant bit first: px 5 is bit 2 of byte 0.
                    index = (line[px / 8] >> (7 - px % 8)) & 1;
                }
                rgb[0] = table_[index].red;
                rgb[1] = table_[index].green;
                rgb[2] = table_[index].blue;
            }
        }
    }
}

bool DibSection::writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                          const std::uint8_t* rgb) {
    // Rows outside the picture are dropped, still reporting success.
    if (y < 0 || y >= height()) {
        return true;
    }
    std::uint8_t* line = row(y);
    for (std::int32_t i = 0; i < count; ++i, rgb += 3) {
        const std::int32_t px = x + i;
        if (px < 0 || px >= width_) {
            continue;
        }
        switch (bitCount_) {
            case 24:
            case 32: {
                std::uint8_t* p = line + static_cast<std::size_t>(px) * (bitCount_ / 8);
                p[0] = rgb[2];
                p[1] = rgb[1];
                p[2] = rgb[0];
                break;
            }
            case 16: {
                // The low three bits of each channel are dropped: 255 becomes 31, 100 becomes 12.
                const unsigned v = ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3);
                line[2 * px] = static_cast<std::uint8_t>(v);
                line[2 * px + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            default: {
                // The index is below tableSize(), so it fits in the 4 or 1 bits written below.
                const std::uint8_t index = nearest(rgb[0], rgb[1], rgb[2]);
                if (bitCount_ == 8) {
                    line[px] = index;
                } else if (bitCount_ == 4) {
                    const int shift = (px % 2) ? 0 : 4;
                    // Clears the pixel's nibble before or-ing in the index so the other pixel
                    // sharing the byte keeps its value.
                    line[px / 2] = static_cast<std::uint8_t>((line[px / 2] & ~(15 << shift)) |
                                                             (index << shift));
                } else {
                    const int shift = 7 - px % 8;
                    line[px / 8] = static_cast<std::uint8_t>((line[px / 8] & ~(1 << shift)) |
                                                             (index << shift));
                }
            }
        }
    }
    return true;
}

std::uint8_t DibSection::nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Set only for an 8-bit table whose entry i is (i, i, i), so the index equals the grey level:
    // (10, 20, 40) gives 71 / 3 = 23.
    if (greyRamp8_) {
        // The nearest grey to (r, g, b) is the rounded mean; thirds never tie.
        return static_cast<std::uint8_t>((r + g + b + 1) / 3);
    }
    const std::uint32_t key = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
    // 4096 slots indexed by folding the 24-bit colour; a colliding colour overwrites the slot,
    // which is why the stored key is compared on each lookup.
    std::uint64_t& slot = nearestCache_[(key ^ (key >> 12)) & 4095];
    // A hit needs the valid bit and an exact key; the all-zero slots left by tableChanged() fail
    // the valid-bit test.
    if ((slot >> 24) & 1 && ((slot & 0xFFFFFF) == key)) {
        return static_cast<std::uint8_t>(slot >> 25);
    }
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < tableSize(); ++i) {
        const int dr = r - table_[i].red, dg = g - table_[i].green, db = b - table_[i].blue;
        const int distance = dr * dr + dg * dg + db * db;
        // Strict less-than keeps the lowest index among equal distances.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    // Layout: colour in bits 0-23, valid flag in bit 24, index from bit 25.
    slot = key | (std::uint64_t{1} << 24) | (static_cast<std::uint64_t>(best) << 25);
    return static_cast<std::uint8_t>(best);
}

void DibSection::tableChanged() {
    // Cached answers depend on the table, so every change empties them.
    nearestCache_.assign(4096, 0);
    greyRamp8_ = bitCount_ == 8;
    // The check stops at the first entry that is not (i, i, i).
    for (int i = 0; greyRamp8_ && i < 256; ++i) {
        greyRamp8_ = table_[i].red == i && table_[i].green == i && table_[i].blue == i;
    }
}

int DibSection::getColorTable(int start, int count, RgbQuad* out) const {
    // Clamps to the entries that exist: with 16 entries, start 10 and count 10 give 6; depths
    // above 8 bits have no entries, so any start of 0 or more gives 0.
    const int n = std::max(0, std::min(count, tableSize() - start));
    for (int i = 0; i < n; ++i) {
        out[i] = table_[start + i];
    }
    return n;
}

int DibSection::setColorTable(int start, int count, const RgbQuad* in) {
    const int n = std::max(0, std::min(count, tableSize() - start));
    for (int i = 0; i < n; ++i) {
        table_[start + i] = in[i];
    }
    // The cache and grey flag are rebuilt only when at least one entry was written.
    if (n > 0) {
        tableChanged();
    }
    return n;
}

}  // namespace corwin::media
