#pragma once
// The terminal device spoken over the network: one TCP link to one attendance
// terminal at a time. Operations that return false are the terminal's own
// refusals (a refused or unreachable link, a declined request); a broken link
// or a malformed reply is raised as a corwin::VbError numbered
// kLinkFailureError whose text names the terminal, and drops the link, so
// that the calls after it fail at once instead of reading stale replies.
//
// Each reply has its own limit (the read timeout), and LoadRecords has one
// more for the whole of its conversation, from CMD_DISABLEDEVICE through the
// dataset, CMD_FREE_DATA and CMD_ENABLEDEVICE: otherwise a terminal that
// answers every packet just inside the reply limit could hold a run for
// hours. The transfer may take the base allowance plus the per-1,000-records
// allowance for each 1,000 records announced (the dataset size announced by
// the CMD_ACK_OK of a buffered read divided by 40, rounded up; counted
// proportionally). Until that announcement the base alone applies; a dataset
// that comes in one CMD_DATA announces nothing, so the base stays the deadline
// and that one reply waits no longer than the reply limit. Every send and
// receive of LoadRecords waits until the earlier of the reply limit and the
// transfer deadline. A transfer that misses its deadline is a link failure
// like any other ("Reloj 127.0.0.5: transferencia de registros no terminada
// en 61 s"): the link is dropped and nothing is loaded, so the run never clears
// that terminal.
//
// The size a buffered read announces must be that of the records the
// terminal reported in the same link (its last count, asked for by
// LoadRecords itself when none was asked for since OpenLink or the last
// clear): any other size is a malformed reply at once ("Reloj 127.0.0.5: el
// reloj anunció 67108864 bytes de datos, pero informó 30 registros (1204
// bytes)"), before a single chunk is asked for.
//
// A whole visit has a limit too (LimiteReloj= of [Exportador], 10 minutes by
// default): the time one link spends talking with its terminal, from the
// connection through every request and reply up to CloseLink. The run's own
// work between calls, and the wait of a terminal talked to ahead of the run
// until the run reaches it, are not the terminal's and do not count. A link
// that passes the limit fails like a broken one ("Reloj 127.0.0.5: la visita
// pasó del límite de 10 minutos (LimiteReloj= de [Exportador])"); the
// requests that close a conversation (CMD_ENABLEDEVICE, CMD_EXIT) still go
// out, each within the reply limit.
//
// A good LoadRecords leaves the terminal disabled (no punch can be made on
// it) until ClearRecords or CloseLink enables it again: a punch made between
// the read and the clear would otherwise be wiped by the clear unread. The
// run compares the terminal's count with the records it read before it asks
// for the clear (QueryStatus works on a disabled terminal).
//
// A stop request (stop_request.h) ends every wait of a conversation like a
// broken link ("Reloj 127.0.0.5: Corrida detenida por la señal SIGTERM"):
// the link is dropped, after CMD_ENABLEDEVICE for a terminal that was
// disabled and CMD_EXIT, each within the reply limit.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_device.h"
#include "runtime/posix_file.h"

namespace corwin::exporter {

inline constexpr int kLinkFailureError = 1000;

// The allowance of LoadRecords' whole conversation (see above). Negative
// values count as none; each part is held to at most a year.
struct TransferDeadline {
    std::chrono::milliseconds base{60000};
    std::chrono::milliseconds perThousandRecords{1000};
};

class NetworkTerminal : public TerminalDevice {
  public:
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
    static constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};
    static constexpr std::chrono::milliseconds kDefaultVisitLimit = std::chrono::minutes(10);

    // connectTimeout bounds the TCP connection; readTimeout bounds the wait
    // for each reply frame; transferDeadline bounds the whole of LoadRecords;
    // visitLimit bounds the talk of each link (see above; setVisitLimit
    // changes it for the links after it).
    explicit NetworkTerminal(std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout,
                             std::chrono::milliseconds readTimeout = kDefaultReadTimeout,
                             TransferDeadline transferDeadline = {},
                             std::chrono::milliseconds visitLimit = kDefaultVisitLimit);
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
    void cancel() override;
    // Refused (nobody listens on the port, or the terminal declines the
    // greeting), no answer within the connect limit, the link dropped during
    // the greeting, or a communication password wanted.
    LinkFailure lastLinkFailure() const override { return linkFailure_; }
    void setVisitLimit(std::chrono::milliseconds limit) override;

    bool linkOpen() const { return socket_.valid(); }
    // The records of the last successful LoadRecords.
    const std::vector<terminal::AttendanceRecord>& loadedRecords() const { return records_; }

  private:
    // The deadline of the LoadRecords under way: its start and allowance.
    struct ActiveTransfer {
        std::chrono::steady_clock::time_point start;
        std::chrono::milliseconds allowance;
    };

    void requireLink() const;
    [[noreturn]] void fail(const std::string& what);
    void dropLink() noexcept;
    void sendPacket(std::uint16_t code, const terminal::Bytes& data);
    // The reply to the request under way; with skipStale, replies to earlier
    // requests are passed over instead of being a protocol error.
    terminal::Packet receivePacket(bool skipStale = false);
    // One request answered by one reply; advances the reply number.
    terminal::Packet call(std::uint16_t code, const terminal::Bytes& data = {});
    std::optional<std::string> readOption(const std::string& name);
    // Which limit ends a wait.
    enum class Bound { Reply, Transfer, Visit };
    // When the next wait must end: the reply limit from now, or the transfer
    // deadline or the end of the visit's allowance when that comes first.
    std::chrono::steady_clock::time_point waitDeadline(Bound& bound) const;
    // The ProtocolError of a wait that ran out; `reply` names the reply limit's case.
    [[noreturn]] void timedOut(Bound bound, const std::string& reply) const;
    // Counts the time from `start` to now as talk of this link.
    void spend(std::chrono::steady_clock::time_point start);
    // The terminal's record count (CMD_GET_FREE_SIZES); none when it declines.
    std::optional<std::uint32_t> askRecordCount();
    // The allowance for a dataset of `bytes` announced bytes.
    std::chrono::milliseconds transferAllowance(std::uint32_t bytes) const;
    // False when the terminal declines the transfer.
    bool readAttendanceDataset(terminal::Bytes& dataset);
    const terminal::AttendanceRecord* nextRecord();
    // CMD_ENABLEDEVICE after a conversation broke off behind CMD_DISABLEDEVICE,
    // within the reply limit alone. Runs while the conversation's error is on
    // its way (the caller drops that failure): a terminal whose link still
    // carries requests is not left disabled.
    void enableAfterFailure();
    // Runs a step of the conversation, turning a broken link or a malformed
    // reply into the VbError of this terminal.
    template <class Step>
    auto guarded(Step&& step) -> decltype(step());

    // False while a conversation is being closed (CMD_ENABLEDEVICE after a
    // failure, CMD_EXIT): those waits go on after a stop request.
    bool heedStop_ = true;
    std::chrono::milliseconds connectTimeout_;
    std::chrono::milliseconds readTimeout_;
    TransferDeadline transferDeadline_;
    std::optional<ActiveTransfer> transfer_;
    std::chrono::milliseconds visitLimit_;
    // The talk of this link so far, against visitLimit_.
    std::chrono::steady_clock::duration talked_{};
    // The record count the terminal last reported on this link; a clear
    // makes it unknown again.
    std::optional<std::uint32_t> reportedCount_;
    posix::FileDescriptor socket_;
    std::string address_;
    LinkFailure linkFailure_;  // why the last OpenLink returned false
    std::uint16_t session_ = 0;
    std::uint16_t replyNumber_ = 0;
    terminal::FrameReader reader_;
    std::vector<terminal::AttendanceRecord> records_;
    std::size_t cursor_ = 0;
    // Disabled by this link from a good read until the clear or the close.
    bool held_ = false;
    // Set from another thread: every wait of a conversation breaks off.
    std::atomic<bool> cancelled_{false};
};

// The device the exporter's program uses, with the default timeouts.
std::unique_ptr<TerminalDevice> makeNetworkTerminal();

}  // namespace corwin::exporter
