#include "exporter/progress.h"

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

}  // namespace
}  // namespace corwin::exporter
