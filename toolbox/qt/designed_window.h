#pragma once
// A top-level widget built from a table of controls (names, kinds, captions,
// twips), so the Qt window and the headless one expose the same controls.

#include <QWidget>
#include <vector>

#include "toolbox/core/pc_info_model.h"
#include "ui/qt/qt_window.h"

namespace corwin::toolbox::qt {

class DesignedWindow : public QWidget {
  public:
    DesignedWindow(const char* name, const std::vector<ControlSpec>& specs, int widthTwips,
                   int heightTwips);

    // The window through the window model, as the library operations see it.
    ui::qt::QtWindow& view() { return view_; }
    int heightTwips();

  private:
    ui::qt::QtWindow view_;
};

}  // namespace corwin::toolbox::qt
