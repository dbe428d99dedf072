#pragma once
// Terminals visited at the same time, with the files and the log of a run that
// visits them one after another.
//
// The run itself stays sequential: it takes the terminals in list order on
// its own thread and writes every line, log line and journal entry as it
// always did. What goes on at the same time is the slow part, the talk with
// the terminals: up to `width` worker threads each connect to a terminal of
// the list with a device of their own and go through the same device calls
// the run will make, up to the last record, recording every answer. When the
// run reaches that terminal it plays the recorded conversation back through
// a ScriptedDevice (the same values, the same failures at the same calls),
// and every call past the recording (the count before the clear, the clear,
// the close) goes to the live link, which the worker left open. So a terminal
// is still cleared only after its lines are safe, by the run's own thread.
//
// At most `width` terminals are under way or waiting with their records at
// any time: a worker starts terminal j only once the run has finished every
// terminal before j - width + 1. That bounds the links, the threads and the
// records held in memory.
//
// A terminal the list names twice (the same address, however its parts are
// written) is never talked to twice at once: the later line's talk starts
// only once the run is done with the earlier line, so it reads what the
// earlier visit left on the terminal, as one after another would.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "exporter/terminal/terminal_device.h"

namespace corwin::exporter {

using DeviceMaker = std::function<std::unique_ptr<TerminalDevice>()>;

// The type a terminal's identification text has in the register, looked up
// without showing anything: 0 when it is not registered (or the register
// cannot be read). An empty or blank identification is type 2.
using TypeLookup = std::function<std::int16_t(const std::string& identification)>;

// One answer of a device call, as a worker received it.
struct RecordedCall {
    enum class Kind {
        LinkSetting,
        OpenLink,
        QueryInfo,
        QueryIdentity,
        PreReadSetting,
        PreReadSwitch,
        QueryStatus,
        LoadRecords,
        AfterLoadCall,
        NextRecordShort,
        NextRecordFull,
    };
    Kind kind;
    bool result = false;
    // The out arguments after the call, in the order of the call's signature
    // (held in place: a terminal's records make many of these).
    std::uint8_t valueCount = 0;
    std::array<std::int32_t, 9> values{};
    std::string text;

    void keep(std::initializer_list<std::int32_t> outs) {
        valueCount = 0;
        for (const std::int32_t v : outs) values[valueCount++] = v;
    }
    std::exception_ptr failure;  // what the call raised, if it did
};

// A device that answers from a recorded conversation while its calls match
// it, then hands every further call to the live device. A call that does not
// match the next recorded one (the run stopped reading early) ends the
// recording for good.
class ScriptedDevice : public TerminalDevice {
  public:
    ScriptedDevice(std::vector<RecordedCall> script, std::unique_ptr<TerminalDevice> live);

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
    // The reason recorded with the OpenLink played back, or the live device's.
    std::string lastLinkFailure() const override;

  private:
    // The next recorded answer when it is of this kind; none once the
    // recording has ended (and it ends here when the kind differs).
    const RecordedCall* next(RecordedCall::Kind kind);
    // The live device; raises 429 when none could be made.
    TerminalDevice& live();

    std::vector<RecordedCall> script_;
    std::size_t cursor_ = 0;
    bool ended_ = false;
    std::unique_ptr<TerminalDevice> live_;
    // Set when the last OpenLink was played back: its recorded reason.
    std::optional<std::string> linkFailure_;
};

// Talks with the terminals of a list ahead of the run, `width` at a time.
class TerminalPrefetcher {
  public:
    TerminalPrefetcher(std::vector<std::string> addresses, int width, DeviceMaker makeDevice,
                       TypeLookup typeOf);
    // Gives up the conversations under way (their devices' cancel()) and
    // joins the workers; links still open are closed.
    ~TerminalPrefetcher();
    TerminalPrefetcher(const TerminalPrefetcher&) = delete;
    TerminalPrefetcher& operator=(const TerminalPrefetcher&) = delete;

    // The device of terminal i (0-based, list order) once its conversation is
    // recorded; `idle` runs between short waits (the window stays alive).
    TerminalDevice& take(std::size_t i, const std::function<void()>& idle);
    // The run is done with terminal i: its device goes (closing its link) and
    // a further terminal may start.
    void release(std::size_t i);
    // The terminals (0-based) whose talk is under way now.
    std::vector<std::size_t> underWay();

  private:
    struct Slot {
        std::string address;  // empty: the list line gave no address
        // The run must be done with this many terminals first: one past the
        // last earlier line with the same address (0: none).
        std::size_t after = 0;
        std::unique_ptr<ScriptedDevice> device;
        TerminalDevice* talking = nullptr;  // the live device while it talks
        bool started = false;
        bool ready = false;
    };
    void work();
    void converse(Slot& slot);

    std::vector<Slot> slots_;
    std::size_t width_;
    DeviceMaker makeDevice_;
    TypeLookup typeOf_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;      // the next terminal a worker takes
    std::size_t released_ = 0;  // terminals the run is done with
    std::atomic<bool> ending_{false};
    std::vector<std::thread> workers_;
};

}  // namespace corwin::exporter
