// Sampling a picture into quantised DCT coefficients.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "media/jpeg/block_transform.h"
#include "media/jpeg/cjpeg.h"

namespace corwin::media {

namespace {

// Single-precision colour weights; the level shift is folded into luminance.
constexpr jpeg::ColourWeights kWeights[3] = {
    {0.299f, 0.587f, 0.114f, -128.0f},
    {-0.16874f, -0.33126f, 0.5f, 0.0f},
    {0.5f, -0.41869f, -0.08131f, 0.0f},
};

// Rounds up to the 8-pixel block size: 9 becomes 16, and 16 stays 16.
std::int32_t roundUp8(std::int32_t v) { return (v + 7) & ~7; }

// Ceiling division in 64 bits. A width of 17 with H of 1 and hmax of 2 gives (17 + 1) / 2 = 9
// columns.
std::int32_t ceilDiv(std::int64_t a, std::int64_t b) { return static_cast<std::int32_t>((a + b - 1) / b); }

// Repeats the last column of a w x h plane up to width f, then the last row
// down to height n.
void replicateEdges(std::uint8_t* plane, std::size_t stride, std::int32_t w, std::int32_t h,
                    std::int32_t f, std::int32_t n) {
    // Pixels are three bytes each. Columns w..f-1 copy their left neighbour in order, so each ends
    // equal to column w-1. This needs w and h of at least 1.
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = plane + y * stride;
        for (std::int32_t x = w; x < f; ++x) {
            std::memcpy(row + 3 * x, row + 3 * (x - 1), 3);
        }
    }
    // Rows h..n-1 copy the row above across the full padded width f, so the bottom-right corner
    // repeats the last pixel too.
    for (std::int32_t y = h; y < n; ++y) {
        std::memcpy(plane + y * stride, plane + (y - 1) * stride, static_cast<std::size_t>(f) * 3);
    }
}

}  // namespace

std::int32_t cJpeg::SampleHDC(const DeviceContext& lHDC, std::int32_t lWidth,
                              std::int32_t lHeight, std::int32_t lSrcLeft, std::int32_t lSrcTop) {
    // The sizes are stored before the range check, so they hold the request even when 1 is
    // returned.
    precision_ = 8;
    height_ = lHeight;
    width_ = lWidth;
    // Returns 1 for sizes outside 1..65535, the range of a 16-bit size field; 0 means success.
    if (lWidth < 1 || lHeight < 1 || lWidth > 65535 || lHeight > 65535) {
        return 1;
    }
    const std::int32_t x8 = roundUp8(lWidth);
    const std::int32_t y8 = roundUp8(lHeight);
    const std::size_t stride = static_cast<std::size_t>(x8) * 3;
    // The canvas holds the source rectangle; scaled planes go to `scaled`.
    // Neither is cleared: every byte that is read is written first.
    std::size_t scaledBytes = 0;
    // One buffer serves every scaled component and is sized for the largest. For a 17 x 17 picture
    // where H and V are 1 against maxima of 2, chroma is 9 x 9, so 16 * 16 * 3 = 768 bytes.
    for (const auto& c : components_) {
        const std::int32_t xi = ceilDiv(static_cast<std::int64_t>(lWidth) * c.H, hmax_);
        const std::int32_t yi = ceilDiv(static_cast<std::int64_t>(lHeight) * c.V, vmax_);
        if (xi != lWidth || yi != lHeight) {
            scaledBytes = std::max(scaledBytes,
                                   static_cast<std::size_t>(roundUp8(xi)) * roundUp8(yi) * 3);
        }
    }
    std::unique_ptr<std::uint8_t[]> canvas(new (std::nothrow) std::uint8_t[stride * y8]);
    std::unique_ptr<std::uint8_t[]> scaled(scaledBytes ? new (std::nothrow) std::uint8_t[scaledBytes]
                                                       : nullptr);
    std::vector<float> band;
    if (!canvas || (scaledBytes && !scaled)) {
        return 1;
    }
    // resize can throw; running out of memory returns 1, as the failed new calls do.
    try {
        band.resize(static_cast<std::size_t>(x8) * 8);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Only the picture's rows are read. Padding is filled per component by replicateEdges.
    for (std::int32_t y = 0; y < lHeight; ++y) {
        lHDC.readRow(lSrcLeft, lSrcTop + y, lWidth, canvas.get() + y * stride);
    }

    // Remembers the size of the plane last prepared. A component the same size as the one before
    // reuses it, as two 9 x 9 chroma components do, without resampling again.
    std::int32_t previousX = -1, previousY = -1;
    const std::uint8_t* plane = nullptr;
    std::size_t planeStride = stride;
    for (std::size_t i = 0; i < components_.size(); ++i) {
        JpegComponent& c = components_[i];
        // Component ids are 1-based by position.
        c.Ci = static_cast<std::int32_t>(i) + 1;
        const std::int32_t xi = ceilDiv(static_cast<std::int64_t>(lWidth) * c.H, hmax_);
        const std::int32_t yi = ceilDiv(static_cast<std::int64_t>(lHeight) * c.V, vmax_);
        const std::int32_t fi = roundUp8(xi);
        const std::int32_t ni = roundUp8(yi);
        c.blocksWide = fi / 8;
        c.blocksHigh = ni / 8;
        // One zeroed block of 64 coefficients for each 8 x 8 tile.
        c.coefficients.assign(static_cast<std::size_t>(c.blocksWide) * c.blocksHigh * 64, 0);

        if (xi != previousX || yi != previousY) {
            if (xi == lWidth && yi == lHeight) {
                // Padding the canvas leaves the picture itself untouched for later scaling.
                replicateEdges(canvas.get(), stride, xi, yi, fi, ni);
                plane = canvas.get();
                planeStride = stride;
            } else {
                // Rows are fi pixels wide, and fi * ni * 3 is the size counted into scaledBytes,
                // so the padded plane fits.
                planeStride = static_cast<std::size_t>(fi) * 3;
                resampleRgb(canvas.get(), stride, lWidth, lHeight, scaled.get(), planeStride, xi, yi);
                replicateEdges(scaled.get(), planeStride, xi, yi, fi, ni);
                plane = scaled.get();
            }
            previousX = xi;
            previousY = yi;
        }
        // A single component takes the luminance weights, which carry the level shift. Otherwise
        // component i takes row i.
        const jpeg::ColourWeights& weights = kWeights[components_.size() == 1 ? 0 : i];
        const float* multipliers = quant_[c.Tq].multipliers.data();
        // Each pass transforms one strip of 8 rows, blocksWide blocks across, into that strip's
        // slot in the coefficients. band is scratch space reused by every call.
        for (std::int32_t by = 0; by < c.blocksHigh; ++by) {
            jpeg::transformBand(plane + static_cast<std::size_t>(by) * 8 * planeStride, planeStride,
                                c.blocksWide, weights, multipliers,
                                c.coefficients.data() + static_cast<std::size_t>(by) * c.blocksWide * 64,
                                band.data(), vector_);
        }
    }
    return 0;
}

}  // namespace corwin::media
