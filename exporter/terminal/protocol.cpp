/*
 * Turns the terminal protocol into bytes and back: little-endian integers, packet payloads with
 * their checksum, frames cut out of a TCP stream, option texts, the counters row, time stamps and
 * 40-byte attendance records. A packet goes out through encodePayload and then encodeFrame. Coming
 * in, FrameReader::feed collects stream bytes, next hands out each whole payload, and
 * decodePayload checks it and splits it. Records and the clock share one time encoding with 31-day
 * months, and clockTimeOf and clockStampOf add a real-calendar check on top of it. Bytes that
 * break the protocol raise ProtocolError, and values that cannot be encoded raise
 * std::invalid_argument.
 */
#include "exporter/terminal/protocol.h"

#include <algorithm>
#include <cstring>

namespace corwin::terminal {

// Low byte first: 0x1234 goes out as 0x34 then 0x12.
void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Four bytes, lowest first; the cast keeps only the low 8 bits of each shifted value.
void putU32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (bytes.size() < offset + 2) throw ProtocolError("datos de respuesta demasiado cortos");
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) throw ProtocolError("datos de respuesta demasiado cortos");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

std::uint16_t checksum(std::span<const std::uint8_t> payload) {
    std::uint32_t sum = 0;
    // Adds the payload as little-endian 16-bit words and skips the word at offset 2, which holds
    // the checksum itself, so the same sum serves both encoding and checking a received payload.
    for (std::size_t i = 0; i < payload.size(); i += 2) {
        const bool ownField = i == 2;
        if (ownField) continue;
        const std::uint32_t low = payload[i];
        // On an odd-length payload the last byte counts as a word whose high byte is zero.
        const std::uint32_t high = i + 1 < payload.size() ? payload[i + 1] : 0;
        sum += low | (high << 8);
    }
    // Folds the carries above 16 bits back in once and complements the low 16 bits: a sum of
    // 0x12345 becomes 0x2345 + 1 = 0x2346, giving the checksum 0xDCB9.
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

Bytes encodePayload(const Packet& packet) {
    Bytes payload;
    payload.reserve(kPacketHeaderSize + packet.data.size());
    putU16(payload, packet.code);
    // A zero stands in the checksum field until the whole payload is known.
    putU16(payload, 0);
    putU16(payload, packet.session);
    putU16(payload, packet.reply);
    payload.insert(payload.end(), packet.data.begin(), packet.data.end());
    const std::uint16_t sum = checksum(payload);
    // Stored low byte first at bytes 2 and 3, where decodePayload reads it back with getU16.
    payload[2] = static_cast<std::uint8_t>(sum & 0xFF);
    payload[3] = static_cast<std::uint8_t>(sum >> 8);
    return payload;
}

Bytes encodeFrame(const Packet& packet) {
    const Bytes payload = encodePayload(packet);
    // The frame starts with the 4 magic bytes, and putU32 then adds the payload length, which
    // makes up the 8-byte frame header.
    Bytes frame(kFrameMagic.begin(), kFrameMagic.end());
    frame.reserve(kFrameHeaderSize + payload.size());
    putU32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Packet decodePayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < kPacketHeaderSize)
        throw ProtocolError("paquete más corto que su cabecera");
    // The sum is recomputed over the received bytes; because the checksum field is skipped, it can
    // be compared with the stored field directly.
    if (getU16(payload, 2) != checksum(payload))
        throw ProtocolError("suma de control de la respuesta errónea");
    Packet packet;
    packet.code = getU16(payload, 0);
    packet.session = getU16(payload, 4);
    packet.reply = getU16(payload, 6);
    // The data is everything after the 8-byte header and may be empty.
    packet.data.assign(payload.begin() + kPacketHeaderSize, payload.end());
    return packet;
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) {
    // Drop what has been consumed before growing, so a long transfer does
    // not keep every frame it has cut.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Compacting only when the consumed part is at least half the buffer keeps erasing cheap:
        // with 100 bytes held and 60 consumed, the 60 go and start_ returns to 0.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> FrameReader::next() {
    // Rebuilt on every call because feed may move or compact the buffer.
    const std::span<const std::uint8_t> pending(buffer_.data() + start_, buffer_.size() - start_);
    // A wrong magic is reported as soon as its first bytes are in.
    const std::size_t magicSeen = std::min(pending.size(), kFrameMagic.size());
    // Only the magic bytes that have arrived are compared, so two correct bytes wait for more
    // while a wrong first byte throws at once.
    if (!std::equal(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(magicSeen),
                    kFrameMagic.begin())) {
        throw ProtocolError("trama con marca inicial errónea");
    }
    // The length sits at offset 4 and is readable only once all 8 header bytes are in.
    if (pending.size() < kFrameHeaderSize) return std::nullopt;
    const std::uint32_t length = getU32(pending, 4);
    // A length smaller than a packet header or over 1 MiB marks the stream as garbage instead of
    // being waited for.
    if (length < kPacketHeaderSize || length > kMaxPayloadSize) {
        throw ProtocolError("longitud de trama " + std::to_string(length) + " fuera de rango");
    }
    if (pending.size() < kFrameHeaderSize + length) return std::nullopt;
    Bytes payload(pending.begin() + kFrameHeaderSize, pending.begin() + kFrameHeaderSize + length);
    // Bytes of a following frame stay buffered for the next call.
    start_ += kFrameHeaderSize + length;
    // When nothing is left, the buffer is emptied here rather than later in feed.
    if (start_ == buffer_.size()) clear();
    return payload;
}

void FrameReader::clear() {
    buffer_.clear();
    start_ = 0;
}

// NUL-terminated: "name" becomes the bytes n, a, m, e, 0.
Bytes optionText(std::string_view text) {
    Bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::optional<std::string> optionValue(std::span<const std::uint8_t> data, std::string_view name) {
    // The text ends at the first NUL, or at the end of the data when there is none.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    const std::string text(data.begin(), end);
    // The name must be followed by '=': data "Port=4370\0" gives "4370" for "Port", nothing for
    // "Por" (the next character is 't'), and nothing for a bare "Port".
    if (text.size() <= name.size() || text.compare(0, name.size(), name) != 0 ||
        text[name.size()] != '=') {
        return std::nullopt;
    }
    return text.substr(name.size() + 1);
}

namespace {
// Overwrites four bytes in place, low first; the offsets passed to it lie inside the 80-byte row.
void setU32(Bytes& out, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

Bytes encodeFreeSizes(std::uint32_t records, std::optional<std::uint32_t> capacity) {
    Bytes out(kFreeSizesSize, 0);
    setU32(out, kRecordCountOffset, records);
    if (capacity) setU32(out, kRecordCapacityOffset, *capacity);
    return out;
}

std::uint32_t recordCountOf(std::span<const std::uint8_t> freeSizes) {
    // Checked here so that a short row gets the counters' own message rather than getU32's.
    if (freeSizes.size() < kRecordCountOffset + 4)
        throw ProtocolError("respuesta de contadores demasiado corta");
    return getU32(freeSizes, kRecordCountOffset);
}

std::optional<std::uint32_t> recordCapacityOf(std::span<const std::uint8_t> freeSizes) {
    // A row too short for the capacity means there is no capacity, not a broken reply.
    if (freeSizes.size() < kRecordCapacityOffset + 4) return std::nullopt;
    return getU32(freeSizes, kRecordCapacityOffset);
}

Bytes attendanceReadRequest() {
    // Eleven bytes: a leading 1, the attendance-read command code, then two zero 32-bit words.
    Bytes out{1};
    putU16(out, cmd::AttLogRead);
    putU32(out, 0);
    putU32(out, 0);
    return out;
}

namespace {
constexpr std::uint32_t kSecondsPerDay = 86400;
}

std::uint32_t encodeTime(const Timestamp& t) {
    const bool valid = t.year >= 2000 && t.year <= 2099 && t.month >= 1 && t.month <= 12 &&
                       t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
                       t.minute <= 59 && t.second >= 0 && t.second <= 59;
    if (!valid) throw std::invalid_argument("time stamp out of range");
    // Every year counts as 372 days and every month as 31: 2024-03-05 gives 24*372 + 2*31 + 4 =
    // 8994 days. The largest stamp, at the end of 2099, is 37199 days plus the day's seconds,
    // which still fits in 32 bits.
    const auto days =
        static_cast<std::uint32_t>((t.year % 100) * 12 * 31 + (t.month - 1) * 31 + (t.day - 1));
    return days * kSecondsPerDay +
           static_cast<std::uint32_t>((t.hour * 60 + t.minute) * 60 + t.second);
}

Timestamp decodeTime(std::uint32_t v) {
    Timestamp t;
    // The exact inverse of encodeTime. Any uint32 decodes, so day 31 of February can come out, and
    // stamps above what encodeTime makes give years up to 2133.
    t.second = static_cast<int>(v % 60);
    t.minute = static_cast<int>(v / 60 % 60);
    t.hour = static_cast<int>(v / 3600 % 24);
    t.day = static_cast<int>(v / kSecondsPerDay % 31 + 1);
    t.month = static_cast<int>(v / (kSecondsPerDay * 31) % 12 + 1);
    t.year = static_cast<int>(v / (kSecondsPerDay * 31 * 12) + 2000);
    return t;
}

namespace {
// Whether the parts name a time of the calendar (leap years included).
bool isCalendarTime(const Timestamp& t) {
    if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12) return false;
    // Gregorian rule; within 2000 to 2099 only the year 2000 reaches the %400 case.
    const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}
}  // namespace

std::optional<exporter::TerminalTime> clockTimeOf(std::uint32_t stamp) {
    const Timestamp t = decodeTime(stamp);
    // Rejects what the 31-day encoding allows but the calendar lacks, such as 30 February or 31
    // April.
    if (!isCalendarTime(t)) return std::nullopt;
    return t;
}

std::uint32_t clockStampOf(const exporter::TerminalTime& time) {
    // Stricter than encodeTime's own check, which accepts day 31 in any month.
    if (!isCalendarTime(time))
        throw std::invalid_argument("hora fuera del calendario del reloj (años 2000 a 2099)");
    return encodeTime(time);
}

std::array<std::uint8_t, kRecordSize> encodeRecord(const AttendanceRecord& r) {
    // Exactly 24 characters fill the field with no NUL, and decodeRecord then reads all 24.
    if (r.enrolment.size() > kEnrolmentSize) throw std::invalid_argument("enrolment text too long");
    std::array<std::uint8_t, kRecordSize> out{};
    // Layout: serial at bytes 0 and 1, enrolment at 2 to 25, verify at 26, time stamp at 27 to 30,
    // state at 31; every other byte is zero except byte 36.
    out[0] = static_cast<std::uint8_t>(r.serial & 0xFF);
    out[1] = static_cast<std::uint8_t>(r.serial >> 8);
    std::memcpy(out.data() + 2, r.enrolment.data(), r.enrolment.size());
    out[26] = r.verify;
    const std::uint32_t stamp = encodeTime(r.time);
    for (std::size_t i = 0; i < 4; ++i) out[27 + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
    out[31] = r.state;
    out[36] = 0xFF;
    return out;
}

AttendanceRecord decodeRecord(std::span<const std::uint8_t, kRecordSize> bytes) {
    AttendanceRecord r;
    r.serial = getU16(bytes, 0);
    const auto text = bytes.subspan(2, kEnrolmentSize);
    // The enrolment stops at the first NUL inside its 24-byte field.
    r.enrolment.assign(text.begin(), std::find(text.begin(), text.end(), std::uint8_t{0}));
    r.verify = bytes[26];
    r.time = decodeTime(getU32(bytes, 27));
    r.state = bytes[31];
    return r;
}

Bytes encodeDataset(const std::vector<AttendanceRecord>& records) {
    Bytes out;
    out.reserve(4 + records.size() * kRecordSize);
    // The leading field counts bytes, not records: 3 records give 120.
    putU32(out, static_cast<std::uint32_t>(records.size() * kRecordSize));
    for (const auto& r : records) {
        const auto bytes = encodeRecord(r);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<AttendanceRecord> decodeDataset(std::span<const std::uint8_t> dataset) {
    if (dataset.size() < 4) throw ProtocolError("datos más cortos que su campo de tamaño");
    const std::uint32_t size = getU32(dataset, 0);
    // Subtracting is safe because the size was already checked to be at least 4.
    if (size > dataset.size() - 4) {
        throw ProtocolError("datos incompletos: " + std::to_string(dataset.size() - 4) + " de " +
                            std::to_string(size) + " bytes");
    }
    // A size such as 100 is rejected because it is not a whole number of 40-byte records.
    if (size % kRecordSize != 0) {
        throw ProtocolError("los registros no son de 40 bytes (datos de " + std::to_string(size) +
                            " bytes)");
    }
    std::vector<AttendanceRecord> records;
    records.reserve(size / kRecordSize);
    // Reads exactly `size` bytes past the field, so anything after them is ignored.
    for (std::size_t offset = 4; offset < 4 + std::size_t{size}; offset += kRecordSize) {
        records.push_back(decodeRecord(dataset.subspan(offset).first<kRecordSize>()));
    }
    return records;
}

}  // namespace corwin::terminal
