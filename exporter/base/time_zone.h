#pragma once
// Time zones of the IANA database, read from the compiled zone files the
// system keeps (/usr/share/zoneinfo, or $TZDIR): a terminal keeps the wall
// time of the place it hangs in, and the host's clock is turned into that
// wall time before the two are compared or one is set from the other. The
// zone files carry the daylight-saving changes, past and future; nothing is
// reckoned by hand here.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/base/terminal_values.h"

namespace corwin::exporter {

class TimeZone {
  public:
    // The zone called `name`, from the zone file's bytes; raises nothing:
    // `problem` says why the bytes are not a zone file, and then the zone is
    // not to be used.
    TimeZone(std::string name, std::string_view bytes, std::string& problem);

    const std::string& name() const { return name_; }
    // The zone's offset from UTC, in seconds (east positive), at `unixSeconds`.
    std::int32_t utcOffset(std::int64_t unixSeconds) const;
    // The wall time in the zone at `unixSeconds`.
    TerminalTime civilTime(std::int64_t unixSeconds) const;

    // The rule a zone file's footer gives for the times after its last
    // change ("PST8PDT,M3.2.0,M11.1.0"); public for the reader's own use.
    struct Rule {
        std::int32_t standard = 0;  // UTC offsets, east positive
        std::int32_t daylight = 0;
        bool hasDaylight = false;
        // A day of the year in one of the three forms: Jn (kind 'J'), n
        // (kind 'n') or Mm.w.d (kind 'M'), and the local time of the change.
        struct Day {
            char kind = 'M';
            int month = 0, week = 0, weekday = 0, number = 0;
            std::int32_t time = 7200;
        } start, end;
    };

  private:
    std::string name_;
    std::vector<std::int64_t> transitions_;
    std::vector<std::uint8_t> typeAt_;  // the type in force from each transition
    std::vector<std::int32_t> offsets_;  // each type's UTC offset
    bool hasRule_ = false;
    Rule rule_;
};

// The zone called `name` ("America/Tijuana", "UTC"), or why there is none
// ("no existe en /usr/share/zoneinfo"). Zones are read once per process and
// shared; safe to call from several threads.
struct ZoneLookup {
    std::shared_ptr<const TimeZone> zone;
    std::string problem;  // empty when `zone` is there
};
ZoneLookup findTimeZone(std::string_view name);

// The host's own zone as the system names it: $TZ, else /etc/timezone, else
// the zone /etc/localtime links to; "UTC" when none of them says (the C
// library then keeps UTC too).
std::string hostTimeZoneName();

// Day numbers of the proleptic Gregorian calendar, 1970-01-01 being 0.
std::int64_t daysFromCivil(int year, int month, int day);

}  // namespace corwin::exporter
