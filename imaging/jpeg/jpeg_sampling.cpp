// Sampling a picture into quantised DCT coefficients.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/jpeg/block_transform.h"
#include "imaging/jpeg/cjpeg.h"
#include "imaging/jpeg/parallel_parts.h"

namespace corwin::media {

namespace {

// Single-precision colour weights; the level shift is folded into luminance.
constexpr jpeg::ColourWeights kWeights[3] = {
    {0.299f, 0.587f, 0.114f, -128.0f},
    {-0.16874f, -0.33126f, 0.5f, 0.0f},
    {0.5f, -0.41869f, -0.08131f, 0.0f},
};

std::int32_t roundUp8(std::int32_t v) {
    return (v + 7) & ~7;
}

std::int32_t ceilDiv(std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>((a + b - 1) / b);
}

// Repeats the last column of a w x h plane up to width f, then the last row
// down to height n.
void replicateEdges(std::uint8_t* plane, std::size_t stride, std::int32_t w, std::int32_t h,
                    std::int32_t f, std::int32_t n) {
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = plane + y * stride;
        for (std::int32_t x = w; x < f; ++x) {
            std::memcpy(row + 3 * x, row + 3 * (x - 1), 3);
        }
    }
    for (std::int32_t y = h; y < n; ++y) {
        std::memcpy(plane + y * stride, plane + (y - 1) * stride, static_cast<std::size_t>(f) * 3);
    }
}

// What sampling one component needs: its scaled size (xi x yi), that size
// padded to whole blocks (fi x ni), and where its coefficients go.
struct ComponentPlan {
    std::int32_t xi = 0, yi = 0;
    std::int32_t fi = 0, ni = 0;
    std::int32_t V = 1;
    // The whole factors the picture shrinks by (hmax / H, vmax / V), or 0
    // when either ratio is not whole.
    std::int32_t cellW = 0, cellH = 0;
    bool scaled = false;          // xi x yi differs from the picture
    bool sharesPrevious = false;  // same plane as the component before
    const jpeg::ColourWeights* weights = nullptr;
    const float* multipliers = nullptr;
    std::int16_t* coefficients = nullptr;
    std::int32_t blocksWide = 0, blocksHigh = 0;
};

// Averages cells of CW x CH pixels (cw x ch when those are 0) into one
// sample each. Cells that run past the right or bottom edge of the srcW x
// srcH picture repeat its last column or row.
template <int CW, int CH>
void averageCells(const std::uint8_t* src, std::size_t srcStride, std::int32_t srcW,
                  std::int32_t srcH, std::uint8_t* dst, std::size_t dstStride, std::int32_t dstW,
                  std::int32_t dstH, std::int32_t cw = CW, std::int32_t ch = CH) {
    if constexpr (CW > 0) {
        cw = CW;
    }
    if constexpr (CH > 0) {
        ch = CH;
    }
    const std::uint32_t cell = static_cast<std::uint32_t>(cw * ch);
    const std::int32_t wholeCells = std::min(dstW, srcW / cw);
    const std::uint8_t* rows[4];
    for (std::int32_t y = 0; y < dstH; ++y) {
        for (std::int32_t k = 0; k < ch; ++k) {
            rows[k] = src + static_cast<std::size_t>(std::min(y * ch + k, srcH - 1)) * srcStride;
        }
        std::uint8_t* out = dst + static_cast<std::size_t>(y) * dstStride;
        for (std::int32_t x = 0; x < wholeCells; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint32_t sum = 0;
                for (std::int32_t k = 0; k < ch; ++k) {
                    const std::uint8_t* in = rows[k] + static_cast<std::size_t>(x) * cw * 3 + c;
                    for (std::int32_t j = 0; j < cw; ++j) {
                        sum += in[3 * j];
                    }
                }
                out[3 * x + c] = static_cast<std::uint8_t>((sum + cell / 2) / cell);
            }
        }
        for (std::int32_t x = wholeCells; x < dstW; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint32_t sum = 0;
                for (std::int32_t k = 0; k < ch; ++k) {
                    for (std::int32_t j = 0; j < cw; ++j) {
                        const std::int32_t sx = std::min(x * cw + j, srcW - 1);
                        sum += rows[k][3 * static_cast<std::size_t>(sx) + c];
                    }
                }
                out[3 * x + c] = static_cast<std::uint8_t>((sum + cell / 2) / cell);
            }
        }
    }
}

// Shrinks the srcW x srcH picture into a component's dstW x dstH plane.
// Whole factors average whole cells, so every sample stands at the centre of
// its cell where decoders put it when they enlarge the plane again; when the
// picture divides evenly this is exactly the area average. Other ratios keep
// the general area average.
void shrinkPlane(const ComponentPlan& p, const std::uint8_t* src, std::size_t srcStride,
                 std::int32_t srcW, std::int32_t srcH, std::uint8_t* dst, std::size_t dstStride,
                 std::int32_t dstW, std::int32_t dstH) {
    if (p.cellW == 2 && p.cellH == 2) {
        averageCells<2, 2>(src, srcStride, srcW, srcH, dst, dstStride, dstW, dstH);
    } else if (p.cellW == 2 && p.cellH == 1) {
        averageCells<2, 1>(src, srcStride, srcW, srcH, dst, dstStride, dstW, dstH);
    } else if (p.cellW == 1 && p.cellH == 2) {
        averageCells<1, 2>(src, srcStride, srcW, srcH, dst, dstStride, dstW, dstH);
    } else if (p.cellW > 0 && p.cellH > 0) {
        averageCells<0, 0>(src, srcStride, srcW, srcH, dst, dstStride, dstW, dstH, p.cellW,
                           p.cellH);
    } else {
        resampleRgb(src, srcStride, srcW, srcH, dst, dstStride, dstW, dstH);
    }
}

// Converts, transforms and quantises block rows [first, last) of a component
// from a plane whose row 0 is the top of block row `first`.
void transformBlockRows(const ComponentPlan& p, const std::uint8_t* plane, std::size_t stride,
                        std::int32_t first, std::int32_t last, float* band, bool vector) {
    for (std::int32_t by = first; by < last; ++by) {
        jpeg::transformBand(plane + static_cast<std::size_t>(by - first) * 8 * stride, stride,
                            p.blocksWide, *p.weights, p.multipliers,
                            p.coefficients + static_cast<std::size_t>(by) * p.blocksWide * 64, band,
                            vector);
    }
}

// Strips of one MCU row give exactly the planes that scaling the whole
// picture gives when every component's rows shrink by a whole factor
// (vmax / V): each scaled row then averages source rows of one strip only,
// with the same weights. Columns are scaled row by row either way. Whole
// cells qualify at any height, since the last strip ends with the picture's
// last row, which is the row its last cells repeat; the area average needs
// a height the factor divides.
bool stripsAreExact(const std::vector<ComponentPlan>& plans, std::int32_t height,
                    std::int32_t vmax) {
    for (const auto& p : plans) {
        if (p.scaled && p.cellW > 0 && p.cellH > 0) {
            continue;
        }
        if (vmax % p.V != 0 || (static_cast<std::int64_t>(height) * p.V) % vmax != 0) {
            return false;
        }
    }
    return true;
}

// Samples strips [firstStrip, endStrip) of MCU rows one at a time: only
// 8 vmax source rows and their scaled copies are held, so they stay in the
// cache between the steps.
bool sampleStrips(const DeviceContext& source, std::int32_t left, std::int32_t top,
                  std::int32_t width, std::int32_t height, std::int32_t vmax,
                  const std::vector<ComponentPlan>& plans, bool vector, std::int32_t firstStrip,
                  std::int32_t endStrip) {
    const std::int32_t x8 = roundUp8(width);
    const std::size_t stride = static_cast<std::size_t>(x8) * 3;
    const std::int32_t stripRows = 8 * vmax;
    std::size_t scaledBytes = 0;
    for (const auto& p : plans) {
        if (p.scaled) {
            scaledBytes = std::max(scaledBytes, static_cast<std::size_t>(p.fi) * 3 * 8 * p.V);
        }
    }
    std::unique_ptr<std::uint8_t[]> canvas(new (std::nothrow) std::uint8_t[stride * stripRows]);
    std::unique_ptr<std::uint8_t[]> scaled(
        scaledBytes ? new (std::nothrow) std::uint8_t[scaledBytes] : nullptr);
    std::unique_ptr<float[]> band(new (std::nothrow) float[static_cast<std::size_t>(x8) * 8]);
    if (!canvas || (scaledBytes && !scaled) || !band) {
        return false;
    }
    // A full strip of a surface that stores packed rows, whole blocks wide,
    // needs no padding: it is used in place instead of being copied.
    std::size_t sourceStride = 0;
    const std::uint8_t* sourceRows = source.packedRgbRows(sourceStride);
    const bool inPlace = sourceRows && width % 8 == 0 && left >= 0 && top >= 0 &&
                         left + width <= source.width() && top + height <= source.height();
    for (std::int32_t my = firstStrip; my < endStrip; ++my) {
        const std::int32_t rows = std::min(stripRows, height - my * stripRows);
        const std::uint8_t* strip = canvas.get();
        std::size_t stripStride = stride;
        if (inPlace && rows == stripRows) {
            strip = sourceRows + static_cast<std::size_t>(top + my * stripRows) * sourceStride +
                    static_cast<std::size_t>(left) * 3;
            stripStride = sourceStride;
        } else {
            for (std::int32_t y = 0; y < rows; ++y) {
                source.readRow(left, top + my * stripRows + y, width, canvas.get() + y * stride);
            }
            replicateEdges(canvas.get(), stride, width, rows, x8, stripRows);
        }
        const std::uint8_t* plane = nullptr;
        std::size_t planeStride = stride;
        for (const auto& p : plans) {
            const std::int32_t first = my * p.V;
            const std::int32_t last = std::min(first + p.V, p.blocksHigh);
            // Components sharing a plane have the same V and block rows, so a
            // skipped component never leaves a stale plane for the next one.
            if (first >= last) {
                continue;
            }
            if (!p.sharesPrevious) {
                if (!p.scaled) {
                    plane = strip;
                    planeStride = stripStride;
                } else {
                    // vmax / V is whole (see stripsAreExact); only the last
                    // strip of whole cells may end in a part cell.
                    const std::int32_t scaledRows = ceilDiv(rows, vmax / p.V);
                    planeStride = static_cast<std::size_t>(p.fi) * 3;
                    shrinkPlane(p, strip, stripStride, width, rows, scaled.get(), planeStride, p.xi,
                                scaledRows);
                    replicateEdges(scaled.get(), planeStride, p.xi, scaledRows, p.fi, 8 * p.V);
                    plane = scaled.get();
                }
            }
            transformBlockRows(p, plane, planeStride, first, last, band.get(), vector);
        }
    }
    return true;
}

// Strips touch nothing of each other's, so threads take a share of them each.
bool sampleInStrips(const DeviceContext& source, std::int32_t left, std::int32_t top,
                    std::int32_t width, std::int32_t height, std::int32_t vmax,
                    const std::vector<ComponentPlan>& plans, bool vector, int threads) {
    const std::int32_t strips = (height + 8 * vmax - 1) / (8 * vmax);
    return jpeg::inParts(threads, strips, [&](std::int32_t first, std::int32_t end) {
        return sampleStrips(source, left, top, width, height, vmax, plans, vector, first, end);
    });
}

// The block rows of a whole plane, shared between threads; every part but
// the first converts through a band of its own.
bool transformPlane(const ComponentPlan& p, const std::uint8_t* plane, std::size_t stride,
                    float* band, std::size_t bandFloats, bool vector, int threads) {
    return jpeg::inParts(threads, p.blocksHigh, [&](std::int32_t first, std::int32_t end) {
        std::unique_ptr<float[]> own(first > 0 ? new (std::nothrow) float[bandFloats] : nullptr);
        if (first > 0 && !own) {
            return false;
        }
        transformBlockRows(p, plane + static_cast<std::size_t>(first) * 8 * stride, stride, first,
                           end, first > 0 ? own.get() : band, vector);
        return true;
    });
}

// Copies the whole source rectangle and scales whole planes: for sizes whose
// scaled rows straddle strips.
bool sampleWhole(const DeviceContext& source, std::int32_t left, std::int32_t top,
                 std::int32_t width, std::int32_t height, const std::vector<ComponentPlan>& plans,
                 bool vector, int threads) {
    const std::int32_t x8 = roundUp8(width);
    const std::int32_t y8 = roundUp8(height);
    const std::size_t stride = static_cast<std::size_t>(x8) * 3;
    // The canvas holds the source rectangle; scaled planes go to `scaled`.
    // Neither is cleared: every byte that is read is written first.
    std::size_t scaledBytes = 0;
    for (const auto& p : plans) {
        if (p.scaled) {
            scaledBytes = std::max(scaledBytes, static_cast<std::size_t>(p.fi) * p.ni * 3);
        }
    }
    std::unique_ptr<std::uint8_t[]> canvas(new (std::nothrow) std::uint8_t[stride * y8]);
    std::unique_ptr<std::uint8_t[]> scaled(
        scaledBytes ? new (std::nothrow) std::uint8_t[scaledBytes] : nullptr);
    std::unique_ptr<float[]> band(new (std::nothrow) float[static_cast<std::size_t>(x8) * 8]);
    if (!canvas || (scaledBytes && !scaled) || !band) {
        return false;
    }
    jpeg::inParts(threads, height, [&](std::int32_t first, std::int32_t end) {
        for (std::int32_t y = first; y < end; ++y) {
            source.readRow(left, top + y, width, canvas.get() + y * stride);
        }
        return true;
    });
    const std::uint8_t* plane = nullptr;
    std::size_t planeStride = stride;
    for (const auto& p : plans) {
        if (!p.sharesPrevious) {
            if (!p.scaled) {
                // Padding the canvas leaves the picture itself untouched for later scaling.
                replicateEdges(canvas.get(), stride, width, height, p.fi, p.ni);
                plane = canvas.get();
                planeStride = stride;
            } else {
                planeStride = static_cast<std::size_t>(p.fi) * 3;
                shrinkPlane(p, canvas.get(), stride, width, height, scaled.get(), planeStride, p.xi,
                            p.yi);
                replicateEdges(scaled.get(), planeStride, p.xi, p.yi, p.fi, p.ni);
                plane = scaled.get();
            }
        }
        if (!transformPlane(p, plane, planeStride, band.get(), static_cast<std::size_t>(x8) * 8,
                            vector, threads)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::int32_t cJpeg::SampleHDC(const DeviceContext& dc, std::int32_t width, std::int32_t height,
                              std::int32_t left, std::int32_t top) {
    precision_ = 8;
    height_ = height;
    width_ = width;
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        return 1;
    }
    std::vector<ComponentPlan> plans(components_.size());
    try {
        for (std::size_t i = 0; i < components_.size(); ++i) {
            JpegComponent& c = components_[i];
            ComponentPlan& p = plans[i];
            c.Ci = static_cast<std::int32_t>(i) + 1;
            p.xi = ceilDiv(static_cast<std::int64_t>(width) * c.H, hmax_);
            p.yi = ceilDiv(static_cast<std::int64_t>(height) * c.V, vmax_);
            p.fi = roundUp8(p.xi);
            p.ni = roundUp8(p.yi);
            p.V = c.V;
            if (hmax_ % c.H == 0 && vmax_ % c.V == 0) {
                p.cellW = hmax_ / c.H;
                p.cellH = vmax_ / c.V;
            }
            p.scaled = p.xi != width || p.yi != height;
            p.sharesPrevious = i > 0 && p.xi == plans[i - 1].xi && p.yi == plans[i - 1].yi;
            p.weights = &kWeights[components_.size() == 1 ? 0 : i];
            p.multipliers = quant_[c.Tq].multipliers.data();
            c.blocksWide = p.fi / 8;
            c.blocksHigh = p.ni / 8;
            // Sampling writes every value: nothing is cleared first.
            c.coefficients.clear();
            c.coefficients.resize(static_cast<std::size_t>(c.blocksWide) * c.blocksHigh * 64);
            p.coefficients = c.coefficients.data();
            p.blocksWide = c.blocksWide;
            p.blocksHigh = c.blocksHigh;
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    const int threads = jpeg::threadsFor(threads_, static_cast<std::int64_t>(width) * height);
    const bool sampled =
        stripsAreExact(plans, height, vmax_)
            ? sampleInStrips(dc, left, top, width, height, vmax_, plans, vector_, threads)
            : sampleWhole(dc, left, top, width, height, plans, vector_, threads);
    return sampled ? 0 : 1;
}

}  // namespace corwin::media
