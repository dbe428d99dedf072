#pragma once
// frmSplashSys: the older system window. It unrolls from 405 to 5,040 twips
// when it opens, keeps the memory figures current while open, and rolls up
// again before any close, whoever asks for it.

#include "toolbox/core/splash_sys_model.h"
#include "toolbox/qt/designed_window.h"

namespace corwin::toolbox::qt {

class SystemSplashForm : public DesignedWindow {
  public:
    SystemSplashForm();

    // Shows the window, unrolls it and starts the refresh.
    void start();
    // One timer tick.
    void refresh();
    const splash::SplashSys& figures() const { return splash_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void rollUp();

    splash::SplashSys splash_;
    bool unrolling_ = false;
    bool rolling_ = false;
    bool rolledUp_ = false;
    bool closeRequested_ = false;
};

}  // namespace corwin::toolbox::qt
