// The terminal protocol codec: checksum, frames, records, time stamps, dataset.

#include "exporter/terminal/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corwin::terminal {
namespace {

// Builds bytes from hex text, skipping spaces and reading two digits at a time, so "0b00 0000"
// gives 0x0b, 0, 0, 0. An odd last digit is dropped because the loop needs a full pair.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(TerminalChecksum, MatchesTheKnownVectors) {
    EXPECT_EQ(checksum(hex("0b00 0000 f38d 0300 5a4b4661636556657273696f6e00")), 0x175a);
    EXPECT_EQ(checksum(hex("d007 0000 f38d 0a00 09")), 0x6a29);
}

// Bytes 2 and 3 of the payload hold the checksum, so overwriting them must not change it. The
// vector also shows the layout: 0x0b00 is the 11, 0xf38d is 0x8df3 and 0x0300 is the 3, each
// stored low byte first. The checksum 0x175a is stored as 0x5a then 0x17.
TEST(TerminalChecksum, IgnoresItsOwnFieldAndIsStoredLittleEndian) {
    Bytes payload = hex("0b00 0000 f38d 0300 5a4b4661636556657273696f6e00");
    payload[2] = 0x12;
    payload[3] = 0x34;
    EXPECT_EQ(checksum(payload), 0x175a);

    const Packet packet{11, 0x8df3, 3, hex("5a4b4661636556657273696f6e00")};
    const Bytes encoded = encodePayload(packet);
    EXPECT_EQ(encoded[2], 0x5a);
    EXPECT_EQ(encoded[3], 0x17);
    EXPECT_EQ(decodePayload(encoded), packet);
}

// Flipping the low bit of any byte, checksum bytes included, must be caught. Seven bytes is one
// short of the eight-byte payload header, so that input is refused before any checksum check.
TEST(TerminalPayload, RejectsCorruptionAndShortHeaders) {
    const Bytes good = encodePayload(Packet{cmd::AckOk, 7, 2, {1, 2, 3}});
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        EXPECT_THROW(decodePayload(bad), ProtocolError) << "byte " << at;
    }
    EXPECT_THROW(decodePayload(Bytes(good.begin(), good.begin() + 7)), ProtocolError);
}

// Two frames are fed in chunks of 1, 5 or 17 bytes, or all at once. The same two packets must come
// out whichever way the stream is split.
TEST(TerminalFrames, AreCutWhateverTheReadBoundaries) {
    const Packet first{cmd::Connect, 0, 0, {}};
    const Packet second{cmd::Data, 9, 4, Bytes(300, 0xAB)};
    Bytes stream = encodeFrame(first);
    const Bytes more = encodeFrame(second);
    stream.insert(stream.end(), more.begin(), more.end());

    for (const std::size_t step :
         {std::size_t{1}, std::size_t{5}, std::size_t{17}, stream.size()}) {
        SCOPED_TRACE("reads of " + std::to_string(step) + " bytes");
        FrameReader reader;
        std::vector<Packet> cut;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            // The last chunk is clipped to the bytes that remain, because subspan past the end of
            // the stream is not allowed.
            reader.feed(std::span<const std::uint8_t>(stream).subspan(
                at, std::min(step, stream.size() - at)));
            while (auto payload = reader.next()) cut.push_back(decodePayload(*payload));
        }
        EXPECT_EQ(cut, (std::vector<Packet>{first, second}));
        // Once both frames are cut, no leftover bytes may stay buffered.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// The frame lacks only its final byte. next() must return nothing rather than throw, then yield
// the payload once that byte arrives.
TEST(TerminalFrames, WaitForATruncatedFrame) {
    const Bytes frame = encodeFrame(Packet{cmd::AckOk, 1, 1, Bytes(20, 1)});
    FrameReader reader;
    reader.feed(std::span<const std::uint8_t>(frame).first(frame.size() - 1));
    EXPECT_FALSE(reader.next().has_value());
    reader.feed(std::span<const std::uint8_t>(frame).last(1));
    EXPECT_TRUE(reader.next().has_value());
}

// A frame header is the magic 5050 827D followed by a little-endian u32 length. A lone wrong first
// byte already throws, so the magic is checked before the whole header has arrived.
TEST(TerminalFrames, RejectBadMagicAndLengths) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"wrong magic", hex("5050 827E 0800 0000 e803 0000 0000 0000")},
        {"wrong first byte", hex("00")},
        {"length below 8", hex("5050 827D 0700 0000 e803 0000 0000 00")},
        {"length above 1 MiB", hex("5050 827D 0100 1000")},
    };
    for (const auto& c : cases) {
        FrameReader reader;
        reader.feed(c.bytes);
        // The error comes from next(), not from feed().
        EXPECT_THROW(reader.next(), ProtocolError) << c.name;
    }
    FrameReader atLimit;
    // The length 0000 1000 is 0x00100000, exactly 1 MiB. The "above" case 0100 1000 is one byte
    // more. A frame at the limit is accepted and simply waits for its body.
    atLimit.feed(hex("5050 827D 0000 1000"));
    EXPECT_FALSE(atLimit.next().has_value()) << "1 MiB itself is accepted";
}

// optionText appends a terminating zero. optionValue needs the exact name followed by '=', so
// "DeviceIDX" does not match and a bare name gives nullopt. An empty value after '=' is "" rather
// than nullopt.
TEST(TerminalOptions, ReadTheNamedValueOnly) {
    EXPECT_EQ(optionText("DeviceID"), (Bytes{'D', 'e', 'v', 'i', 'c', 'e', 'I', 'D', 0}));
    EXPECT_EQ(optionValue(optionText("DeviceID=123"), "DeviceID"), "123");
    EXPECT_EQ(optionValue(optionText("~DeviceName="), "~DeviceName"), "");
    EXPECT_FALSE(optionValue(optionText("DeviceIDX=1"), "DeviceID").has_value());
    EXPECT_FALSE(optionValue(optionText("DeviceID"), "DeviceID").has_value());
    EXPECT_FALSE(optionValue(Bytes{}, "DeviceID").has_value());
}

// Values are little-endian u32s: a0860100 is 0x000186a0 = 100000 and 400d0300 is 0x00030d40 =
// 200000.
TEST(TerminalCounters, CountAndCapacitySitAtTheirOffsets) {
    // A row as a terminal fills it: users 12 at 16, records 100000 at 32,
    // user capacity 3000 at 60, record capacity 200000 at 64.
    Bytes row(kFreeSizesSize, 0);
    const auto put = [&](std::size_t at, const std::string& bytes) {
        const Bytes value = hex(bytes);
        std::copy(value.begin(), value.end(), row.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(16, "0c000000");
    put(32, "a0860100");
    put(60, "b80b0000");
    put(64, "400d0300");
    EXPECT_EQ(getU32(row, kUserCountOffset), 12u);
    EXPECT_EQ(getU32(row, kUserCapacityOffset), 3000u);
    EXPECT_EQ(recordCountOf(row), 100000u);
    EXPECT_EQ(recordCapacityOf(row), 200000u);

    // encodeFreeSizes writes the record count at 32 and the record capacity at 64.
    const Bytes ours = encodeFreeSizes(100000, 200000);
    ASSERT_EQ(ours.size(), kFreeSizesSize);
    EXPECT_EQ(Bytes(ours.begin() + 32, ours.begin() + 36), hex("a0860100"));
    EXPECT_EQ(Bytes(ours.begin() + 64, ours.begin() + 68), hex("400d0300"));
    EXPECT_EQ(recordCapacityOf(encodeFreeSizes(7)), 0u) << "no capacity given: none written";

    // 35 bytes cannot hold the count at 32..35, so this throws. A 67-byte row holds the count but
    // ends inside the capacity at 64..67, so the capacity reads as nullopt rather than throwing;
    // 68 bytes suffice.
    EXPECT_THROW(recordCountOf(Bytes(35, 0)), ProtocolError);
    const Bytes shortRow(row.begin(), row.begin() + 67);
    EXPECT_EQ(recordCountOf(shortRow), 100000u);
    EXPECT_EQ(recordCapacityOf(shortRow), std::nullopt) << "a row that ends before the capacity";
    EXPECT_EQ(recordCapacityOf(Bytes(row.begin(), row.begin() + 68)), 200000u);
}

// Every month counts 31 days and every year 372 days from 2000-01-01. Tracing 2014-03-21 08:05:33:
// (14*372 + 2*31 + 20) = 5290 days, 5290*86400 = 457056000, plus 28800 + 300 + 33 gives 457085133.
TEST(TerminalTime, EncodesByTheTerminalCalendar) {
    struct Case {
        Timestamp time;
        std::uint32_t value;
    };
    const std::vector<Case> cases = {
        {{2000, 1, 1, 0, 0, 0}, 0},
        {{2000, 1, 1, 0, 0, 1}, 1},
        {{2000, 1, 2, 0, 0, 0}, 86400},
        {{2000, 2, 1, 0, 0, 0}, 31 * 86400},
        {{2001, 1, 1, 0, 0, 0}, 372 * 86400},
        {{2014, 3, 21, 8, 5, 33}, 457085133},
        {{2099, 12, 31, 23, 59, 59}, ((99 * 372 + 11 * 31 + 30) * 86400u) + 86399},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeTime(c.time), c.value);
        EXPECT_EQ(decodeTime(c.value), c.time);
    }
}

// Months 1, 6 and 11 are each paired with day 31. encodeTime accepts a day-31 date such as 31
// June, since it checks only that the day lies in 1..31.
TEST(TerminalTime, RoundTripsAcrossTheCentury) {
    for (int year = 2000; year <= 2099; year += 7) {
        for (int month = 1; month <= 12; month += 5) {
            for (int day : {1, 15, 28, 31}) {
                const Timestamp t{year, month, day, (day * 7) % 24, (year + month) % 60, day % 60};
                EXPECT_EQ(decodeTime(encodeTime(t)), t);
            }
        }
    }
}

// Accepted ranges are years 2000..2099, months 1..12, days 1..31, hours 0..23, and minutes and
// seconds 0..59. Anything outside throws std::invalid_argument.
TEST(TerminalTime, RejectsPartsOutOfRange) {
    const std::vector<Timestamp> bad = {
        {1999, 12, 31, 0, 0, 0}, {2100, 1, 1, 0, 0, 0},  {2014, 0, 1, 0, 0, 0},
        {2014, 13, 1, 0, 0, 0},  {2014, 1, 32, 0, 0, 0}, {2014, 1, 1, 24, 0, 0},
        {2014, 1, 1, 0, 60, 0},  {2014, 1, 1, 0, 0, 60},
    };
    for (const auto& t : bad)
        EXPECT_THROW(encodeTime(t), std::invalid_argument) << t.year << "-" << t.month;
}

// clockStampOf and clockTimeOf use the same 31-day-month stamp as encodeTime but check real
// calendar dates. So 29 February passes in 2000 and 2024.
TEST(TerminalClock, StampsAreTimesOfTheCalendarBothWays) {
    // Takes zero-based offsets: day(24, 2, 0) is 2024, third month, first day.
    const auto day = [](std::uint32_t years, std::uint32_t months, std::uint32_t days) {
        return ((years * 12 + months) * 31 + days) * 86400u;
    };
    struct Case {
        exporter::TerminalTime time;
        std::uint32_t stamp;
    };
    const std::vector<Case> cases = {
        {{2000, 1, 1, 0, 0, 0}, 0},
        {{2000, 2, 29, 6, 30, 0}, day(0, 1, 28) + 6 * 3600 + 30 * 60},  // 2000 is a leap year
        {{2024, 2, 29, 23, 59, 59}, day(24, 1, 28) + 86399},
        {{2024, 3, 1, 0, 0, 0}, day(24, 2, 0)},
        {{2099, 12, 31, 23, 59, 59}, day(99, 11, 30) + 86399},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clockStampOf(c.time), c.stamp) << c.time.year << "-" << c.time.month;
        EXPECT_EQ(clockTimeOf(c.stamp), c.time) << c.stamp;
    }

    // The stamp gives every month 31 days and holds years past 2099: such a
    // stamp is no time of the clock, and such a time is never sent.
    const std::vector<std::pair<const char*, std::uint32_t>> noClock = {
        {"29 February 2023", day(23, 1, 28)}, {"30 February 2024", day(24, 1, 29)},
        {"31 April 2024", day(24, 3, 30)},    {"1 January 2100", day(100, 0, 0)},
        {"the highest stamp", 0xFFFFFFFFu},
    };
    for (const auto& [name, stamp] : noClock) EXPECT_EQ(clockTimeOf(stamp), std::nullopt) << name;
    // Dates absent from the calendar and parts out of range throw std::invalid_argument instead of
    // yielding a stamp.
    const std::vector<exporter::TerminalTime> unsendable = {
        {2023, 2, 29, 0, 0, 0}, {2024, 4, 31, 0, 0, 0}, {1999, 12, 31, 23, 59, 59},
        {2100, 1, 1, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 0, 60},
    };
    for (const auto& t : unsendable)
        EXPECT_THROW(clockStampOf(t), std::invalid_argument) << t.year << "-" << t.month;
}

// The first field is a little-endian u16 in bytes 0..1. The enrolment text is zero-padded in
// 2..25, byte 26 holds the 15, bytes 27..30 hold the time in encodeTime's form, and byte 31 holds
// the 4.
TEST(TerminalRecord, HasTheFortyByteLayout) {
    const AttendanceRecord record{0x0102, "123456789", 15, {2014, 3, 21, 8, 5, 33}, 4};
    const auto bytes = encodeRecord(record);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 11), "123456789");
    for (std::size_t i = 11; i < 26; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[26], 15);
    EXPECT_EQ(getU32(bytes, 27), 457085133u);
    EXPECT_EQ(bytes[31], 4);
    EXPECT_EQ(decodeRecord(bytes), record);

    // A 24-character enrolment fills its field with no terminator and still round-trips. A
    // 25-character one throws.
    const AttendanceRecord full{1, std::string(24, '9'), 1, {}, 0};
    EXPECT_EQ(decodeRecord(encodeRecord(full)).enrolment, full.enrolment);
    EXPECT_THROW(encodeRecord(AttendanceRecord{1, std::string(25, '9'), 1, {}, 0}),
                 std::invalid_argument);
}

// A dataset is a u32 byte count followed by the records, so two 40-byte records announce 80.
TEST(TerminalDataset, RoundTripsAndRejectsMalformedData) {
    const std::vector<AttendanceRecord> records = {
        {1, "1", 1, {2020, 5, 6, 7, 8, 9}, 0},
        {2, "ABC", 15, {2021, 12, 31, 23, 59, 59}, 5},
    };
    Bytes dataset = encodeDataset(records);
    EXPECT_EQ(getU32(dataset, 0), 80u);
    EXPECT_EQ(decodeDataset(dataset), records);
    EXPECT_TRUE(decodeDataset(encodeDataset({})).empty());

    Bytes trailing = dataset;
    trailing.push_back(0);
    EXPECT_EQ(decodeDataset(trailing), records) << "bytes after the announced size are ignored";

    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Announces 72 bytes and supplies them. 72 is a whole number of 36-byte records but not of
    // 40-byte ones, so decoding must reject it.
    Bytes thirtySix;
    putU32(thirtySix, 72);
    thirtySix.resize(4 + 72);
    // Three bytes cannot hold the u32 count. "Cut short" announces 80 bytes but carries 79.
    const std::vector<Case> bad = {
        {"no size field", Bytes{80, 0, 0}},
        {"cut short", Bytes(dataset.begin(), dataset.end() - 1)},
        {"records of 36 bytes", thirtySix},
    };
    for (const auto& c : bad) EXPECT_THROW(decodeDataset(c.bytes), ProtocolError) << c.name;
}

}  // namespace
}  // namespace corwin::terminal
