/*
 * Reads binary PPM (P6) and PGM (P5) files. readPnmHeader parses the text header and checks that
 * enough sample bytes follow it. PnmPicture::open maps a regular file read-only, or reads anything
 * that cannot be mapped into a buffer, and gives the bytes and header to a PnmPicture that then
 * owns the mapping or buffer. readRow turns a span of one row into 8-bit RGB, rescaling through a
 * 256-entry table when maxval is below 255. packedRgbRows hands out the samples in place when they
 * are already 8-bit RGB; writing is refused.
 */
#include "media/image/pnm_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace corwin::media {

namespace {

// The six C-locale whitespace bytes; every other byte, NUL included, belongs to a field.
bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the header's fields: blanks and comments (from # to the end of the
// line) are skipped before each field.
class HeaderFields {
  public:
    HeaderFields(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // Returns the next field, or an empty string at the end of the data. A '#' inside a field does
    // not start a comment. For example, "P6\n# note\n640 480\n255\n" yields P6, 640, 480 and 255.
    std::string next() {
        for (;;) {
            while (pos_ < size_ && isBlank(bytes_[pos_])) {
                ++pos_;
            }
            if (pos_ < size_ && bytes_[pos_] == '#') {
                while (pos_ < size_ && bytes_[pos_] != '\n') {
                    ++pos_;
                }
                continue;
            }
            break;
        }
        const std::size_t start = pos_;
        // A field is cut at 32 bytes, and the rest of an overlong field is left for the next call.
        while (pos_ < size_ && !isBlank(bytes_[pos_]) && pos_ - start < 32) {
            ++pos_;
        }
        return std::string(reinterpret_cast<const char*>(bytes_) + start, pos_ - start);
    }
    // A field of decimal digits, or -1.
    std::int64_t number() {
        const std::string text = next();
        // Nine digits at most keeps stoll far from overflow. Signs, empty fields and longer fields
        // give -1: "0640" gives 640, "+5" gives -1.
        if (text.empty() || text.size() > 9 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return -1;
        }
        return std::stoll(text);
    }
    std::size_t position() const { return pos_; }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A header whose only meaningful member is error; callers test error.empty().
PnmHeader refused(std::string why) {
    PnmHeader h;
    h.error = std::move(why);
    return h;
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // Only a valid descriptor is closed, so a failed open, which gives -1, is left alone.
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A read-only mapping of a whole file, unmapped unless released.
class FileMapping {
  public:
    // mmap refuses a length of zero, so a zero size or a failed mapping leaves address_ null, and
    // open falls back to reading.
    FileMapping(int fd, std::size_t size) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            address_ = p;
            size_ = size;
        }
    }
    ~FileMapping() {
        if (address_) {
            ::munmap(address_, size_);
        }
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(address_); }
    std::size_t size() const { return size_; }
    // Ownership of the mapping passes to the caller, and this destructor then unmaps nothing.
    void* release() { return std::exchange(address_, nullptr); }

  private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// Reads what a descriptor gives until its end (pipes and other unmappable files).
bool readAll(int fd, std::vector<std::uint8_t>& out) {
    std::size_t used = 0;
    // Starts at 64 KiB and doubles whenever full. A 200 KiB pipe grows the buffer to 128 and then
    // 256 KiB before it is cut back to the 200 KiB read.
    out.resize(1 << 16);
    for (;;) {
        if (used == out.size()) {
            out.resize(out.size() * 2);
        }
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        // An interrupted read is retried. Any other failure leaves errno set for the caller's
        // message.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return true;
}

}  // namespace

PnmHeader readPnmHeader(const std::uint8_t* bytes, std::size_t size) {
    HeaderFields fields(bytes, size);
    PnmHeader h;
    const std::string magic = fields.next();
    // Only the binary variants are read; text PGM/PPM (P2, P3) and any other first field are
    // refused.
    if (magic != "P6" && magic != "P5") {
        return refused("not a binary PPM (P6) or PGM (P5) file");
    }
    h.colour = magic == "P6";
    const std::string largest = std::to_string(kPnmLargestSide);
    const std::int64_t width = fields.number();
    if (width < 1 || width > kPnmLargestSide) {
        return refused("the width must be a whole number from 1 to " + largest);
    }
    const std::int64_t height = fields.number();
    if (height < 1 || height > kPnmLargestSide) {
        return refused("the height must be a whole number from 1 to " + largest);
    }
    const std::int64_t maxval = fields.number();
    // 65535 is the largest maxval PNM allows. Values from 256 up are valid PNM but get their own
    // refusal below.
    if (maxval < 1 || maxval > 65535) {
        return refused("the maximum sample value must be a whole number from 1 to 255");
    }
    if (maxval > 255) {
        return refused("samples of more than 8 bits (maximum value " + std::to_string(maxval) +
                       ") are not supported");
    }
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);
    h.maxval = static_cast<std::int32_t>(maxval);
    // One blank ends the header; the samples follow it.
    h.samplesAt = fields.position() + 1;
    // For example, a 640×480 P6 needs 640·480·3 = 921 600 bytes, and a P5 of that size needs 307
    // 200.
    const std::size_t needed =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (h.colour ? 3 : 1);
    // Trailing bytes beyond the samples are allowed; a header that ends at the end of the data
    // leaves zero present.
    const std::size_t present = size > h.samplesAt ? size - h.samplesAt : 0;
    if (present < needed) {
        return refused("the pixel data is cut short: " + std::to_string(present) + " of " +
                       std::to_string(needed) + " bytes");
    }
    return h;
}

PnmPicture::Opened PnmPicture::open(const std::string& path) {
    Opened result;
    // O_CLOEXEC keeps the descriptor out of any process the client starts.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.error = errnoText("cannot open " + path);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errnoText("cannot read " + path);
        return result;
    }
    // Opening a folder read-only succeeds, so it is told apart by its mode.
    if (S_ISDIR(info.st_mode)) {
        result.error = path + " is a folder";
        return result;
    }
    // Pages are mapped as they are first read, which the encoder's threads
    // share, rather than all at once up front. Files that cannot be mapped
    // (pipes, for one) are read into a buffer.
    FileMapping mapping(fd.get(), S_ISREG(info.st_mode) && info.st_size > 0
                                      ? static_cast<std::size_t>(info.st_size)
                                      : 0);
    std::vector<std::uint8_t> buffer;
    // Non-regular and empty files get size 0 and so no mapping, and are read instead. An empty
    // file then fails in readPnmHeader with an empty magic field.
    if (!mapping.bytes() && !readAll(fd.get(), buffer)) {
        result.error = errnoText("cannot read " + path);
        return result;
    }
    const std::uint8_t* bytes = mapping.bytes() ? mapping.bytes() : buffer.data();
    const std::size_t size = mapping.bytes() ? mapping.size() : buffer.size();
    PnmHeader header = readPnmHeader(bytes, size);
    if (!header.error.empty()) {
        result.error = path + ": " + header.error;
        return result;
    }
    // Gets the mapped length, which is zero when the file was read, and the moved buffer, so the
    // bytes stay owned by the picture.
    result.picture.reset(
        new PnmPicture(std::move(header), bytes, mapping.size(), std::move(buffer)));
    mapping.release();  // the picture unmaps it now
    return result;
}

// mapping_ is set only when the bytes came from mmap, so the destructor unmaps exactly that
// region, with mapped_ as its length.
PnmPicture::PnmPicture(PnmHeader header, const std::uint8_t* bytes, std::size_t mapped,
                       std::vector<std::uint8_t> buffer)
    : header_(std::move(header)),
      samples_(nullptr),
      rowBytes_(static_cast<std::size_t>(header_.width) * (header_.colour ? 3 : 1)),
      mapping_(mapped ? const_cast<std::uint8_t*>(bytes) : nullptr),
      mapped_(mapped),
      buffer_(std::move(buffer)) {
    // A moved vector keeps its storage, but take the address afresh anyway.
    samples_ = (mapping_ ? bytes : buffer_.data()) + header_.samplesAt;
    const unsigned maxval = static_cast<unsigned>(header_.maxval);
    // Rescales every possible sample to 0–255 with rounding. For maxval 15, sample 7 gives (1785 +
    // 7) / 15 = 119, and samples above maxval are clamped to 255.
    for (unsigned v = 0; v < 256; ++v) {
        levels_[v] = static_cast<std::uint8_t>(
            maxval == 255 ? v : std::min(255u, (v * 255u + maxval / 2) / maxval));
    }
}

PnmPicture::~PnmPicture() {
    if (mapping_) {
        ::munmap(mapping_, mapped_);
    }
}

void PnmPicture::readRow(std::int32_t x, std::int32_t y, std::int32_t count,
                         std::uint8_t* rgb) const {
    // The span of the requested pixels that lies inside the picture, half-open as last − first
    // shows; an empty span leaves nothing to copy.
    const RowSpan span = blackenOutside(x, y, count, header_.width, header_.height, rgb);
    if (span.empty()) {
        return;
    }
    const std::int32_t first = span.first;
    // The caller's buffer starts at pixel x. With x = −2 and first = 0, output starts at byte 6.
    std::uint8_t* out = rgb + static_cast<std::size_t>(first - x) * 3;
    const std::size_t n = static_cast<std::size_t>(span.last - first);
    const std::uint8_t* in = samples_ + static_cast<std::size_t>(y) * rowBytes_;
    if (header_.colour) {
        in += static_cast<std::size_t>(first) * 3;
        // Full-range colour samples already have the output layout and are copied unchanged.
        if (header_.maxval == 255) {
            std::memcpy(out, in, n * 3);
            return;
        }
        for (std::size_t i = 0; i < n * 3; ++i) {
            out[i] = levels_[in[i]];
        }
        return;
    }
    in += first;
    // Grey samples are scaled and repeated into R, G and B.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = levels_[in[i]];
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
}

// Only 8-bit full-range P6 samples are handed out in place, with stride = width·3. Otherwise it
// returns null and leaves stride untouched.
const std::uint8_t* PnmPicture::packedRgbRows(std::size_t& stride) const {
    if (!header_.colour || header_.maxval != 255) {
        return nullptr;
    }
    stride = rowBytes_;
    return samples_;
}

// Always fails: a PNM picture is read-only.
bool PnmPicture::writeRow(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*) {
    return false;
}

}  // namespace corwin::media
