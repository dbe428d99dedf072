// The terminal protocol's frame reader and dataset decoder on any bytes, cut
// into reads of any sizes: they either give packets and records or raise
// ProtocolError, and what they give encodes back to the bytes it came from.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "exporter/terminal/protocol.h"

namespace {

namespace terminal = corwin::terminal;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "terminal protocol: %s\n", what);
    std::abort();
}

// Records decoded from a dataset, re-encoded where the record format can
// hold them, decode to the same records.
void checkDataset(std::span<const std::uint8_t> dataset) {
    std::vector<terminal::AttendanceRecord> records;
    try {
        records = terminal::decodeDataset(dataset);
    } catch (const terminal::ProtocolError&) {
        return;
    }
    if (records.size() * terminal::kRecordSize != terminal::getU32(dataset, 0))
        broken("record count does not match the dataset size");
    for (const auto& record : records) {
        const auto& t = record.time;
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
            t.minute > 59 || t.second > 59 || t.year < 2000)
            broken("decoded time stamp out of range");
        if (record.enrolment.size() > terminal::kEnrolmentSize) broken("enrolment too long");
        if (t.year > 2099) continue;  // the four bytes hold later years than the format allows
        const auto bytes = terminal::encodeRecord(record);
        if (terminal::decodeRecord(bytes) != record) broken("record does not re-encode");
    }
}

void checkPacket(const terminal::Bytes& payload) {
    terminal::Packet packet;
    try {
        packet = terminal::decodePayload(payload);
    } catch (const terminal::ProtocolError&) {
        return;
    }
    if (terminal::encodePayload(packet) != payload) broken("payload does not re-encode");
    (void)terminal::optionValue(packet.data, "~DeviceName");
    try {
        (void)terminal::recordCountOf(packet.data);
    } catch (const terminal::ProtocolError&) {
        // Too short for the counters: a reply the driver refuses.
    }
    (void)terminal::recordCapacityOf(packet.data);
    if (packet.data.size() >= terminal::kClockSize) {
        // A clock stamp is a time of the calendar that sets the clock to
        // itself, or no time at all.
        const std::uint32_t stamp = terminal::getU32(packet.data, 0);
        if (const auto time = terminal::clockTimeOf(stamp)) {
            if (terminal::clockStampOf(*time) != stamp) broken("clock time does not re-encode");
        }
    }
    checkDataset(packet.data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto readSize = input.ConsumeIntegralInRange<std::size_t>(1, 300);
    const std::vector<std::uint8_t> stream = input.ConsumeRemainingBytes<std::uint8_t>();

    checkDataset(stream);

    terminal::FrameReader reader;
    std::size_t fed = 0;
    std::size_t cut = 0;  // bytes of the stream given out as frames
    try {
        while (fed < stream.size()) {
            const std::size_t n = std::min(readSize, stream.size() - fed);
            reader.feed(std::span(stream).subspan(fed, n));
            fed += n;
            while (auto payload = reader.next()) {
                if (cut + terminal::kFrameHeaderSize + payload->size() > fed)
                    broken("payload longer than the bytes fed");
                const std::span<const std::uint8_t> frame =
                    std::span(stream).subspan(cut, terminal::kFrameHeaderSize + payload->size());
                cut += frame.size();
                if (!std::equal(frame.begin(), frame.begin() + 4, terminal::kFrameMagic.begin()) ||
                    terminal::getU32(frame, 4) != payload->size() ||
                    !std::equal(frame.begin() + terminal::kFrameHeaderSize, frame.end(),
                                payload->begin()))
                    broken("payload is not the frame's bytes");
                checkPacket(*payload);
            }
            if (reader.buffered() != fed - cut) broken("buffered bytes miscounted");
        }
    } catch (const terminal::ProtocolError&) {
        // The rest of the stream is garbage; the link would be dropped.
    }
    return 0;
}
