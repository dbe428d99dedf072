// The host's time read in a terminal's zone, and the offset of a terminal's
// clock against it.

#include "exporter/base/time_zone.h"
#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

// The offset is the terminal's clock minus the zone's wall time, in seconds. For example, Denver's
// wall 07:00:00 against a terminal at 07:00:12 gives 12, and a terminal a calendar day behind
// Tokyo gives -86400. On the hour that repeats when daylight time ends, the wall reads 01:00:00
// again, so a terminal at 02:00:00 is 3600 ahead.
TEST(TimeZoneTest, TheOffsetIsAgainstTheHostsTimeInTheTerminalsZone) {
    const struct {
        const char* name;
        const char* zone;
        std::int64_t instant;   // the host's clock, seconds since 1970 UTC
        TerminalTime wall;      // the zone's wall time then
        TerminalTime terminal;  // the terminal's clock
        std::int64_t offset;
    } cases[] = {
        {"the host in UTC, the terminal right in Mexico City", "America/Mexico_City", 1797170400,
         {2026, 12, 13, 8, 0, 0}, {2026, 12, 13, 8, 0, 0}, 0},
        {"a branch an hour west, set right, is in time", "America/Denver", 1797170400,
         {2026, 12, 13, 7, 0, 0}, {2026, 12, 13, 7, 0, 12}, 12},
        {"the host past midnight of the new year, the zone not yet", "America/Tijuana",
         1798763400, {2026, 12, 31, 16, 30, 0}, {2026, 12, 31, 16, 29, 0}, -60},
        {"the zone past midnight first", "Asia/Tokyo", 1798763400, {2027, 1, 1, 9, 30, 0},
         {2026, 12, 31, 9, 30, 0}, -86400},
        {"the last second before daylight time", "America/Tijuana", 1772963999,
         {2026, 3, 8, 1, 59, 59}, {2026, 3, 8, 2, 0, 9}, 10},
        {"the first second of daylight time", "America/Tijuana", 1772964000,
         {2026, 3, 8, 3, 0, 0}, {2026, 3, 8, 3, 0, 10}, 10},
        {"the last second of daylight time", "America/Tijuana", 1793523599,
         {2026, 11, 1, 1, 59, 59}, {2026, 11, 1, 1, 59, 59}, 0},
        {"back to standard time: the hour again", "America/Tijuana", 1793523600,
         {2026, 11, 1, 1, 0, 0}, {2026, 11, 1, 2, 0, 0}, 3600},
        {"the southern summer ends", "Australia/Sydney", 1775318400, {2026, 4, 5, 2, 0, 0},
         {2026, 4, 5, 2, 0, 0}, 0},
        {"past the zone file's last change, by its rule", "America/Tijuana", 2846484000,
         {2060, 3, 14, 3, 0, 0}, {2060, 3, 14, 3, 0, 0}, 0},
        {"the rule's standard time", "America/Tijuana", 2846483999, {2060, 3, 14, 1, 59, 59},
         {2060, 3, 14, 1, 59, 59}, 0},
    };
    // The cases share no state, so each lookup starts from the zone name alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoneLookup lookup = findTimeZone(c.zone);
        // An ASSERT here ends the whole test, so a zone missing from the host shows its problem
        // text once rather than failing every later check.
        ASSERT_TRUE(lookup.zone) << lookup.problem;
        // Converts the host instant into the zone's wall time, including daylight changes and,
        // past the file's last listed change, the zone's ongoing rule.
        const TerminalTime wall = lookup.zone->civilTime(c.instant);
        EXPECT_EQ(wall, c.wall);
        // The argument order matters: the terminal comes first and the wall second, and swapping
        // them flips the sign of every expected offset.
        EXPECT_EQ(clockOffset(c.terminal, wall), c.offset);
    }
}

// Two kinds of refusal are told apart. Well-formed names that aren't found, including a folder of
// zones, are reported as missing. Path-like, absolute, spaced or empty names are refused as names
// before any lookup.
TEST(TimeZoneTest, ANameThatIsNoZoneSaysWhy) {
    const struct {
        const char* name;
        const char* problem;  // how the reason begins
    } cases[] = {
        {"America/Nowhere", "no existe en "},
        {"America", "no existe en "},  // a folder of zones
        {"../../etc/passwd", "no es el nombre de una zona horaria"},
        {"/etc/localtime", "no es el nombre de una zona horaria"},
        {"America/Mexico City", "no es el nombre de una zona horaria"},
        {"", "no es el nombre de una zona horaria"},
    };
    // Only the start of each reason is compared, because the rest of the text may name the place
    // that was searched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoneLookup lookup = findTimeZone(c.name);
        EXPECT_FALSE(lookup.zone);
        // rfind with position 0 is a starts-with test: it is 0 only when the reason begins with
        // the expected text.
        EXPECT_EQ(lookup.problem.rfind(c.problem, 0), 0u) << lookup.problem;
    }
    // A valid name still passes, so the refusals above aren't caused by a lookup that fails for
    // everything.
    EXPECT_TRUE(findTimeZone("UTC").zone);
}

// The TimeZone constructor reports bad bytes through its problem out-parameter rather than by
// throwing. The cases are empty bytes, the zone file's magic alone, 60 bytes of junk, and the
// magic followed by 39 zero bytes.
TEST(TimeZoneTest, BytesThatAreNoZoneFileAreRefused) {
    for (const std::string& bytes : {std::string(), std::string("TZif2"), std::string(60, 'x'),
                                    std::string("TZif2") + std::string(39, '\0')}) {
        std::string problem;
        const TimeZone zone("X", bytes, problem);
        // The byte count is streamed so that a failing case can be told apart in the output.
        EXPECT_FALSE(problem.empty()) << bytes.size();
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
