#pragma once
// FrmDisplay as a Qt form: the picture area on top (the video output places
// its widget there), Frame1 below it with the position slider, "Fin.", the
// volume slider and the two labels, and the three timers. Its rules live in
// video::Display; the form passes its events there.

#include "media/video/frm_display_model.h"

namespace corwin::media::video {

// FrmDisplay in Qt when the calling thread can show windows, else headless.
LoadedWindow makeWindow(Display& display);

}  // namespace corwin::media::video
