#pragma once
// The two system-information windows: FrmPCInfo (Nuevo true) and the older
// frmSplashSys (Nuevo false), opened modally (the call returns when the
// window closes) or modelessly (it returns at once). One instance of each
// per thread. In a window session they are Qt windows; headless, the same
// window model is built in memory so tests can read every control.

#include <memory>

#include "ui/window.h"

namespace corwin::toolbox {

void openSystemWindow(bool modal, bool nuevo);

// The calling thread's open instance of a window (FrmPCInfo when nuevo,
// else frmSplashSys); null when none is open.
ui::WindowRef systemWindow(bool nuevo);

// Closes the thread's instance as its own button would ("&Finalizar",
// "&Salir"): the timer stops and the window shrinks or rolls up first.
void closeSystemWindow(bool nuevo);

// The windows of a window session. The Qt windows register theirs when they
// are linked into a library; without one, or when it declines, the windows
// are built headless.
class SystemWindowViews {
  public:
    virtual ~SystemWindowViews() = default;
    // Opens the window; false when no window session can be had.
    virtual bool open(bool modal, bool nuevo) = 0;
    virtual ui::WindowRef current(bool nuevo) = 0;
    // False when the view has no open window of that kind.
    virtual bool close(bool nuevo) = 0;
};

// Replaces the views for the whole process and returns the previous ones.
std::shared_ptr<SystemWindowViews> setSystemWindowViews(std::shared_ptr<SystemWindowViews> views);

}  // namespace corwin::toolbox
