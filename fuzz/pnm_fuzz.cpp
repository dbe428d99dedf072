// The PPM/PGM reader on any file: a file is refused with a reason, or every
// sample the header promises lies inside it and every row reads, edges
// beyond the picture as black.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "imaging/image/pnm_file.h"
#include "scratch_folder.h"

namespace {

using corwin::media::PnmHeader;
using corwin::media::PnmPicture;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "pnm: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The header is parsed straight from the bytes, apart from the file reader, so the two can be
    // checked against each other below.
    const PnmHeader header = corwin::media::readPnmHeader(data, size);
    if (header.error.empty()) {
        if (header.width < 1 || header.height < 1 || header.width > corwin::media::kPnmLargestSide ||
            header.height > corwin::media::kPnmLargestSide || header.maxval < 1 ||
            header.maxval > 255)
            broken("header accepted out of range");
        // One byte per sample: a 4-wide colour picture needs 12 bytes a row, a grey one 4.
        const std::size_t rowBytes =
            static_cast<std::size_t>(header.width) * (header.colour ? 3 : 1);
        // Testing samplesAt first keeps size - samplesAt from wrapping; then, for example, 10x10
        // grey samples starting at offset 15 need a size of at least 115.
        if (header.samplesAt > size ||
            rowBytes * static_cast<std::size_t>(header.height) > size - header.samplesAt)
            broken("header accepted without all its samples");
    }

    // PnmPicture opens a path, so the input goes to a scratch file; the inner scope closes the
    // stream so every byte is written before the open.
    const auto path = corwin::fuzz::scratchFolder() / "picture.pnm";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const PnmPicture::Opened opened = PnmPicture::open(path.string());
    // Both readers must agree: a file one refuses the other refuses too, and a refusal always
    // carries a reason.
    if (!opened.picture) {
        if (header.error.empty()) broken("file refused whose header was accepted");
        if (opened.error.empty()) broken("file refused without a reason");
        return 0;
    }
    if (!header.error.empty()) broken("file opened whose header was refused");
    const PnmPicture& picture = *opened.picture;
    const std::int32_t w = picture.width();
    // Filled with 0xAA so that a margin byte readRow leaves unwritten shows as nonzero rather than
    // passing for black.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w + 2) * 3, 0xAA);
    // y runs from -1 to height, one row above and one below the picture, where every byte must be
    // black.
    for (std::int32_t y = -1; y <= picture.height(); ++y) {
        // One pixel of margin on each side.
        picture.readRow(-1, y, w + 2, row.data());
        const bool outside = y < 0 || y == picture.height();
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The first and last 3 bytes are the margin pixels at x = -1 and x = w, the buffer
            // holding 3 bytes per pixel.
            const bool edge = outside || i < 3 || i >= row.size() - 3;
            if (edge && row[i] != 0) broken("pixels beyond the picture are not black");
        }
    }
    std::size_t stride = 0;
    if (const std::uint8_t* rows = picture.packedRgbRows(stride)) {
        if (stride < static_cast<std::size_t>(w) * 3) broken("packed rows narrower than the picture");
        // Reading the last byte of the last row lets a sanitizer catch packed rows shorter than
        // height times stride; volatile keeps the read from being dropped.
        volatile std::uint8_t last = rows[stride * static_cast<std::size_t>(picture.height() - 1) +
                                          static_cast<std::size_t>(w) * 3 - 1];
        (void)last;
    }
    return 0;
}
