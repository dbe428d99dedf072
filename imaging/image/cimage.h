#pragma once
// The image buffer: a device-independent bitmap of 1, 4, 8 or 24 bits per
// pixel living in its own memory context. It is filled from any context or
// from a loaded picture, painted onto a context, and turned into new images
// (grey levels, another size, mirrored, rotated by a right angle).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image/device_context.h"
#include "imaging/image/dib_section.h"

namespace corwin::media {

// A loaded picture: its bitmap in the bitmap row layout of its depth (rows
// bottom-up, padded to 4 bytes; see DibSection) and its colour table.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t bitsPerPixel = 24;  // 1, 4, 8, 16, 24 or 32
    std::vector<RgbQuad> palette;
    std::vector<std::uint8_t> pixels;
};

// The header fields the image keeps (the rest of the bitmap header is 0).
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
};

class cImage {
  public:
    cImage();
    ~cImage();
    cImage(const cImage&) = delete;
    cImage& operator=(const cImage&) = delete;

    std::int32_t Width() const { return header_.width; }
    std::int32_t Height() const { return header_.height; }
    std::int16_t BitCount() const { return static_cast<std::int16_t>(header_.bitCount); }
    // The image's own context; null while the image is empty.
    DeviceContext* hDC() const { return dib_.get(); }
    std::uint8_t* DIBitsPtr() const { return dib_ ? dib_->bits() : nullptr; }
    std::int32_t BytesPerScanLine() const;
    const BitmapInfoHeader& header() const { return header_; }

    bool Create(std::int32_t width, std::int32_t height, std::int16_t bitCount);
    // bitCount 0 takes the picture's depth (16 becomes 24) and reports it back.
    bool CopyStdPicture(const Picture& picture, std::int16_t& bitCount);
    // bitCount 0 chooses the depth from the source's colour table and reports it back.
    bool CopyHDC(const DeviceContext& dc, std::int32_t width, std::int32_t height,
                 std::int16_t& bitCount, std::int32_t left = 0, std::int32_t top = 0);
    bool CopyPalletHDC(const DeviceContext& dc);
    void PaintHDC(DeviceContext& dc, std::int32_t left = 0, std::int32_t top = 0,
                  std::uint32_t rasterOp = rop::SrcCopy) const;

    std::unique_ptr<cImage> Greyscale() const;
    std::unique_ptr<cImage> Resample(std::int32_t width, std::int32_t height) const;
    std::unique_ptr<cImage> Mirror(bool vertical) const;
    // Null unless degrees reduces to 90, 180 or 270.
    std::unique_ptr<cImage> Rotate(std::int32_t degrees) const;

  private:
    void DestroyDIB();
    std::int32_t rows() const { return header_.height < 0 ? -header_.height : header_.height; }
    // A new image of the given size with this one's depth and colour table,
    // the picture drawn into it through the three corner points.
    std::unique_ptr<cImage> transformed(std::int32_t w, std::int32_t h, Point ul, Point ur,
                                        Point ll) const;

    std::unique_ptr<DibSection> dib_;
    BitmapInfoHeader header_;
    std::array<RgbQuad, 256> colours_{};
    std::array<RgbQuad, 256> paletteBuffer_{};
};

}  // namespace corwin::media
