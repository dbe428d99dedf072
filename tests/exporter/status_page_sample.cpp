// Writes the status page of a history like the demo's to the file named by
// its argument, for the test that opens the page in a browser: two sites,
// a month of daily runs, a terminal switched off since yesterday, a clock
// that runs fast and a description that tries to run a script.

#include <cstdio>
#include <exception>
#include <vector>

#include "exporter/report/status_page.h"

namespace {

using namespace corwin::exporter;
using std::chrono::hours;

TerminalReport terminal(int position, const char* address, const char* description,
                        const char* site, const char* zone) {
    TerminalReport t;
    t.position = position;
    t.address = t.name = address;
    t.description = description;
    t.line = std::string(address) + " " + description;
    t.site = site;
    t.zone = zone;
    return t;
}

// Gives thirty runs, oldest first, for days 29 down to 0. Each run starts one hour before `now`
// minus that many whole days and lasts 35 s, so the newest run started an hour ago.
std::vector<RunReport> monthOfRuns(WallClock::time_point now) {
    const std::vector<TerminalReport> list = {
        terminal(1, "127.0.0.71", "Entrada principal", "Matriz", ""),
        terminal(2, "127.0.0.72", "Almacén <script>document.title=\"roto\"</script>", "Matriz", ""),
        terminal(3, "127.0.0.73", "Oficinas (apagado)", "Matriz", ""),
        terminal(4, "localhost", "Caseta", "Sucursal Tijuana", "America/Tijuana")};
    std::vector<RunReport> history;
    for (int day = 29; day >= 0; --day) {
        RunReport r;
        r.start = now - hours(24 * day) - hours(1);
        r.end = r.start + std::chrono::seconds(35);
        r.declared = static_cast<int>(list.size());
        r.mail = MailResult::Sent;
        r.terminals = list;
        for (TerminalReport& t : r.terminals) {
            t.outcome = TerminalOutcome::Read;
            // Varies the counts by day and terminal. Day 1, position 2 gives (7 + 10) % 23 = 17,
            // plus 4 because 1 % 7 is not 0, so 21. Days 0, 7, 14, 21 and 28 get no extra 4.
            t.records = (day * 7 + t.position * 5) % 23 + (day % 7 == 0 ? 0 : 4);
            t.left = 0;
        }
        r.status = 0;
        // Only today's run carries the problems: the third terminal refused, with no count of
        // records left, and the first terminal's clock is 312 s ahead with 850 of 1000 records
        // stored.
        if (day == 0) {
            TerminalReport& off = r.terminals[2];
            off.outcome = TerminalOutcome::Refused;
            off.reason = "el reloj rechazó la conexión en el puerto 4370 (nadie escucha en él)";
            off.records = 0;
            off.left.reset();
            TerminalHealth& fast = r.terminals[0].health;
            fast.clock = ClockReading{{2026, 12, 13, 8, 5, 12}, 312};
            fast.clockWarning = true;
            fast.stored = 850;
            fast.capacity = 1000;
            fast.storageWarning = true;
            // Status 6 together with the refusal is what the alert state in `main` refers to.
            r.status = 6;
            r.problems = {"ERROR: 1000 - Reloj 127.0.0.73: el reloj rechazó la conexión"};
        }
        history.push_back(std::move(r));
    }
    return history;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes exactly one argument, the output file; anything else prints the usage line and exits
    // with 2.
    if (argc != 2) {
        std::fputs("uso: status-page-sample ARCHIVO.html\n", stderr);
        return 2;
    }
    try {
        const WallClock::time_point now = WallClock::now();
        ExporterSettings settings;
        settings.alertAddress = "sistemas@example.com";
        AlertStateReading alert;
        AlertState state;
        state.status = 6;
        // The pending alert names terminal 3 as refused and was sent and reminded an hour ago,
        // matching today's run.
        state.terminals = {{3, "127.0.0.73", TerminalOutcome::Refused, false, false}};
        state.alerted = state.reminded = now - hours(1);
        alert.state = state;
        writeStatusPageFile(argv[1],
                            statusPageHtml(monthOfRuns(now), alert, settings, now, "nomina-srv"));
    } catch (const std::exception& error) {
        // Any standard exception from building or writing the page is printed and gives exit
        // status 1.
        std::fprintf(stderr, "status-page-sample: %s\n", error.what());
        return 1;
    }
    return 0;
}
