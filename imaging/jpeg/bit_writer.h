#pragma once
// The file being assembled and the entropy coder's bit writer. The buffer
// grows when an estimate falls short and is never written past its end.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corwin::media::jpeg {

class ByteBuffer {
  public:
    explicit ByteBuffer(std::size_t size = 0) : bytes_(size) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    // Room for n more bytes past the write position.
    void reserve(std::size_t n) {
        if (bytes_.size() - pos_ < n) {
            grow(n);
        }
    }
    void put(std::uint8_t b) {
        reserve(1);
        bytes_[pos_++] = b;
    }
    void put16(unsigned v) {
        reserve(2);
        bytes_[pos_++] = static_cast<std::uint8_t>(v >> 8);
        bytes_[pos_++] = static_cast<std::uint8_t>(v);
    }
    // Unchecked; callers reserve first.
    void putUnchecked(std::uint8_t b) { bytes_[pos_++] = b; }
    void patch16(std::size_t at, unsigned v) {
        bytes_[at] = static_cast<std::uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(v);
    }
    // The bytes written, the buffer shrunk to them.
    std::vector<std::uint8_t> take() {
        bytes_.resize(pos_);
        pos_ = 0;
        return std::move(bytes_);
    }
    const std::uint8_t* data() const { return bytes_.data(); }

  private:
    void grow(std::size_t n) {
        std::size_t size = bytes_.size() < 64 ? 64 : bytes_.size();
        while (size - pos_ < n) {
            size *= 2;
        }
        bytes_.resize(size);
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Bits go out most significant first; a finished FF byte is followed by 00;
// the last part byte of a scan is filled with one bits.
class BitWriter {
  public:
    explicit BitWriter(ByteBuffer& out) : out_(out) {}

    // The low `count` bits of value (count 1-27).
    void put(std::uint32_t value, int count) {
        acc_ = (acc_ << count) | value;
        pending_ += count;
        if (pending_ >= 32) {
            pending_ -= 32;
            emit32(static_cast<std::uint32_t>(acc_ >> pending_));
        }
    }
    // The bits of value selected by the masks m, m/2, ..., 1.
    void PutBits(std::uint32_t mask, std::uint32_t value) {
        int count = 0;
        while ((1u << count) <= mask && count < 32) {
            ++count;
        }
        if (count > 0) {
            put(value & (count == 32 ? ~0u : ((1u << count) - 1)), count);
        }
    }
    // Writes out the part byte (filled with ones) and starts afresh.
    void flush() {
        const int fill = (8 - pending_ % 8) % 8;
        if (fill) {
            put((1u << fill) - 1, fill);
        }
        while (pending_ >= 8) {
            pending_ -= 8;
            emitByte(static_cast<std::uint8_t>(acc_ >> pending_));
        }
        acc_ = 0;
        pending_ = 0;
    }

  private:
    void emitByte(std::uint8_t b) {
        out_.reserve(2);
        out_.putUnchecked(b);
        if (b == 0xFF) {
            out_.putUnchecked(0);
        }
    }
    void emit32(std::uint32_t word) {
        out_.reserve(8);
        // Only a word holding an FF byte needs the byte-by-byte path.
        const std::uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            out_.putUnchecked(static_cast<std::uint8_t>(word >> 24));
            out_.putUnchecked(static_cast<std::uint8_t>(word >> 16));
            out_.putUnchecked(static_cast<std::uint8_t>(word >> 8));
            out_.putUnchecked(static_cast<std::uint8_t>(word));
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto b = static_cast<std::uint8_t>(word >> shift);
            out_.putUnchecked(b);
            if (b == 0xFF) {
                out_.putUnchecked(0);
            }
        }
    }

    ByteBuffer& out_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;
};

}  // namespace corwin::media::jpeg
