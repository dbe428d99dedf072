#include "imaging/image/pnm_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace corwin::media {

namespace {

bool isBlank(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the header's fields: blanks and comments (from # to the end of the
// line) are skipped before each field.
class HeaderFields {
  public:
    HeaderFields(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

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
        while (pos_ < size_ && !isBlank(bytes_[pos_]) && pos_ - start < 32) {
            ++pos_;
        }
        return std::string(reinterpret_cast<const char*>(bytes_) + start, pos_ - start);
    }
    // A field of decimal digits, or -1.
    std::int64_t number() {
        const std::string text = next();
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
    void* release() { return std::exchange(address_, nullptr); }

  private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// The sample bytes a header calls for.
std::uint64_t samplesNeeded(const PnmHeader& h) {
    return static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height) *
           (h.colour ? 3u : 1u);
}

// Reads up to `size` bytes from the start of the file, going on after short
// reads and interrupted calls: the bytes read (fewer at its end), or -1.
std::int64_t readFromStart(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// The header of a file `fileSize` bytes long, of which `bytes` holds the
// first `size` (all of them, or at least kPnmLongestHeader).
PnmHeader parseHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize) {
    const std::size_t available = std::min(size, kPnmLongestHeader);
    HeaderFields fields(bytes, available);
    // A field that runs into the end of the bytes looked at, with more of
    // the file after them, belongs to a header too long to read: that is the
    // fault then, whatever the cut field looks like.
    const auto cutOff = [&] { return fields.position() >= available && fileSize > available; };
    const std::string tooLong =
        "el encabezado pasa de " + std::to_string(kPnmLongestHeader) + " bytes";
    const auto fault = [&](std::string why) {
        return refused(cutOff() ? tooLong : std::move(why));
    };
    PnmHeader h;
    const std::string magic = fields.next();
    if (magic != "P6" && magic != "P5") {
        return fault("no es un archivo PPM (P6) ni PGM (P5) binario");
    }
    h.colour = magic == "P6";
    const std::string largest = std::to_string(kPnmLargestSide);
    const std::int64_t width = fields.number();
    if (width < 1 || width > kPnmLargestSide) {
        return fault("el ancho debe ser un número entero de 1 a " + largest);
    }
    const std::int64_t height = fields.number();
    if (height < 1 || height > kPnmLargestSide) {
        return fault("el alto debe ser un número entero de 1 a " + largest);
    }
    const std::int64_t maxval = fields.number();
    if (maxval < 1 || maxval > 65535) {
        return fault("el valor máximo de las muestras debe ser un número entero de 1 a 255");
    }
    if (maxval > 255) {
        return fault("no se admiten muestras de más de 8 bits (valor máximo " +
                     std::to_string(maxval) + ")");
    }
    h.width = static_cast<std::int32_t>(width);
    h.height = static_cast<std::int32_t>(height);
    h.maxval = static_cast<std::int32_t>(maxval);
    // One blank ends the header; the samples follow it.
    if (cutOff()) {
        return refused(tooLong);
    }
    h.samplesAt = fields.position() + 1;
    const std::uint64_t needed = samplesNeeded(h);
    const std::uint64_t present = fileSize > h.samplesAt ? fileSize - h.samplesAt : 0;
    if (present < needed) {
        return refused("faltan datos de los píxeles: hay " + std::to_string(present) + " de " +
                       std::to_string(needed) + " bytes");
    }
    return h;
}

}  // namespace

PnmHeader readPnmHeader(const std::uint8_t* bytes, std::size_t size) {
    return parseHeader(bytes, size, size);
}

PnmPicture::Opened PnmPicture::open(const std::string& path) {
    Opened result;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer: it is
    // opened at once and refused below, like every file that is not regular.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        result.error = errnoText("no se puede abrir " + path);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errnoText("no se puede leer " + path);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = path + " es una carpeta";
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        // A pipe, a FIFO or a device has no size to check a header against,
        // and /dev/zero never ends.
        result.error = path + " no es un archivo común";
        return result;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kPnmLongestHeader)));
    const std::int64_t headRead = readFromStart(fd.get(), head.data(), head.size());
    if (headRead < 0) {
        result.error = errnoText("no se puede leer " + path);
        return result;
    }
    // A file that shrank since fstat ends where the read did.
    const std::size_t headSize = static_cast<std::size_t>(headRead);
    PnmHeader header =
        parseHeader(head.data(), headSize, headSize < head.size() ? headSize : fileSize);
    if (!header.error.empty()) {
        result.error = path + ": " + header.error;
        return result;
    }
    // Only the header and the samples it calls for; whatever follows them is
    // never read. Pages are mapped as they are first read, which the
    // encoder's threads share, rather than all at once up front.
    const std::size_t length = header.samplesAt + static_cast<std::size_t>(samplesNeeded(header));
    FileMapping mapping(fd.get(), length);
    std::vector<std::uint8_t> buffer;
    if (!mapping.bytes()) {
        // Where the file cannot be mapped, a copy of those bytes.
        try {
            buffer.resize(length);
        } catch (const std::bad_alloc&) {
            result.error = path + ": no hay memoria suficiente para la imagen (" +
                           std::to_string(length) + " bytes)";
            return result;
        }
        const std::int64_t copied = readFromStart(fd.get(), buffer.data(), length);
        if (copied < 0) {
            result.error = errnoText("no se puede leer " + path);
            return result;
        }
        if (static_cast<std::size_t>(copied) < length) {
            result.error = path + ": el archivo se acortó mientras se leía";
            return result;
        }
    }
    const std::uint8_t* bytes = mapping.bytes() ? mapping.bytes() : buffer.data();
    result.picture.reset(
        new PnmPicture(std::move(header), bytes, mapping.size(), std::move(buffer)));
    mapping.release();  // the picture unmaps it now
    return result;
}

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
    const RowSpan span = blackenOutside(x, y, count, header_.width, header_.height, rgb);
    if (span.empty()) {
        return;
    }
    const std::int32_t first = span.first;
    std::uint8_t* out = rgb + static_cast<std::size_t>(first - x) * 3;
    const std::size_t n = static_cast<std::size_t>(span.last - first);
    const std::uint8_t* in = samples_ + static_cast<std::size_t>(y) * rowBytes_;
    if (header_.colour) {
        in += static_cast<std::size_t>(first) * 3;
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
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = levels_[in[i]];
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
}

const std::uint8_t* PnmPicture::packedRgbRows(std::size_t& stride) const {
    if (!header_.colour || header_.maxval != 255) {
        return nullptr;
    }
    stride = rowBytes_;
    return samples_;
}

bool PnmPicture::writeRow(std::int32_t, std::int32_t, std::int32_t, const std::uint8_t*) {
    return false;
}

}  // namespace corwin::media
