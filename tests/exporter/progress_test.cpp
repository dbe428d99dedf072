#include "exporter/run/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corwin::exporter {
namespace {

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
    bar.setMax(0);
    EXPECT_EQ(bar.Max(), 1);
    bar.setMax(100);
    bar.setMin(100);
    EXPECT_EQ(bar.Min(), 99);
    EXPECT_EQ(bar.Value(), 99);
    EXPECT_EQ(bar.percent(), 99);
}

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
    gauge.setMax(0);
    EXPECT_EQ(gauge.Value(), 0);
}

TEST(ConsoleProgress, RedrawsOneLineOnATerminalAndWritesPlainLinesOtherwise) {
    Bar bar;
    std::ostringstream live, notices;
    ConsoleObserver interactive(live, true, notices);
    interactive.terminalsListed({"10.0.0.5 Uno", "10.0.0.6"});
    interactive.terminalStarted(1, 2, "10.0.0.5");
    bar.setValue(40);
    interactive.barChanged(bar);
    interactive.terminalsDone();
    EXPECT_EQ(live.str(),
              "Relojes declarados: 2\n  1. 10.0.0.5 Uno\n  2. 10.0.0.6\n"
              "\rReloj 1 de 2 (10.0.0.5)  0 %    \rReloj 1 de 2 (10.0.0.5)  40 %    \n");

    std::ostringstream plain;
    ConsoleObserver lines(plain, false, notices);
    lines.terminalStarted(2, 2, "10.0.0.6");
    lines.barChanged(bar);
    lines.terminalsDone();
    lines.mailSent();
    EXPECT_EQ(plain.str(), "Reloj 2 de 2: 10.0.0.6\n");
    EXPECT_EQ(notices.str(), "Envío de eMail Correcto !\n");
}

TEST(ConsoleProgress, TerminalsUnderWayHaveALiveLineEachAndFinishedOnesAPlainLine) {
    std::ostringstream notices;
    std::ostringstream live;
    ConsoleObserver interactive(live, true, notices);
    interactive.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)", "Reloj 2 de 3 (10.0.0.6)"});
    interactive.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)", "Reloj 2 de 3 (10.0.0.6)"});
    TerminalReport read;
    read.name = "10.0.0.5";
    read.outcome = TerminalOutcome::Read;
    read.records = 4;
    interactive.terminalFinished(1, 3, read);
    interactive.terminalsUnderWay({"Reloj 2 de 3 (10.0.0.6)"});
    interactive.terminalsUnderWay({});
    // Each change draws the block of terminals under way again in place
    // (ANSI: up to its first line, clear below); a finished terminal's line
    // goes above it and stays.
    EXPECT_EQ(live.str(),
              "Reloj 1 de 3 (10.0.0.5) ...\nReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[2F\x1b[J"
              "Reloj 1 de 3 (10.0.0.5): leído y borrado, 4 registros\n"
              "Reloj 1 de 3 (10.0.0.5) ...\nReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[2F\x1b[JReloj 2 de 3 (10.0.0.6) ...\n"
              "\x1b[1F\x1b[J");

    std::ostringstream plain;
    ConsoleObserver lines(plain, false, notices);
    lines.terminalsUnderWay({"Reloj 1 de 3 (10.0.0.5)"});
    TerminalReport silent;
    silent.name = "10.0.0.5";
    silent.outcome = TerminalOutcome::NoAnswer;
    lines.terminalFinished(1, 3, silent);
    EXPECT_EQ(plain.str(), "Reloj 1 de 3 (10.0.0.5): NO contesta\n");
}

}  // namespace
}  // namespace corwin::exporter
