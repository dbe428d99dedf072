#pragma once
// The library's own baseline JPEG encoder (sequential DCT, Huffman coding,
// 8-bit samples) writing JFIF files. Set the parameters, sample a picture
// from a device context, then save: the Huffman tables are fitted to each
// picture at save time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image/device_context.h"
#include "imaging/jpeg/coefficient_allocator.h"
#include "imaging/jpeg/huffman.h"

namespace corwin::media {

class cJpeg {
  public:
    struct QuantTable {
        std::array<std::uint16_t, 64> values{};  // zig-zag order
        std::array<float, 64> multipliers{};     // zig-zag order
    };
    struct JpegComponent {
        std::int32_t Ci = 0;
        std::int32_t H = 1;
        std::int32_t V = 1;
        std::int32_t Tq = 0;
        std::int32_t blocksWide = 0;  // bw
        std::int32_t blocksHigh = 0;  // bh
        // 64 values per block, blocks in raster order, each in zig-zag order.
        std::vector<std::int16_t, jpeg::CoefficientAllocator<std::int16_t>> coefficients;
    };

    // The fixed text of the encoder's own comment, written on every save.
    static const std::string& DefaultComment();

    cJpeg();

    std::int32_t Quality() const { return quality_; }
    // 1-100; other values are ignored.
    void Quality(std::int32_t quality);
    // Factors 1-4 ("Invalid Sampling Value" otherwise); h2 .. v3 all 0 means grey.
    void SetSamplingFrequencies(std::int32_t h1, std::int32_t v1, std::int32_t h2, std::int32_t v2,
                                std::int32_t h3, std::int32_t v3);
    const std::string& Comment() const { return comment_; }
    // At most 65533 characters ("Illegal Comment Length" otherwise).
    void Comment(const std::string& value);

    // Samples X x Y pixels of the context from (left, top): 0 when sampled,
    // 1 when the working canvas cannot be made.
    std::int32_t SampleHDC(const DeviceContext& dc, std::int32_t width, std::int32_t height,
                           std::int32_t left = 0, std::int32_t top = 0);
    // 0 written, 1 empty file name, 2 the file already exists (never overwritten).
    std::int32_t SaveFile(const std::string& fileName);
    // The complete file SaveFile would write.
    std::vector<std::uint8_t> Encode();

    // The vector code is used when the processor has it; off forces the
    // scalar reference code (same output).
    void setVectorCode(bool enabled) { vector_ = enabled; }
    // Threads that share sampling and the statistics of large pictures: 0
    // (the default) takes two when the picture is large enough to gain and
    // the process may use two cores; 1 or 2 force that many. The output is
    // the same with any setting.
    void setThreadCount(int count) { threads_ = count == 1 || count == 2 ? count : 0; }

    // State, for inspection.
    std::int32_t componentCount() const { return static_cast<std::int32_t>(components_.size()); }
    const JpegComponent& component(int i) const { return components_.at(i); }
    const QuantTable& quantTable(int i) const { return quant_.at(i); }
    const jpeg::HuffmanTable& dcTable(int i) const { return dcTables_.at(i); }
    const jpeg::HuffmanTable& acTable(int i) const { return acTables_.at(i); }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

  private:
    class Output;
    struct ScanGroup {
        int first;
        int last;
        bool interleaved() const { return last > first; }
    };

    void computeMultipliers(int table);
    std::vector<ScanGroup> groupScans(int first, int last) const;
    std::int64_t OptimizeTables(const int dcTable[], const int acTable[], int first, int last);
    void WriteScans(Output& out, const int dcTable[], const int acTable[], int first, int last);
    // Units a scan's blocks are visited in: MCU rows of an interleaved scan,
    // block rows of the component otherwise.
    std::int32_t unitsOf(const ScanGroup& group) const;
    // Blocks, dummy blocks included, in that many units of the scan.
    std::size_t blocksIn(const ScanGroup& group, std::int32_t units) const;
    template <class Visit>
    void forEachBlock(const ScanGroup& group, Visit&& visit, std::int32_t firstUnit,
                      std::int32_t endUnit) const;
    template <class Visit>
    void forEachBlock(const ScanGroup& group, Visit&& visit) const {
        forEachBlock(group, visit, 0, unitsOf(group));
    }

    std::int32_t precision_ = 0;
    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
    std::int32_t hmax_ = 1;
    std::int32_t vmax_ = 1;
    std::array<QuantTable, 4> quant_{};
    std::array<jpeg::HuffmanTable, 4> dcTables_{};
    std::array<jpeg::HuffmanTable, 4> acTables_{};
    std::vector<JpegComponent> components_;
    // The symbols of each scan in coding order, recorded by the statistics
    // pass for the coding pass: one run per thread that recorded them.
    struct SymbolRun {
        std::vector<std::uint32_t, jpeg::CoefficientAllocator<std::uint32_t>> records;
        std::size_t count = 0;
    };
    std::vector<std::array<SymbolRun, 2>> scanSymbols_;
    std::int32_t quality_ = 0;
    std::string comment_;
    bool vector_ = true;
    int threads_ = 0;
};

}  // namespace corwin::media
