#pragma once
// What the exporter asks of an attendance terminal, one operation per call the
// run makes, each with the dispatch id clients of the terminal component know
// it by. Integers are 32-bit; out arguments are written by the device; a
// boolean result reports success. A failure inside the device (a broken link,
// a malformed reply) is raised as a corwin::VbError that the run traps.

#include <chrono>
#include <cstdint>
#include <string>

namespace corwin::exporter {

// Why a link did not open, as the device found it: the run's outcomes (and
// so the published metric labels) come from this value, never from the
// wording of the reason.
enum class LinkCause {
    None,            // the link opened, or the device does not say
    Refused,         // nothing listens at the terminal's port
    NoAnswer,        // no answer to the connection in time
    HungUp,          // the terminal closed the link during the greeting
    PasswordWanted,  // the terminal asks for a communication password
    BadReply,        // the greeting was answered with something else
    Unreachable,     // no route, no socket, or an address or port that cannot be used
    Broken,          // the device raised an error while opening the link
};

struct LinkFailure {
    LinkCause cause = LinkCause::None;
    std::string reason;  // a few Spanish words for the run log
};

// A record of the short form (type 1), as NextRecordShort returned it.
struct ShortFormRecord {
    std::int32_t enrolment = 0;
    std::int32_t firstCode = 0;
    std::int32_t state = 0;
    std::string dateTime;
};

// A record of the full form (type 2), as NextRecordFull returned it.
struct FullFormRecord {
    std::string enrolment;
    std::int32_t firstCode = 0;
    std::int32_t state = 0;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t lastCode = 0;
};

namespace dispid {
inline constexpr int LinkSetting = 76;
inline constexpr int OpenLink = 39;
inline constexpr int CloseLink = 40;
inline constexpr int QueryInfo = 12;
inline constexpr int QueryIdentity = 33;
inline constexpr int PreReadSetting = 97;
inline constexpr int PreReadSwitch = 10;
inline constexpr int QueryStatus = 11;
inline constexpr int LoadRecords = 7;
inline constexpr int AfterLoadCall = 27;
inline constexpr int NextRecordShort = 65;
inline constexpr int NextRecordFull = 145;
inline constexpr int ClearRecords = 36;
}  // namespace dispid

class TerminalDevice {
  public:
    virtual ~TerminalDevice() = default;

    // Property set before every OpenLink.
    virtual void LinkSetting(std::int32_t value) = 0;
    virtual bool OpenLink(const std::string& address, std::int32_t port) = 0;
    virtual void CloseLink() = 0;
    // Item 2: the terminal's own number; item 1: a value the run ignores.
    virtual bool QueryInfo(std::int32_t machine, std::int32_t item, std::int32_t& value) = 0;
    // The terminal's identification (model) text; empty when it has none.
    virtual bool QueryIdentity(std::int32_t terminal, std::string& text) = 0;
    virtual void PreReadSetting(std::int32_t value) = 0;
    virtual void PreReadSwitch(std::int32_t machine, bool on) = 0;
    // Item 6: the number of records to read.
    virtual bool QueryStatus(std::int32_t machine, std::int32_t item, std::int32_t& value) = 0;
    // Fetches every record; true when they are ready to be read one by one.
    virtual bool LoadRecords(std::int32_t& terminal) = 0;
    virtual void AfterLoadCall(std::int32_t& terminal) = 0;
    // The next loaded record; the date-time text is "dd/mm/yyyy hh:mm:ss".
    virtual bool NextRecordShort(std::int32_t terminal, std::int32_t& enrolment,
                                 std::int32_t& firstCode, std::int32_t& state,
                                 std::string& dateTime) = 0;
    // The next loaded record with its date and time in parts (four-digit year,
    // 24-hour clock).
    virtual bool NextRecordFull(std::int32_t terminal, std::string& enrolment,
                                std::int32_t& firstCode, std::int32_t& state, std::int32_t& year,
                                std::int32_t& month, std::int32_t& day, std::int32_t& hour,
                                std::int32_t& minute, std::int32_t& second,
                                std::int32_t& lastCode) = 0;
    virtual bool ClearRecords(std::int32_t terminal) = 0;

    // Not a call of the terminal component: gives up, from another thread,
    // the conversation under way (a run that ends while terminals ahead of it
    // are still being read); its waits end at once as a broken link. The
    // clean-up of a link (enabling the terminal, the exit request) still goes
    // out. By default nothing.
    virtual void cancel() {}

    // Not a call of the terminal component: why the last OpenLink returned
    // false, its cause and a few Spanish words for the run log ("el reloj
    // rechazó la conexión en el puerto 4370"); none after a good OpenLink and
    // where the device does not say. By default none.
    virtual LinkFailure lastLinkFailure() const { return {}; }

    // Not a call of the terminal component: how long the links opened from
    // now on may spend talking with their terminal, from OpenLink to
    // CloseLink (LimiteReloj= of [Exportador]); a link that passes it fails
    // like a broken one. By default nothing.
    virtual void setVisitLimit(std::chrono::milliseconds) {}
};

}  // namespace corwin::exporter
