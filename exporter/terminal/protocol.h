#pragma once
// The attendance terminals' request/reply protocol over TCP: frames on the
// stream, the packet header and its checksum, option texts, the counters, the
// clock and the attendance dataset. The exporter's network terminal and the
// terminal emulator both speak it through these functions, so the two cannot
// drift apart. All integers on the wire are little-endian.
//
// The counters (CMD_GET_FREE_SIZES) are answered CMD_ACK_OK with a row of at
// least 80 bytes of uint32 figures: the users at byte offset 16, the
// attendance records at 32, the user capacity at 60 and the attendance record
// capacity at 64. A shorter row says no capacity.
//
// The clock keeps the terminal's local wall time, no time zone, in the
// encoding of the records' time stamps (encodeTime below):
//   CMD_GET_TIME  (201)  answered CMD_ACK_OK, data: the uint32 time stamp
//   CMD_SET_TIME  (202)  data: the uint32 time stamp; answered CMD_ACK_OK
// A terminal that answers CMD_GET_TIME with anything but CMD_ACK_OK and
// those 4 bytes has no clock that can be read; one that answers
// CMD_SET_TIME with anything but CMD_ACK_OK has not taken the time.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/terminal/terminal_link.h"

namespace corwin::terminal {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kDefaultPort = 4370;

inline constexpr std::array<std::uint8_t, 4> kFrameMagic = {0x50, 0x50, 0x82, 0x7D};
inline constexpr std::size_t kFrameHeaderSize = 8;   // magic, payload length
inline constexpr std::size_t kPacketHeaderSize = 8;  // code, checksum, session, reply number
// A longer frame is taken for garbage rather than buffered.
inline constexpr std::size_t kMaxPayloadSize = std::size_t{1} << 20;
inline constexpr std::uint32_t kMaxChunkSize = 0xFFC0;
inline constexpr std::size_t kRecordSize = 40;
// The dataset of a buffered read starts with the byte size of its records.
inline constexpr std::size_t kDatasetSizeField = 4;
inline constexpr std::size_t kEnrolmentSize = 24;
// The counters row of CMD_GET_FREE_SIZES and where its figures sit.
inline constexpr std::size_t kFreeSizesSize = 80;
inline constexpr std::size_t kUserCountOffset = 16;
inline constexpr std::size_t kRecordCountOffset = 32;
inline constexpr std::size_t kUserCapacityOffset = 60;
inline constexpr std::size_t kRecordCapacityOffset = 64;
// The data of CMD_GET_TIME's answer and of CMD_SET_TIME: one time stamp.
inline constexpr std::size_t kClockSize = 4;

namespace cmd {
inline constexpr std::uint16_t Connect = 1000;
inline constexpr std::uint16_t Exit = 1001;
inline constexpr std::uint16_t EnableDevice = 1002;
inline constexpr std::uint16_t DisableDevice = 1003;
inline constexpr std::uint16_t RefreshData = 1013;
inline constexpr std::uint16_t OptionsRead = 11;
inline constexpr std::uint16_t OptionsWrite = 12;
inline constexpr std::uint16_t AttLogRead = 13;
inline constexpr std::uint16_t ClearAttLog = 15;
inline constexpr std::uint16_t GetFreeSizes = 50;
inline constexpr std::uint16_t GetTime = 201;
inline constexpr std::uint16_t SetTime = 202;
inline constexpr std::uint16_t PrepareData = 1500;
inline constexpr std::uint16_t Data = 1501;
inline constexpr std::uint16_t FreeData = 1502;
inline constexpr std::uint16_t DataWriteRead = 1503;
inline constexpr std::uint16_t DataReady = 1504;
inline constexpr std::uint16_t AckOk = 2000;
inline constexpr std::uint16_t AckError = 2001;
inline constexpr std::uint16_t AckUnauth = 2005;
inline constexpr std::uint16_t AckUnknown = 65535;
}  // namespace cmd

// A frame or payload that breaks the protocol: the link it came from is unusable.
class ProtocolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Packet {
    std::uint16_t code = 0;
    std::uint16_t session = 0;
    std::uint16_t reply = 0;
    Bytes data;

    bool operator==(const Packet&) const = default;
};

// The checksum of a payload, its own field (bytes 2 and 3) counted as zero.
std::uint16_t checksum(std::span<const std::uint8_t> payload);

// The payload of a packet, its checksum filled in.
Bytes encodePayload(const Packet& packet);
// The whole frame: magic, length, payload.
Bytes encodeFrame(const Packet& packet);
// Throws ProtocolError for a payload shorter than its header or a wrong checksum.
Packet decodePayload(std::span<const std::uint8_t> payload);

// Cuts the payloads out of a byte stream, whatever the read boundaries were.
class FrameReader {
  public:
    void feed(std::span<const std::uint8_t> bytes);
    // The next complete payload, or nothing while its bytes have not all
    // arrived. Throws ProtocolError for a wrong magic or a length out of range.
    std::optional<Bytes> next();
    std::size_t buffered() const { return buffer_.size() - start_; }
    void clear();

  private:
    Bytes buffer_;
    std::size_t start_ = 0;
};

// Option texts: a request carries "name\0", a reply or a write "name=value\0".
Bytes optionText(std::string_view text);
// The value of `name` in a reply's data; nothing when the reply names another option.
std::optional<std::string> optionValue(std::span<const std::uint8_t> data, std::string_view name);

// The counters row of CMD_GET_FREE_SIZES with the attendance record count
// and, when given, the attendance record capacity set; the rest is 0.
Bytes encodeFreeSizes(std::uint32_t records, std::optional<std::uint32_t> capacity = std::nullopt);
// Throws ProtocolError when the row is too short to hold the record count.
std::uint32_t recordCountOf(std::span<const std::uint8_t> freeSizes);
// The attendance record capacity; none when the row is too short to hold it.
std::optional<std::uint32_t> recordCapacityOf(std::span<const std::uint8_t> freeSizes);

// The data of CMD_DATA_WRRQ asking for the attendance records.
Bytes attendanceReadRequest();

// A record's or the clock's time stamp: the terminal's wall time.
using Timestamp = exporter::TerminalTime;

// Years 2000 to 2099; throws std::invalid_argument for a part out of range.
// The encoding gives every month 31 days: a record's stamp is taken as the
// terminal wrote it, even on a day its month does not have.
std::uint32_t encodeTime(const Timestamp& time);
Timestamp decodeTime(std::uint32_t value);

// The clock's time stamp as a time of the calendar; none for a stamp that is
// no such time (a day its month does not have, a year past 2099): the
// terminal has no clock that can be read.
std::optional<exporter::TerminalTime> clockTimeOf(std::uint32_t stamp);
// The time stamp that sets the clock to `time`; throws std::invalid_argument
// for a time that is not a day of the calendar from 2000 to 2099.
std::uint32_t clockStampOf(const exporter::TerminalTime& time);

struct AttendanceRecord {
    std::uint16_t serial = 0;  // the user's internal number, not the enrolment
    std::string enrolment;     // ASCII, at most 24 characters
    std::uint8_t verify = 0;   // verification kind
    Timestamp time;
    std::uint8_t state = 0;

    bool operator==(const AttendanceRecord&) const = default;
};

// Throws std::invalid_argument for an enrolment text longer than its field.
std::array<std::uint8_t, kRecordSize> encodeRecord(const AttendanceRecord& record);
AttendanceRecord decodeRecord(std::span<const std::uint8_t, kRecordSize> bytes);

// The dataset of a buffered read: uint32 byte size, then the records.
Bytes encodeDataset(const std::vector<AttendanceRecord>& records);
// Throws ProtocolError for a dataset cut short or one that is not made of
// 40-byte records; bytes after the announced size are ignored.
std::vector<AttendanceRecord> decodeDataset(std::span<const std::uint8_t> dataset);

void putU16(Bytes& out, std::uint16_t value);
void putU32(Bytes& out, std::uint32_t value);
std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace corwin::terminal
