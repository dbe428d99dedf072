#include "toolbox/core/photo_capture.h"

namespace corwin::toolbox {

PhotoState& photoState() {
    thread_local PhotoState state;
    return state;
}

// The window comes with its own module; until then the call shows nothing.
void openPhotoCapture() {}

}  // namespace corwin::toolbox
