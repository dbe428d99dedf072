// Parameters, quantisation tables and the file layout of the encoder.
#include "imaging/jpeg/cjpeg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "imaging/jpeg/jpeg_output.h"
#include "imaging/jpeg/jpeg_tables.h"
#include "runtime/file_system.h"
#include "runtime/posix_file.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::media {

using jpeg::kZigzag;

// Built once, on the first call, as a function-local static. Encode writes it as a second comment
// segment after the user's comment.
const std::string& cJpeg::DefaultComment() {
    static const std::string text =
        "JPEG Encoder Class\r\nCorvana multimedia and capture library\r\n"
        "Baseline DCT, Huffman tables fitted to each picture";
    return text;
}

// Sets three components with luma at 2 x 2 and both chroma at 1 x 1, so hmax_ = vmax_ = 2 and an
// MCU covers 16 x 16 pixels. Quality 75 then fills both quantisation tables.
cJpeg::cJpeg() {
    SetSamplingFrequencies(2, 2, 1, 1, 1, 1);
    Quality(75);
}

void cJpeg::Quality(std::int32_t quality) {
    if (quality < 1 || quality > 100) {
        return;
    }
    quality_ = quality;
    // Worked examples: quality 75 gives a scale of 200 - 150 = 50, and quality 25 gives 5000 / 25
    // = 200. At quality 75, a base of 16 becomes (800 + 50) / 100 = 8.5, which rounds to 8.
    const double scale = quality < 50 ? std::nearbyint(5000.0 / quality) : 200.0 - 2.0 * quality;
    const std::array<std::uint16_t, 64>* bases[2] = {&jpeg::kLuminanceBase,
                                                     &jpeg::kChrominanceBase};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 64; ++k) {
            // Halves go to the even neighbour (the default rounding mode).
            double value = std::nearbyint((scale * (*bases[t])[k] + 50.0) / 100.0);
            // Clamped to 1-255 because both computeMultipliers and writeQuantTable raise on values
            // outside that range.
            value = value < 1 ? 1 : (value > 255 ? 255 : value);
            // The value is stored at zig-zag index kZigzag[k] for base entry k. This is the same
            // mapping computeMultipliers uses for row r, column c with k = 8r + c.
            quant_[t].values[kZigzag[k]] = static_cast<std::uint16_t>(value);
        }
        computeMultipliers(t);
    }
}

// Combines the row and column factors of kScaleFactors with the reciprocal of each step.
// Quantising a coefficient then takes one multiplication, and the result is kept in zig-zag order
// like the values.
void cJpeg::computeMultipliers(int table) {
    QuantTable& q = quant_[table];
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int z = kZigzag[8 * r + c];
            const int value = q.values[z];
            if (value < 1 || value > 255) {
                raise(1, "Bad Quantization Table");
            }
            q.multipliers[z] =
                static_cast<float>(jpeg::kScaleFactors[c] * jpeg::kScaleFactors[r] / value);
        }
    }
}

void cJpeg::SetSamplingFrequencies(std::int32_t h1, std::int32_t v1, std::int32_t h2,
                                   std::int32_t v2, std::int32_t h3, std::int32_t v3) {
    const auto valid = [](std::int32_t f) { return f >= 1 && f <= 4; };
    if (!valid(h1) || !valid(v1)) {
        raise(1, "Invalid Sampling Value");
    }
    // Grey only when all four later factors are 0. A mix of zero and non-zero factors fails the
    // validity check and raises. In grey mode h1 and v1 are checked but the single component is
    // still 1 x 1.
    const bool grey = h2 == 0 && v2 == 0 && h3 == 0 && v3 == 0;
    if (!grey && !(valid(h2) && valid(v2) && valid(h3) && valid(v3))) {
        raise(1, "Invalid Sampling Value");
    }
    components_.clear();
    if (grey) {
        // The fields are id, H, V, Tq, then block counts left at 0. Luma uses quantisation table
        // 0, and both chroma components share table 1.
        components_.push_back(JpegComponent{1, 1, 1, 0, 0, 0, {}});
    } else {
        components_.push_back(JpegComponent{1, h1, v1, 0, 0, 0, {}});
        components_.push_back(JpegComponent{2, h2, v2, 1, 0, 0, {}});
        components_.push_back(JpegComponent{3, h3, v3, 1, 0, 0, {}});
    }
    // Recomputed from scratch so that an earlier, larger setting does not linger. The MCU grid
    // uses 8 x hmax_ by 8 x vmax_ pixels.
    hmax_ = 1;
    vmax_ = 1;
    for (const auto& c : components_) {
        hmax_ = std::max(hmax_, c.H);
        vmax_ = std::max(vmax_, c.V);
    }
}

void cJpeg::Comment(const std::string& value) {
    // With the two length bytes added, the segment length fits 16 bits: 65533 + 2 = 65535.
    if (Len(value) > 65533) {
        raise(1, "Illegal Comment Length");
    }
    comment_ = value;
}

namespace {

void writeComment(jpeg::ByteBuffer& out, const std::string& text) {
    // Empty text writes no segment. Each code point becomes one byte: charToCp1252's byte when it
    // is non-negative, otherwise the low 8 bits.
    const std::u32string chars = toU32(text);
    if (chars.empty()) {
        return;
    }
    out.put16(0xFFFE);
    out.put16(static_cast<unsigned>(chars.size() + 2));
    // Room for every character is made up front so each byte can use the unchecked put.
    out.reserve(chars.size());
    for (const char32_t c : chars) {
        const int code = charToCp1252(c);
        out.putUnchecked(static_cast<std::uint8_t>(code >= 0 ? code : (c & 0xFF)));
    }
}

void writeQuantTable(jpeg::ByteBuffer& out, int index,
                     const std::array<std::uint16_t, 64>& values) {
    out.put16(0xFFDB);
    // The length field is patched once the body is written. It counts from the length field
    // itself: 2 + 1 + 64 = 67.
    const std::size_t lengthAt = out.position();
    out.put16(0);
    out.put(static_cast<std::uint8_t>(index));
    for (const auto v : values) {
        if (v > 255) {
            raise(1, "Illegal precission in Quantization Table");
        }
        out.put(static_cast<std::uint8_t>(v));
    }
    out.patch16(lengthAt, static_cast<unsigned>(out.position() - lengthAt));
}

void writeHuffmanTable(jpeg::ByteBuffer& out, int tableClass, int index,
                       const jpeg::HuffmanTable& t) {
    const int count = t.symbolCount();
    out.put16(0xFFC4);
    // The length covers 2 length bytes, 1 class/id byte, 16 length counts and the symbols. Class 0
    // is DC and class 1 is AC, in the high nibble.
    out.put16(static_cast<unsigned>(2 + 1 + 16 + count));
    out.put(static_cast<std::uint8_t>(tableClass * 16 + index));
    for (const auto n : t.bits) {
        out.put(n);
    }
    for (int i = 0; i < count; ++i) {
        out.put(t.huffval[i]);
    }
}

}  // namespace

std::vector<std::uint8_t> cJpeg::Encode() {
    // Component 0 uses Huffman tables 0 and the other components use tables 1, matching their Tq.
    const int last = componentCount() - 1;
    std::vector<int> dc(components_.size()), ac(components_.size());
    for (int i = 0; i <= last; ++i) {
        dc[i] = ac[i] = i == 0 ? 0 : 1;
    }
    // Must precede WriteScans. This call fits the tables and records every scan symbol that
    // WriteScans replays, and it returns the scan size in bytes.
    const std::int64_t estimate = OptimizeTables(dc.data(), ac.data(), 0, last);
    // The buffer size is a margin over the headers and coded data. For example, an estimate of
    // 100000 with no comment gives 131000, plus 1 below.
    const double spare = std::nearbyint(static_cast<double>(Len(comment_)) +
                                        1.3 * static_cast<double>(estimate) + 1000.0);
    Output out(static_cast<std::size_t>(spare) + 1);

    out.put16(0xFFD8);
    // The 18 APP0 bytes below are written unchecked, so room for them is confirmed first.
    if (out.remaining() < 18) {
        raise(err::SubscriptOutOfRange);
    }
    static constexpr std::uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',
                                               'I',  'F',  0x00, 0x01, 0x01, 0x00,
                                               0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    for (const auto b : kApp0) {
        out.putUnchecked(b);
    }
    writeComment(out, comment_);
    writeComment(out, DefaultComment());
    writeQuantTable(out, 0, quant_[0].values);
    if (componentCount() > 1) {
        writeQuantTable(out, 1, quant_[1].values);
    }
    // Baseline frame header: 8 bytes, plus 3 per component.
    out.put16(0xFFC0);
    out.put16(static_cast<unsigned>(8 + 3 * componentCount()));
    out.put(static_cast<std::uint8_t>(precision_));
    out.put16(static_cast<unsigned>(height_));
    out.put16(static_cast<unsigned>(width_));
    out.put(static_cast<std::uint8_t>(componentCount()));
    for (const auto& c : components_) {
        out.put(static_cast<std::uint8_t>(c.Ci));
        out.put(static_cast<std::uint8_t>(c.H * 16 + c.V));
        out.put(static_cast<std::uint8_t>(c.Tq));
    }
    writeHuffmanTable(out, 0, 0, dcTables_[0]);
    writeHuffmanTable(out, 1, 0, acTables_[0]);
    if (componentCount() > 1) {
        writeHuffmanTable(out, 0, 1, dcTables_[1]);
        writeHuffmanTable(out, 1, 1, acTables_[1]);
    }
    WriteScans(out, dc.data(), ac.data(), 0, last);
    // Frees the recorded symbols; the next Encode records them again.
    scanSymbols_.clear();
    out.put16(0xFFD9);
    return out.take();
}

std::int32_t cJpeg::SaveFile(const std::string& fileName) {
    namespace fs = std::filesystem;
    if (fileName.empty()) {
        return 1;
    }
    // An existing non-directory returns 2. A directory path falls through, and the open below then
    // fails.
    const fs::path path = resolveNoCase(translatePath(fileName));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        return 2;
    }
    // Encoding happens before the file is created, so an encoding error leaves nothing on disk.
    const std::vector<std::uint8_t> bytes = Encode();
    // Exclusive creation: an existing file is never replaced, even one that
    // appeared since the check above.
    posix::FileDescriptor fd = posix::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL);
    if (!fd.valid()) {
        if (errno == EEXIST) {
            return 2;
        }
        raise(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : err::PathFileAccessError);
    }
    // On a failed write or close, the partial file is removed before raising.
    if (posix::writeAll(fd.get(), bytes) != 0 || fd.close() != 0) {
        ::unlink(path.c_str());
        raise(err::PathFileAccessError);
    }
    return 0;
}

}  // namespace corwin::media
