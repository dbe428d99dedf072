#pragma once
// The exporter's window tests: one QApplication per test program, on the X
// server of CORWIN_TEST_DISPLAY when one is given, offscreen otherwise, and
// an install root like the other exporter tests.

#include <QApplication>
#include <cstdlib>

#include "../exporter/exporter_test_support.h"
#include "runtime/convert.h"
#include "ui/message_box.h"

namespace corwin::exporter::testing {

inline const char* testDisplay() {
    const char* d = std::getenv("CORWIN_TEST_DISPLAY");
    return d && *d ? d : nullptr;
}

inline QApplication& application() {
    static QApplication* app = [] {
        if (const char* display = testDisplay()) {
            ::setenv("DISPLAY", display, 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        static int argc = 1;
        static char name[] = "test_exporter_windows";
        static char* argv[] = {name, nullptr};
        // Never destroyed: windows of a failed test may outlive any scope.
        return new QApplication(argc, argv);
    }();
    return *app;
}

class WindowTest : public ExporterTest {
  protected:
    // Windows may be members of a test: the application comes first.
    WindowTest() { application(); }
    void TearDown() override {
        ui::setPlatform(nullptr);
        ExporterTest::TearDown();
    }
};

}  // namespace corwin::exporter::testing
