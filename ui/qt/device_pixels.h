#pragma once
// The size of a screen in the display's own pixels. Qt lays windows out in
// pixels divided by the screen's scale factor (a 2560 x 2048 display at 200 %
// is 1280 x 1024 to a window); what a person calls the resolution is the
// display's count.

#include <QSize>

class QScreen;

namespace corwin::ui::qt {

// The screen's size in the display's pixels: the X server's own figure when
// the screen is its whole root window, else the laid-out size times the scale
// factor (exact for whole factors, within a pixel for others).
QSize devicePixels(const QScreen& screen);

}  // namespace corwin::ui::qt
