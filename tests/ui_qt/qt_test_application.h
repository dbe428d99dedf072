#pragma once
// One QApplication for the whole test program, on the platform the test
// environment chose (offscreen unless told otherwise).

#include <QApplication>

namespace corwin::ui::qt::testing {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "test_ui_qt";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets of failed tests may outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace corwin::ui::qt::testing
