/*
 * Implements the base surface defaults, row clipping, the RGB buffer surface and the transfer
 * functions. Every transfer works only through readRow and writeRow on packed red, green, blue
 * bytes. It reads the whole source rectangle into a buffer and reshapes it by plain copy, area
 * average, nearest pixel or parallelogram mapping. It then writes destination rows, reading them
 * back first when the raster operation or the parallelogram needs the old pixels. Since the source
 * is read in full before the first write, one surface can be both source and destination.
 */
#include "imaging/image/device_context.h"

#include <algorithm>
#include <cstring>

namespace corwin::media {

int DeviceContext::getColorTable(int, int, RgbQuad*) const {
    return 0;
}

int DeviceContext::setColorTable(int, int, const RgbQuad*) {
    return 0;
}

const std::uint8_t* DeviceContext::packedRgbRows(std::size_t&) const {
    return nullptr;
}

// Accepts modes 1 to 4, the last being Halftone. Any other value leaves the mode unchanged and
// returns 0.
int DeviceContext::setStretchMode(int mode) {
    if (mode < 1 || mode > stretch::Halftone) {
        return 0;
    }
    const int previous = stretchMode_;
    stretchMode_ = mode;
    return previous;
}

// With x = -2 and count 5 on a width of 10 the span is [0, 3). A span wholly left, wholly right or
// on a row outside the surface is empty.
RowSpan clipRowSpan(std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t width,
                    std::int32_t height) {
    if (count <= 0 || y < 0 || y >= height || x >= width || x + count <= 0) {
        return {};
    }
    return {std::max(x, 0), std::min(x + count, width)};
}

// With x = -2, count 5 and width 2 the span is [0, 2). The first two pixels and the last one are
// zeroed, and only the middle two remain for the reader to copy.
RowSpan blackenOutside(std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t width,
                       std::int32_t height, std::uint8_t* rgb) {
    if (count <= 0) {
        return {};
    }
    const RowSpan span = clipRowSpan(x, y, count, width, height);
    if (span.empty()) {
        std::memset(rgb, 0, static_cast<std::size_t>(count) * 3);
        return span;
    }
    if (span.first > x) {
        std::memset(rgb, 0, static_cast<std::size_t>(span.first - x) * 3);
    }
    if (span.last < x + count) {
        std::memset(rgb + static_cast<std::size_t>(span.last - x) * 3, 0,
                    static_cast<std::size_t>(x + count - span.last) * 3);
    }
    return span;
}

// A stride of 0 means tightly packed rows of width * 3 bytes.
PixelSourceContext::PixelSourceContext(const std::uint8_t* rgb, std::int32_t width,
                                       std::int32_t height, std::size_t stride)
    : pixels_(rgb),
      writable_(nullptr),
      width_(width),
      height_(height),
      stride_(stride ? stride : static_cast<std::size_t>(width) * 3) {}

// Only this constructor makes the surface writable. The const one leaves writable_ null, so
// writeRow returns false.
PixelSourceContext::PixelSourceContext(std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                                       std::size_t stride)
    : PixelSourceContext(static_cast<const std::uint8_t*>(rgb), width, height, stride) {
    writable_ = rgb;
}

void PixelSourceContext::readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                                 std::uint8_t* rgb) const {
    const RowSpan span = blackenOutside(x, y, count, width_, height_, rgb);
    if (span.empty()) {
        return;
    }
    // The copy starts at span.first - x in the caller's buffer, which skips the pixels blackened
    // left of the surface.
    std::memcpy(
        rgb + static_cast<std::size_t>(span.first - x) * 3,
        pixels_ + static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(span.first) * 3,
        static_cast<std::size_t>(span.last - span.first) * 3);
}

const std::uint8_t* PixelSourceContext::packedRgbRows(std::size_t& stride) const {
    stride = stride_;
    return pixels_;
}

bool PixelSourceContext::writeRow(std::int32_t x, std::int32_t y, std::int32_t count,
                                  const std::uint8_t* rgb) {
    if (!writable_) {
        return false;
    }
    // A span that misses the surface still returns true, because clipping everything away is not a
    // refusal.
    const RowSpan span = clipRowSpan(x, y, count, width_, height_);
    if (!span.empty()) {
        std::memcpy(writable_ + static_cast<std::size_t>(y) * stride_ +
                        static_cast<std::size_t>(span.first) * 3,
                    rgb + static_cast<std::size_t>(span.first - x) * 3,
                    static_cast<std::size_t>(span.last - span.first) * 3);
    }
    return true;
}

namespace {

// Reads a w x h rectangle into a packed RGB buffer.
std::vector<std::uint8_t> readRect(const DeviceContext& src, std::int32_t left, std::int32_t top,
                                   std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> rect(static_cast<std::size_t>(w) * h * 3);
    for (std::int32_t y = 0; y < h; ++y) {
        src.readRow(left, top + y, w, rect.data() + static_cast<std::size_t>(y) * w * 3);
    }
    return rect;
}

// One byte of a ternary raster operation; the brush is the default white one.
std::uint8_t combine(std::uint8_t table, std::uint8_t s, std::uint8_t d) {
    // Each set bit of table selects one combination of brush, source and destination bits, where
    // index = 4 * brush + 2 * source + destination. The result ORs those minterms bit by bit. With
    // the brush all ones, SrcCopy's 0xCC gives s, and SrcInvert's 0x66 sets bits 1, 2, 5 and 6,
    // which yields s XOR d.
    const unsigned p = 0xFF;
    unsigned result = 0;
    for (unsigned index = 0; index < 8; ++index) {
        if (table & (1u << index)) {
            const unsigned pm = (index & 4) ? p : ~p;
            const unsigned sm = (index & 2) ? s : ~unsigned{s};
            const unsigned dm = (index & 1) ? d : ~unsigned{d};
            result |= pm & sm & dm;
        }
    }
    return static_cast<std::uint8_t>(result);
}

// Writes a packed RGB rectangle, combined with what is there by the operation.
bool writeRect(DeviceContext& dst, std::int32_t left, std::int32_t top, std::int32_t w,
               std::int32_t h, const std::vector<std::uint8_t>& rect, std::uint32_t rasterOp) {
    // The table is bits 16 to 23 of the operation code. 0xCC is a plain copy, so reading the
    // destination is skipped.
    const auto table = static_cast<std::uint8_t>(rasterOp >> 16);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* s = rect.data() + static_cast<std::size_t>(y) * w * 3;
        const std::uint8_t* out = s;
        if (table != 0xCC) {
            dst.readRow(left, top + y, w, row.data());
            for (std::size_t i = 0; i < row.size(); ++i) {
                row[i] = combine(table, s[i], row[i]);
            }
            out = row.data();
        }
        // Stops at the first row the destination refuses, leaving the earlier rows drawn.
        if (!dst.writeRow(left, top + y, w, out)) {
            return false;
        }
    }
    return true;
}

// The source pixels covered by each destination pixel along one axis, with
// their integer weights (the overlap in units where a source pixel spans
// `dstLen` and a destination pixel spans `srcLen`).
struct Coverage {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> count;
    std::vector<std::uint32_t> weights;
    std::vector<std::size_t> offset;
};

// For srcLen 3 and dstLen 2 the destination spans are [0, 3) and [3, 6), against source pixels 2
// units wide. Destination 0 takes sources 0 and 1 with weights 2 and 1, and destination 1 takes
// sources 1 and 2 with weights 1 and 2. Each set of weights adds up to srcLen. offset marks where
// each destination pixel's weights start in the flat list.
Coverage coverage(std::int32_t srcLen, std::int32_t dstLen) {
    Coverage c;
    for (std::int64_t d = 0; d < dstLen; ++d) {
        const std::int64_t lo = d * srcLen;
        const std::int64_t hi = (d + 1) * srcLen;
        const auto first = static_cast<std::int32_t>(lo / dstLen);
        const auto last = static_cast<std::int32_t>((hi - 1) / dstLen);
        c.first.push_back(first);
        c.count.push_back(last - first + 1);
        c.offset.push_back(c.weights.size());
        for (std::int64_t s = first; s <= last; ++s) {
            const std::int64_t w = std::min((s + 1) * dstLen, hi) - std::max(s * dstLen, lo);
            c.weights.push_back(static_cast<std::uint32_t>(w));
        }
    }
    return c;
}

}  // namespace

// Does nothing when any size is zero or negative. Rows are first summed horizontally with the x
// weights, and those sums are then combined vertically with the y weights. Each output is
// therefore weighted by srcW * srcH in total and is divided by that with rounding.
void resampleRgb(const std::uint8_t* src, std::size_t srcStride, std::int32_t srcW,
                 std::int32_t srcH, std::uint8_t* dst, std::size_t dstStride, std::int32_t dstW,
                 std::int32_t dstH) {
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) {
        return;
    }
    if (srcW == dstW && srcH == dstH) {
        for (std::int32_t y = 0; y < dstH; ++y) {
            std::memcpy(dst + y * dstStride, src + y * srcStride,
                        static_cast<std::size_t>(dstW) * 3);
        }
        return;
    }
    if (srcW == 2 * dstW && srcH == 2 * dstH) {
        // The common halving; the same result as the general weights give.
        for (std::int32_t y = 0; y < dstH; ++y) {
            const std::uint8_t* a = src + static_cast<std::size_t>(2 * y) * srcStride;
            const std::uint8_t* b = a + srcStride;
            std::uint8_t* out = dst + y * dstStride;
            for (std::int32_t x = 0; x < dstW; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const unsigned sum =
                        a[6 * x + ch] + a[6 * x + 3 + ch] + b[6 * x + ch] + b[6 * x + 3 + ch];
                    // Rounds the 2 x 2 average half up: 1, 2, 3 and 4 sum to 10, and (10 + 2) >> 2
                    // gives 3.
                    out[3 * x + ch] = static_cast<std::uint8_t>((sum + 2) >> 2);
                }
            }
        }
        return;
    }
    const Coverage cx = coverage(srcW, dstW);
    const Coverage cy = coverage(srcH, dstH);
    // Horizontal sums of every source row (weights add up to srcW).
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(srcH) * dstW * 3);
    for (std::int32_t y = 0; y < srcH; ++y) {
        const std::uint8_t* in = src + y * srcStride;
        std::uint32_t* out = rows.data() + static_cast<std::size_t>(y) * dstW * 3;
        for (std::int32_t x = 0; x < dstW; ++x) {
            std::uint32_t sum[3] = {0, 0, 0};
            const std::uint32_t* w = cx.weights.data() + cx.offset[x];
            for (std::int32_t k = 0; k < cx.count[x]; ++k) {
                const std::uint8_t* p = in + static_cast<std::size_t>(cx.first[x] + k) * 3;
                sum[0] += w[k] * p[0];
                sum[1] += w[k] * p[1];
                sum[2] += w[k] * p[2];
            }
            out[3 * x] = sum[0];
            out[3 * x + 1] = sum[1];
            out[3 * x + 2] = sum[2];
        }
    }
    const std::uint64_t total = static_cast<std::uint64_t>(srcW) * static_cast<std::uint64_t>(srcH);
    std::vector<std::uint64_t> acc(static_cast<std::size_t>(dstW) * 3);
    for (std::int32_t y = 0; y < dstH; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        const std::uint32_t* w = cy.weights.data() + cy.offset[y];
        for (std::int32_t k = 0; k < cy.count[y]; ++k) {
            const std::uint32_t* in =
                rows.data() + static_cast<std::size_t>(cy.first[y] + k) * dstW * 3;
            for (std::size_t i = 0; i < acc.size(); ++i) {
                acc[i] += static_cast<std::uint64_t>(w[k]) * in[i];
            }
        }
        std::uint8_t* out = dst + y * dstStride;
        for (std::size_t i = 0; i < acc.size(); ++i) {
            // Adding half of total rounds to the nearest value. The result stays within 0..255
            // because the weights of one output sum to total.
            out[i] = static_cast<std::uint8_t>((acc[i] + total / 2) / total);
        }
    }
}

bool bitBlt(DeviceContext& dst, std::int32_t dstLeft, std::int32_t dstTop, std::int32_t w,
            std::int32_t h, const DeviceContext& src, std::int32_t srcLeft, std::int32_t srcTop,
            std::uint32_t rasterOp) {
    if (w <= 0 || h <= 0) {
        return false;
    }
    return writeRect(dst, dstLeft, dstTop, w, h, readRect(src, srcLeft, srcTop, w, h), rasterOp);
}

bool stretchBlt(DeviceContext& dst, std::int32_t dstLeft, std::int32_t dstTop, std::int32_t dstW,
                std::int32_t dstH, const DeviceContext& src, std::int32_t srcLeft,
                std::int32_t srcTop, std::int32_t srcW, std::int32_t srcH, std::uint32_t rasterOp) {
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) {
        return false;
    }
    const std::vector<std::uint8_t> in = readRect(src, srcLeft, srcTop, srcW, srcH);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dstW) * dstH * 3);
    // The stretch mode is read from the destination, where setStretchMode left it.
    if (dst.stretchMode() == stretch::Halftone) {
        resampleRgb(in.data(), static_cast<std::size_t>(srcW) * 3, srcW, srcH, out.data(),
                    static_cast<std::size_t>(dstW) * 3, dstW, dstH);
    } else {
        for (std::int64_t y = 0; y < dstH; ++y) {
            // Picks the nearest pixel by centres: source row floor((2y + 1) * srcH / (2 * dstH)).
            // Shrinking 3 rows to 2 picks rows 0 and 2.
            const std::int64_t sy = ((2 * y + 1) * srcH) / (2 * dstH);
            for (std::int64_t x = 0; x < dstW; ++x) {
                const std::int64_t sx = ((2 * x + 1) * srcW) / (2 * dstW);
                std::memcpy(&out[static_cast<std::size_t>((y * dstW + x) * 3)],
                            &in[static_cast<std::size_t>((sy * srcW + sx) * 3)], 3);
            }
        }
    }
    return writeRect(dst, dstLeft, dstTop, dstW, dstH, out, rasterOp);
}

namespace {

// Rounds toward negative infinity, whereas C++ division rounds toward zero: -3 / 2 gives -2 here
// rather than -1. Points just left of or above the parallelogram therefore get u or v of -1 and
// are skipped instead of taking column or row 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

}  // namespace

// Maps backwards: for each destination pixel in the clipped bounding box it solves for the source
// position, so every pixel whose centre falls inside the parallelogram is filled. A det of 0 means
// the corners are collinear, and nothing is drawn.
bool plgBlt(DeviceContext& dst, const Point points[3], const DeviceContext& src,
            std::int32_t srcLeft, std::int32_t srcTop, std::int32_t w, std::int32_t h) {
    if (w <= 0 || h <= 0) {
        return false;
    }
    const std::int64_t ax = points[1].x - points[0].x, ay = points[1].y - points[0].y;
    const std::int64_t bx = points[2].x - points[0].x, by = points[2].y - points[0].y;
    const std::int64_t det = ax * by - ay * bx;
    if (det == 0) {
        return false;
    }
    const std::vector<std::uint8_t> in = readRect(src, srcLeft, srcTop, w, h);
    // The fourth corner, points[1] + (points[2] - points[0]), completes the parallelogram. Its
    // bounding box is clipped to the destination, and an empty box counts as success.
    const std::int64_t xs[4] = {points[0].x, points[1].x, points[2].x, points[1].x + bx};
    const std::int64_t ys[4] = {points[0].y, points[1].y, points[2].y, points[1].y + by};
    const std::int64_t x0 = std::max<std::int64_t>(0, *std::min_element(xs, xs + 4));
    const std::int64_t x1 = std::min<std::int64_t>(dst.width(), *std::max_element(xs, xs + 4));
    const std::int64_t y0 = std::max<std::int64_t>(0, *std::min_element(ys, ys + 4));
    const std::int64_t y1 = std::min<std::int64_t>(dst.height(), *std::max_element(ys, ys + 4));
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(x1 - x0) * 3);
    // Pixel centres in doubled coordinates keep the mapping exact.
    const std::int64_t det2 = 2 * det;
    for (std::int64_t y = y0; y < y1; ++y) {
        // The destination row is read first so that pixels outside the parallelogram keep what was
        // there.
        dst.readRow(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y),
                    static_cast<std::int32_t>(x1 - x0), row.data());
        const std::int64_t ry = 2 * y + 1 - 2 * points[0].y;
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::int64_t rx = 2 * x + 1 - 2 * points[0].x;
            // s = sNum / det2 and t = tNum / det2 are the relative source coordinates.
            const std::int64_t sNum = rx * by - ry * bx;
            const std::int64_t tNum = ax * ry - ay * rx;
            // Take a horizontal mirror of a 4 x 2 picture, with corners (4,0), (0,0) and (4,2), so
            // det2 is -16. Destination (0,0) has rx = -7 and ry = 1, so sNum = -14 and tNum = -4.
            // Then u = floor(-56 / -16) = 3 and v = floor(-8 / -16) = 0, so the pixel takes source
            // column 3.
            const std::int64_t u = floorDiv(sNum * w, det2);
            const std::int64_t v = floorDiv(tNum * h, det2);
            if (u < 0 || u >= w || v < 0 || v >= h) {
                continue;
            }
            std::memcpy(&row[static_cast<std::size_t>(x - x0) * 3],
                        &in[static_cast<std::size_t>((v * w + u) * 3)], 3);
        }
        if (!dst.writeRow(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y),
                          static_cast<std::int32_t>(x1 - x0), row.data())) {
            return false;
        }
    }
    return true;
}

}  // namespace corwin::media
