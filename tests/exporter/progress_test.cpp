/*
 * Checks the console progress pieces by their output. Bar keeps its value inside its range, and
 * Gauge keeps any value and shows it as a one-decimal percent. ConsoleObserver writes either a
 * line redrawn in place (interactive) or plain lines to its main stream, and mail notices to a
 * second stream. terminalLabel builds the name every progress line gives a terminal. Each test
 * drives an object through a call sequence and compares the exact text or values that come out.
 */
#include "exporter/run/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corwin::exporter {
namespace {

// Trace of the clamping: the default range 0..100 starts at 50, 150 becomes 100 and -5 becomes 0,
// and lowering the maximum to 60 pulls the value 80 down to 60.
TEST(BarValues, KeepTheirRule) {
    Bar bar;
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Value(), 50);
    bar.setValue(150);
    EXPECT_EQ(bar.Value(), 100);
    bar.setValue(-5);
    EXPECT_EQ(bar.Value(), 0);
    bar.setValue(80);
    bar.setMax(60);
    EXPECT_EQ(bar.Value(), 60);
    // A maximum of 0 is stored as 1, so the range never has zero width.
    bar.setMax(0);
    EXPECT_EQ(bar.Max(), 1);
    bar.setMax(100);
    // A minimum equal to the maximum (100) is stored one below it, 99, and the value 60 is lifted
    // to that minimum.
    bar.setMin(100);
    EXPECT_EQ(bar.Min(), 99);
    EXPECT_EQ(bar.Value(), 99);
    EXPECT_EQ(bar.percent(), 99);
}

// Unlike Bar, a value above the maximum is kept, so 150 of 100 reads "150.0 %", and each reading
// shown has exactly one decimal.
TEST(GaugeValues, AreNotLimitedAndRangeWritesResetTheValue) {
    Gauge gauge;
    EXPECT_EQ(gauge.Max(), 1);
    gauge.setMax(100);
    gauge.setValue(150);
    EXPECT_EQ(gauge.Value(), 150);
    EXPECT_EQ(gauge.reading(), "150.0 %");
    gauge.setValue(37.5f);
    EXPECT_EQ(gauge.reading(), "37.5 %");
    gauge.setValue(1.15f);  // read as its seven digits, as the control shows it
    EXPECT_EQ(gauge.reading(), "1.2 %");
    // Writing the range resets the value to 0, here from 1.15.
    gauge.setMax(0);
    EXPECT_EQ(gauge.Value(), 0);
}

// On a terminal the observer prints the declared list as a count and numbered lines. Each label is
// then redrawn after a carriage return with its percent, and a newline ends the list. The bar at
// 40 of 100 redraws as "40 %".
TEST(ConsoleProgress, RedrawsOneLineOnATerminalAndWritesPlainLinesOtherwise) {
    Bar bar;
    std::ostringstream live, notices;
    ConsoleObserver interactive(live, true, notices);
    interactive.terminalsListed({"10.0.0.5 Uno", "10.0.0.6"});
    interactive.terminalStarted(1, 2, "Reloj 1 de 2 (10.0.0.5 «Uno»)");
    bar.setValue(40);
    interactive.barChanged(bar);
    interactive.terminalsDone();
    EXPECT_EQ(live.str(),
              "Relojes declarados: 2\n  1. 10.0.0.5 Uno\n  2. 10.0.0.6\n"
              "\rReloj 1 de 2 (10.0.0.5 «Uno»)  0 %    \rReloj 1 de 2 (10.0.0.5 «Uno»)  40 %    \n");

    // Sharing the notices stream shows that it ends with only the mail line, so no progress text
    // from either observer reached it.
    std::ostringstream plain;
    ConsoleObserver lines(plain, false, notices);
    lines.terminalStarted(2, 2, "Reloj 2 de 2 (10.0.0.6)");
    // Without a terminal the label is written once as a plain line; percent changes and the end of
    // the list add nothing.
    lines.barChanged(bar);
    lines.terminalsDone();
    lines.mailSent();
    EXPECT_EQ(plain.str(), "Reloj 2 de 2 (10.0.0.6)\n");
    EXPECT_EQ(notices.str(), "Envío de eMail Correcto !\n");
}

TEST(ConsoleProgress, TerminalsUnderWayHaveALiveLineEachAndFinishedOnesAPlainLine) {
    std::ostringstream notices;
    std::ostringstream live;
    ConsoleObserver interactive(live, true, notices);
    interactive.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)", "Reloj 2 de 3 (10.0.0.6)"});
    // An identical list still triggers a redraw: two lines up, clear, then the same two lines.
    interactive.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)", "Reloj 2 de 3 (10.0.0.6)"});
    TerminalReport read;
    read.position = 1;
    read.name = "10.0.0.5";
    read.number = 5;
    read.outcome = TerminalOutcome::Read;
    read.records = 4;
    // The finished report replaces the " ..." line with its number and outcome. It is written
    // above the redrawn block, so it stays on screen.
    interactive.terminalFinished(1, 3, read);
    interactive.terminalsUnderWay({"Reloj 2 de 3 (10.0.0.6)"});
    // An empty list only moves up over the one remaining line and clears it.
    interactive.terminalsUnderWay({});
    // Each change draws the block of terminals under way again in place
    // (ANSI: up to its first line, clear below); a finished terminal's line
    // goes above it and stays.
    EXPECT_EQ(live.str(),
              "Reloj 1 de 3 (10.0.0.5) ...\nReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[2F\x1b[J"
              "Reloj 1 de 3 (10.0.0.5, número 5): leído y borrado, 4 registros\n"
              "Reloj 1 de 3 (10.0.0.5) ...\nReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[2F\x1b[JReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[1F\x1b[J");

    std::ostringstream plain;
    ConsoleObserver lines(plain, false, notices);
    // In plain mode the under-way list writes nothing. Only the finished terminal's line appears,
    // with its description in «» and the NoAnswer outcome as "NO contesta".
    lines.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)"});
    TerminalReport silent;
    silent.position = 1;
    silent.name = "10.0.0.5";
    silent.description = "Caseta";
    silent.outcome = TerminalOutcome::NoAnswer;
    lines.terminalFinished(1, 3, silent);
    EXPECT_EQ(plain.str(), "Reloj 1 de 3 (10.0.0.5 «Caseta»): NO contesta\n");
}

// Every line of ours names a terminal the same way: its place in the list,
// what the list says of it, and its number once it told it; never its
// number alone where a place would be read.
TEST(TerminalLabel, NamesATerminalByItsPlaceAddressDescriptionAndNumber) {
    // An of of 0 leaves out the "de N" part. An empty address or description drops that piece, and
    // the number is added only when present.
    const struct {
        int position;
        const char* address;
        const char* description;
        std::optional<std::int32_t> number;
        int of;
        const char* label;
    } cases[] = {
        {2, "127.0.41.1", "Entrada", 11, 0, "Reloj 2 (127.0.41.1 «Entrada», número 11)"},
        {2, "127.0.41.1", "Entrada", std::nullopt, 0, "Reloj 2 (127.0.41.1 «Entrada»)"},
        {2, "127.0.41.1", "", 11, 0, "Reloj 2 (127.0.41.1, número 11)"},
        {2, "127.0.41.1", "", std::nullopt, 0, "Reloj 2 (127.0.41.1)"},
        {4, "norte.prueba:4371", "Taller", std::nullopt, 9,
         "Reloj 4 de 9 (norte.prueba:4371 «Taller»)"},
        {1, "[::1]:4370", "", 1, 1, "Reloj 1 de 1 ([::1]:4370, número 1)"},
        // A line whose address cannot be read, known by nothing else.
        {3, "", "", std::nullopt, 0, "Reloj 3"},
        {3, "", "Patio", std::nullopt, 0, "Reloj 3 («Patio»)"},
    };
    // Both overloads, from loose fields and from a TerminalReport, must give the same label.
    for (const auto& c : cases) {
        EXPECT_EQ(terminalLabel(c.position, c.address, c.description, c.number, c.of), c.label);
        TerminalReport report;
        report.position = c.position;
        report.name = c.address;
        report.description = c.description;
        report.number = c.number;
        EXPECT_EQ(terminalLabel(report, c.of), c.label);
    }
}

}  // namespace
}  // namespace corwin::exporter
