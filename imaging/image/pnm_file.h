#pragma once
// Binary PPM (P6) and PGM (P5) pictures with 8-bit samples as a drawing
// surface. The file is mapped into memory and its samples are read in place,
// row by row, so a large picture is never copied or converted as a whole.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image/device_context.h"

namespace corwin::media {

// The largest width and height the JPEG encoder takes.
inline constexpr std::int32_t kPnmLargestSide = 65535;
// The header, comments included, ends within a file's first this many bytes.
// A file is read no further than its header and the samples its sizes call
// for, so neither a long run of comment nor bytes after the samples is read.
inline constexpr std::size_t kPnmLongestHeader = 64 * 1024;

struct PnmHeader {
    bool colour = true;  // P6; false for P5, one grey sample per pixel
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maxval = 255;
    std::size_t samplesAt = 0;  // offset of the first sample
    std::string error;          // why the bytes are refused; empty when they are good
};

// Reads the header of a file's bytes, comments included, and checks that it
// ends within kPnmLongestHeader bytes, that the sizes are 1 to
// kPnmLargestSide, that the samples have at most 255 levels and that all of
// them are present.
[[nodiscard]] PnmHeader readPnmHeader(const std::uint8_t* bytes, std::size_t size);

// A checked picture over bytes it keeps alive (a mapping of the file, or a
// copy where the file cannot be mapped). Rows read as red, green, blue;
// grey pixels give three equal bytes; samples below a maximum of 255 are
// scaled to 0-255. The surface is read-only.
class PnmPicture : public DeviceContext {
  public:
    ~PnmPicture() override;
    PnmPicture(const PnmPicture&) = delete;
    PnmPicture& operator=(const PnmPicture&) = delete;

    struct Opened;
    // The picture in the file, or the reason it cannot be read. Only a
    // regular file is read (a pipe, a FIFO or a device is refused at once,
    // never waited on), and of it only the header and the samples the header
    // calls for; a picture that cannot be mapped and finds no memory for a
    // copy is refused too.
    [[nodiscard]] static Opened open(const std::string& path);

    std::int32_t width() const override { return header_.width; }
    std::int32_t height() const override { return header_.height; }
    int bitCount() const override { return 24; }
    const PnmHeader& header() const { return header_; }
    void readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                 std::uint8_t* rgb) const override;
    bool writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                  const std::uint8_t* rgb) override;
    // The file's own rows for colour at full range.
    const std::uint8_t* packedRgbRows(std::size_t& stride) const override;

  private:
    // `bytes` is a mapping of `mapped` bytes to unmap on release, or, when
    // `mapped` is 0, the data of `buffer`.
    PnmPicture(PnmHeader header, const std::uint8_t* bytes, std::size_t mapped,
               std::vector<std::uint8_t> buffer);

    PnmHeader header_;
    const std::uint8_t* samples_;
    std::size_t rowBytes_;
    void* mapping_;  // unmapped on release; null when the bytes are in buffer_
    std::size_t mapped_;
    std::vector<std::uint8_t> buffer_;
    std::uint8_t levels_[256];  // sample value to 0-255
};

struct PnmPicture::Opened {
    std::unique_ptr<PnmPicture> picture;  // null on failure
    std::string error;
};

}  // namespace corwin::media
