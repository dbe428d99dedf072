#pragma once
// FrmProgressBar and FrmProgShow as Qt windows, built from the same layout
// as their headless models: frames, labels, the dial gauge and the bars.

#include <QWidget>

#include "hours/core/progress_windows.h"

namespace corwin::hours::qt {

class ProgressForm : public QWidget {
  public:
    explicit ProgressForm(ProgressWindowKind kind);
};

}  // namespace corwin::hours::qt
