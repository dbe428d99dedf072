#pragma once
// The terminal link spoken over the network: one TCP link to one attendance
// terminal at a time. A refused or unreachable link and a declined request
// are answers; a broken link or a malformed reply is the Failure numbered
// kLinkFailureError whose text names the terminal, and drops the link, so
// that the calls after it fail at once instead of reading stale replies.
//
// Each reply has its own limit (the read timeout), and a load has one
// more for the whole of its conversation, from CMD_DISABLEDEVICE through the
// dataset, CMD_FREE_DATA and CMD_ENABLEDEVICE: otherwise a terminal that
// answers every packet just inside the reply limit could hold a run for
// hours. The transfer may take the base allowance plus the per-1,000-records
// allowance for each 1,000 records announced (the dataset size announced by
// the CMD_ACK_OK of a buffered read divided by 40, rounded up; counted
// proportionally). Until that announcement the base alone applies; a dataset
// that comes in one CMD_DATA announces nothing, so the base stays the deadline
// and that one reply waits no longer than the reply limit. Every send and
// receive of a load waits until the earlier of the reply limit and the
// transfer deadline. A transfer that misses its deadline is a link failure
// like any other ("Reloj 127.0.0.5: transferencia de registros no terminada
// en 61 s"): the link is dropped and nothing is loaded, so the run never clears
// that terminal.
//
// The size a buffered read announces must be that of the records the
// terminal reported in the same link (its last count, asked for by
// the load itself when none was asked for since the link opened or the last
// clear): any other size is a malformed reply at once ("Reloj 127.0.0.5: el
// reloj anunció 67108864 bytes de datos, pero informó 30 registros (1204
// bytes)"), before a single chunk is asked for.
//
// A whole visit has a limit too (LimiteReloj= of [Exportador], 10 minutes by
// default): the time one link spends talking with its terminal, from the
// connection through every request and reply up to the close. The run's own
// work between calls, and the wait of a terminal talked to ahead of the run
// until the run reaches it, are not the terminal's and do not count. A link
// that passes the limit fails like a broken one ("Reloj 127.0.0.5: la visita
// pasó del límite de 10 minutos (LimiteReloj= de [Exportador])"); the
// requests that close a conversation (CMD_ENABLEDEVICE, CMD_EXIT) still go
// out, each within the reply limit.
//
// A good load leaves the terminal disabled (no punch can be made on it)
// until the clear or the close enables it again: a punch made between
// the read and the clear would otherwise be wiped by the clear unread. The
// run compares the terminal's count with the records it read before it asks
// for the clear (the count is answered by a disabled terminal).
//
// A terminal that is known to hold nothing is not asked to delete it: when
// the read of a held terminal returned no record and a count asked after it,
// still held, says none either, its clear is the CMD_ENABLEDEVICE alone (the
// CMD_CLEAR_ATTLOG and CMD_REFRESHDATA of an empty memory would cost two
// round trips for nothing). A count that says one record or more, a count not
// asked, or a read that returned records makes the clear the whole one.
//
// The record storage is one CMD_GET_FREE_SIZES: the count at byte offset 32
// and the capacity at 64 (protocol.h). A capacity the row does not hold, a
// capacity of 0 (what a terminal that does not keep the figure answers) and
// one past the range of a count are no capacity; the count is held to the
// range as recordCount() holds it. The count so reported is the one a later
// load's announced size is held to.
//
// The clock is read with CMD_GET_TIME and set with CMD_SET_TIME, each one
// request and one reply within the reply limit and the visit's. A clock
// query answered with anything but CMD_ACK_OK and a 4-byte time stamp of a
// day of the calendar is a terminal without a clock that can be read; a set
// answered with anything but CMD_ACK_OK is refused. Either is an answer, and
// the link goes on; a broken link, a malformed frame or a reply out of turn
// is the link failure of every other call. A time that is no day of the
// calendar from 2000 to 2099 is never sent: setClock() fails with error 5.
//
// A stop request (stop_request.h) ends every wait of a conversation like a
// broken link ("Reloj 127.0.0.5: Corrida detenida por la señal SIGTERM"):
// the link is dropped, after CMD_ENABLEDEVICE for a terminal that was
// disabled and CMD_EXIT, each within the reply limit. So does the request of
// the token given to cancelWith() ("conversación abandonada: la corrida
// terminó"), except that those two requests then go out without waiting for
// their answers.
//
// The frames, the deadlines and the waits are the transport's
// (terminal_transport.h); this file holds the conversation on top of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "exporter/base/cancel_token.h"
#include "exporter/terminal/protocol.h"
#include "exporter/terminal/terminal_link.h"
#include "exporter/terminal/terminal_transport.h"

namespace corwin::exporter {

inline constexpr int kLinkFailureError = 1000;

class NetworkTerminal : public TerminalLink {
  public:
    NetworkTerminal() = default;
    ~NetworkTerminal() override;
    NetworkTerminal(const NetworkTerminal&) = delete;
    NetworkTerminal& operator=(const NetworkTerminal&) = delete;

    // The limits hold for this link (see above; negative allowances count as
    // none, each is held to at most a year). Refused: nobody listens on the
    // port, or the terminal declines the greeting; no answer within the
    // connect limit; the link dropped during the greeting; a communication
    // password wanted.
    std::optional<LinkFailure> open(const std::string& address, std::int32_t port,
                                    const LinkLimits& limits) override;
    LinkResult<TerminalIdentity> identify() override;
    LinkResult<std::optional<std::int32_t>> recordCount() override;
    LinkResult<RecordStorage> storage() override;
    LinkResult<std::optional<TerminalTime>> readClock() override;
    LinkResult<bool> setClock(const TerminalTime& time) override;
    LinkResult<std::optional<LoadedRecords>> load(RecordForm form) override;
    LinkResult<bool> clear() override;
    LinkResult<Done> close() override;
    void cancelWith(CancelToken token) override;
    // Told once the size is announced (0 of the count), after every chunk,
    // and once for a dataset that comes in one piece.
    void reportTransferTo(TransferProgress report) override;

    bool linkOpen() const { return transport_.connected(); }

  private:
    // The calls themselves: a broken link or a malformed reply is raised as
    // the VbError of this terminal, which the public calls hand back as their
    // failure.
    bool openLink(const std::string& address, std::int32_t port);
    void closeLink();
    std::int32_t askNumber();
    std::string askModel();
    std::optional<std::int32_t> askCount();
    RecordStorage askStorage();
    std::optional<TerminalTime> askClock();
    bool setTerminalClock(const TerminalTime& time);
    std::optional<LoadedRecords> loadRecords(RecordForm form);
    bool clearRecords();
    void requireLink() const;
    [[noreturn]] void fail(const std::string& what);
    void dropLink() noexcept;
    std::optional<std::string> readOption(const std::string& name);
    // The terminal's counters row (CMD_GET_FREE_SIZES), its record count
    // kept as the one reported; none when it declines.
    std::optional<terminal::Bytes> askCounters();
    // False when the terminal declines the transfer.
    bool readAttendanceDataset(terminal::Bytes& dataset);
    // CMD_ENABLEDEVICE after a conversation broke off behind CMD_DISABLEDEVICE,
    // within the reply limit alone. Runs while the conversation's error is on
    // its way (the caller drops that failure): a terminal whose link still
    // carries requests is not left disabled.
    void enableAfterFailure();
    // Runs a step of the conversation, turning a broken link or a malformed
    // reply into the VbError of this terminal.
    template <class Step>
    auto guarded(Step&& step) -> decltype(step());

    TerminalTransport transport_;
    std::string address_;
    TransferProgress transferProgress_;
    LinkFailure linkFailure_;  // why the last link did not open
    // The record count the terminal last reported on this link; a clear
    // makes it unknown again.
    std::optional<std::uint32_t> reportedCount_;
    // Disabled by this link from a good read until the clear or the close.
    bool held_ = false;
    // The last good read of this link returned no record.
    bool readNothing_ = false;
    // Since that read the terminal has been held and has counted no record:
    // it holds nothing to clear.
    bool emptyWhileHeld_ = false;
};

// The link the exporter's program uses.
std::unique_ptr<TerminalLink> makeNetworkTerminal();

}  // namespace corwin::exporter
