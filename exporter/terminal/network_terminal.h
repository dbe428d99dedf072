#pragma once
// The terminal device spoken over the network: one TCP link to one attendance
// terminal at a time. Operations that return false are the terminal's own
// refusals (a refused or unreachable link, a declined request); a broken link
// or a malformed reply is raised as a corwin::VbError numbered
// kLinkFailureError whose text names the terminal, and drops the link, so
// that the calls after it fail at once instead of reading stale replies.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exporter/terminal/protocol.h"
#include "exporter/terminal_device.h"

namespace corwin::exporter {

inline constexpr int kLinkFailureError = 1000;

class NetworkTerminal : public TerminalDevice {
  public:
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};

    // connectTimeout bounds the TCP connection; readTimeout bounds the wait
    // for each reply frame.
    explicit NetworkTerminal(std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout,
                             std::chrono::milliseconds readTimeout = kDefaultReadTimeout);
    ~NetworkTerminal() override;
    NetworkTerminal(const NetworkTerminal&) = delete;
    NetworkTerminal& operator=(const NetworkTerminal&) = delete;

    void LinkSetting(std::int32_t value) override;
    bool OpenLink(const std::string& address, std::int32_t port) override;
    void CloseLink() override;
    bool QueryInfo(std::int32_t machine, std::int32_t item, std::int32_t& value) override;
    bool QueryIdentity(std::int32_t terminal, std::string& text) override;
    void PreReadSetting(std::int32_t value) override;
    void PreReadSwitch(std::int32_t machine, bool on) override;
    bool QueryStatus(std::int32_t machine, std::int32_t item, std::int32_t& value) override;
    bool LoadRecords(std::int32_t& terminal) override;
    void AfterLoadCall(std::int32_t& terminal) override;
    bool NextRecordShort(std::int32_t terminal, std::int32_t& enrolment, std::int32_t& firstCode,
                         std::int32_t& state, std::string& dateTime) override;
    bool NextRecordFull(std::int32_t terminal, std::string& enrolment, std::int32_t& firstCode,
                        std::int32_t& state, std::int32_t& year, std::int32_t& month,
                        std::int32_t& day, std::int32_t& hour, std::int32_t& minute,
                        std::int32_t& second, std::int32_t& lastCode) override;
    bool ClearRecords(std::int32_t terminal) override;

    bool linkOpen() const { return socket_ >= 0; }
    // The records of the last successful LoadRecords.
    const std::vector<terminal::AttendanceRecord>& loadedRecords() const { return records_; }

  private:
    void requireLink() const;
    [[noreturn]] void fail(const std::string& what);
    void dropLink() noexcept;
    void sendPacket(std::uint16_t code, const terminal::Bytes& data);
    terminal::Packet receivePacket();
    // One request answered by one reply; advances the reply number.
    terminal::Packet call(std::uint16_t code, const terminal::Bytes& data = {});
    std::optional<std::string> readOption(const std::string& name);
    // False when the terminal declines the transfer.
    bool readAttendanceDataset(terminal::Bytes& dataset);
    const terminal::AttendanceRecord* nextRecord();
    // Runs a step of the conversation, turning a broken link or a malformed
    // reply into the VbError of this terminal.
    template <class Step>
    auto guarded(Step&& step) -> decltype(step());

    std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds readTimeout_;
    int socket_ = -1;
    std::string address_;
    std::uint16_t session_ = 0;
    std::uint16_t replyNumber_ = 0;
    terminal::FrameReader reader_;
    std::vector<terminal::AttendanceRecord> records_;
    std::size_t cursor_ = 0;
};

// The device the exporter's program uses, with the default timeouts.
std::unique_ptr<TerminalDevice> makeNetworkTerminal();

}  // namespace corwin::exporter
