/*
 * Keeps one bitmap of 1, 4, 8 or 24 bits per pixel in a DibSection owned through dib_. header_
 * records the bitmap's size and depth, and colours_ holds the grey table the bitmap starts with.
 * The copy methods call Create before they draw into dib_ through bitBlt, so any earlier picture
 * is dropped. paletteBuffer_ is scratch space for moving colour tables between contexts.
 * Greyscale, Resample, Mirror and Rotate leave this image alone and build a new one with Create.
 */
#include "imaging/image/cimage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace corwin::media {

namespace {

// The largest pixel store the image buffer agrees to allocate.
constexpr std::int64_t kMaxImageBytes = std::int64_t{1} << 30;

// Bytes per row, with rows padded to a multiple of 4. A width of 10 gives 4 bytes at 1 bit, 8 at 4
// bits, 12 at 8 bits and 32 at 24 bits, and 24-bit rows are also the result for any other depth.
std::int32_t scanLineBytes(std::int32_t w, int bitCount) {
    switch (bitCount) {
        case 1:
            return ((w - 1) / 8 + 4) & -4;
        case 4:
            return ((w - 1) / 2 + 4) & -4;
        case 8:
            return (w + 3) & -4;
        default:
            return (3 * w + 3) & -4;
    }
}

}  // namespace

cImage::cImage() = default;

cImage::~cImage() {
    DestroyDIB();
}

std::int32_t cImage::BytesPerScanLine() const {
    return scanLineBytes(header_.width, header_.bitCount);
}

void cImage::DestroyDIB() {
    dib_.reset();
}

// Clears the old bitmap first, so every false return leaves dib_ null. The header and colour table
// are set before the size checks. A negative height is kept in header_, and its absolute value
// gives the row count.
bool cImage::Create(std::int32_t width, std::int32_t height, std::int16_t bitCount) {
    DestroyDIB();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) {
        return false;
    }
    header_ = BitmapInfoHeader{};
    header_.width = width;
    header_.height = height;
    header_.bitCount = static_cast<std::uint16_t>(bitCount);
    const std::int64_t rowCount = std::llabs(static_cast<std::int64_t>(height));
    header_.sizeImage = static_cast<std::uint32_t>(rowCount * scanLineBytes(width, bitCount));
    colours_.fill(RgbQuad{});
    if (bitCount != 24) {
        // Fills the whole table with a grey ramp. At 4 bits top is 15 and entry i gets 17 * i, so
        // entry 8 is 136. At 1 bit the two entries are 0 and 255.
        const int top = (1 << bitCount) - 1;
        for (int i = 0; i <= top; ++i) {
            const auto level = static_cast<std::uint8_t>(std::lround(i * 255.0 / top));
            colours_[i] = RgbQuad{level, level, level, 0};
        }
    }
    // The limit counts padded rows. At 24 bits and width 20000 a row takes 60000 bytes, so 17896
    // rows or more are refused.
    if (width <= 0 || height == 0 ||
        rowCount * static_cast<std::int64_t>(scanLineBytes(width, bitCount)) > kMaxImageBytes) {
        return false;
    }
    try {
        dib_ = std::make_unique<DibSection>(width, height, bitCount,
                                            std::vector<RgbQuad>(colours_.begin(), colours_.end()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Creates the image at the chosen depth, copies the picture's pixels into a DibSection of the
// picture's own depth and palette, then draws from that into dib_. needed is that source's padded
// row size times the row count, so shorter pixel data is refused.
bool cImage::CopyStdPicture(const Picture& picture, std::int16_t& bitCount) {
    const Picture& pic = picture;
    const bool chosen = bitCount == 0;
    if (chosen) {
        bitCount = pic.bitsPerPixel == 16 ? std::int16_t{24} : pic.bitsPerPixel;
    }
    if (!Create(pic.width, pic.height, bitCount)) {
        return false;
    }
    // The temporary context the picture's bitmap is selected into.
    const int depth = pic.bitsPerPixel;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        return false;
    }
    DibSection source(pic.width, pic.height, depth, pic.palette);
    const std::size_t needed = static_cast<std::size_t>(source.rowBytes()) *
                               static_cast<std::size_t>(std::abs(pic.height));
    if (pic.pixels.size() < needed) {
        return false;
    }
    std::copy_n(pic.pixels.begin(), needed, source.bits());

    if (bitCount == 24) {
        bitBlt(*dib_, 0, 0, pic.width, rows(), source, 0, 0, rop::SrcCopy);
        return true;
    }
    // The picture's palette goes into dib_ only when the depth came from the picture. It replaces
    // the grey ramp so that equal indices keep their colours.
    if (chosen) {
        const int n = source.getColorTable(0, 1 << bitCount, paletteBuffer_.data());
        if (n > 0) {
            dib_->setColorTable(0, n, paletteBuffer_.data());
        }
    }
    // Index bytes are copied raw only when both the depth and the whole colour table match.
    // Otherwise rows go through red, green, blue bytes, and dib_'s writeRow stores them at its
    // depth.
    if (depth == bitCount) {
        std::vector<RgbQuad> mine(1u << depth), theirs(1u << depth);
        dib_->getColorTable(0, 1 << depth, mine.data());
        source.getColorTable(0, 1 << depth, theirs.data());
        if (mine == theirs) {
            // Same format and colours: the indices are taken as they are.
            std::copy_n(source.bits(), needed, dib_->bits());
            return true;
        }
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(pic.width) * 3);
    for (std::int32_t y = 0; y < rows(); ++y) {
        source.readRow(0, y, pic.width, line.data());
        dib_->writeRow(0, y, pic.width, line.data());
    }
    return true;
}

// With bitCount 0 the depth follows the size of the source's table: no entries gives 24, up to 2
// gives 1 bit, up to 16 gives 4 bits, and more gives 8. So 200 entries give 8.
bool cImage::CopyHDC(const DeviceContext& dc, std::int32_t width, std::int32_t height,
                     std::int16_t& bitCount, std::int32_t left, std::int32_t top) {
    int entries = 0;
    if (bitCount == 0) {
        entries = dc.getColorTable(0, 256, paletteBuffer_.data());
        if (entries == 0) {
            bitCount = 24;
        } else if (entries <= 2) {
            bitCount = 1;
        } else if (entries <= 16) {
            bitCount = 4;
        } else {
            bitCount = 8;
        }
    }
    if (!Create(width, height, bitCount)) {
        return false;
    }
    // Set after Create, because Create fills dib_'s table with the grey ramp. entries stays 0 when
    // the caller fixed the depth.
    if (entries > 0) {
        dib_->setColorTable(0, entries, paletteBuffer_.data());
    }
    bitBlt(*dib_, 0, 0, width, rows(), dc, left, top, rop::SrcCopy);
    return true;
}

bool cImage::CopyPalletHDC(const DeviceContext& dc) {
    if (!dib_) {
        return false;
    }
    // Asks for a full table for this depth, such as 2 entries at 1 bit. Returns true only when
    // dib_ takes every entry read.
    const int wanted = header_.bitCount <= 8 ? (1 << header_.bitCount) : 256;
    const int n = dc.getColorTable(0, wanted, paletteBuffer_.data());
    if (n <= 0) {
        return false;
    }
    return dib_->setColorTable(0, n, paletteBuffer_.data()) == n;
}

void cImage::PaintHDC(DeviceContext& dc, std::int32_t left, std::int32_t top,
                      std::uint32_t rasterOp) const {
    if (dib_) {
        bitBlt(dc, left, top, header_.width, rows(), *dib_, 0, 0, rasterOp);
    }
}

// Always returns an image. It stays empty when Create fails or this image is empty; otherwise it
// holds this picture converted to 8 bits on Create's grey table.
std::unique_ptr<cImage> cImage::Greyscale() const {
    auto grey = std::make_unique<cImage>();
    if (grey->Create(header_.width, header_.height, 8) && dib_) {
        bitBlt(*grey->dib_, 0, 0, header_.width, rows(), *dib_, 0, 0, rop::SrcCopy);
    }
    return grey;
}

std::unique_ptr<cImage> cImage::Resample(std::int32_t width, std::int32_t height) const {
    auto out = std::make_unique<cImage>();
    const auto bits = static_cast<std::int16_t>(header_.bitCount);
    if (!out->Create(width, height, bits) || !dib_) {
        return out;
    }
    if (bits != 24) {
        out->CopyPalletHDC(*dib_);
    }
    if (width == header_.width && height == header_.height) {
        bitBlt(*out->dib_, 0, 0, width, out->rows(), *dib_, 0, 0, rop::SrcCopy);
    } else {
        // A return of 0 means dib_ refused halftone, so the nearest-pixel mode is used instead.
        if (out->dib_->setStretchMode(stretch::Halftone) == 0) {
            out->dib_->setStretchMode(stretch::ColorOnColor);
        }
        stretchBlt(*out->dib_, 0, 0, width, out->rows(), *dib_, 0, 0, header_.width, rows(),
                   rop::SrcCopy);
    }
    return out;
}

std::unique_ptr<cImage> cImage::transformed(std::int32_t w, std::int32_t h, Point ul, Point ur,
                                            Point ll) const {
    auto out = std::make_unique<cImage>();
    const auto bits = static_cast<std::int16_t>(header_.bitCount);
    if (!out->Create(w, h, bits) || !dib_) {
        return out;
    }
    if (bits != 24) {
        out->CopyPalletHDC(*dib_);
    }
    const Point corners[3] = {ul, ur, ll};
    plgBlt(*out->dib_, corners, *dib_, 0, 0, header_.width, rows());
    return out;
}

// vertical puts the source's top corners on the bottom edge, which turns the picture upside down.
// Otherwise the upper-left corner lands on the right, which swaps left and right.
std::unique_ptr<cImage> cImage::Mirror(bool vertical) const {
    const std::int32_t w = header_.width, h = rows();
    if (vertical) {
        return transformed(w, h, {0, h}, {w, h}, {0, 0});
    }
    return transformed(w, h, {w, 0}, {0, 0}, {w, h});
}

std::unique_ptr<cImage> cImage::Rotate(std::int32_t degrees) const {
    // Reduces any angle to 0..359, so -90 becomes 270 and 450 becomes 90.
    std::int32_t r = degrees % 360;
    if (r < 0) {
        r += 360;
    }
    const std::int32_t w = header_.width, h = rows();
    switch (r) {
        // With y growing downward, 90 puts the top row in the left column, read upward, which is a
        // counterclockwise turn; 270 is the clockwise one. Both swap width and height.
        case 90:
            return transformed(h, w, {0, w}, {0, 0}, {h, w});
        case 180:
            return transformed(w, h, {w, h}, {0, h}, {w, 0});
        case 270:
            return transformed(h, w, {h, 0}, {h, w}, {0, 0});
        default:
            return nullptr;
    }
}

}  // namespace corwin::media
