#include "toolbox/core/system_windows.h"

namespace corwin::toolbox {

// The windows come with their own module; until then a call shows nothing.
void openSystemWindow(bool, bool) {}

}  // namespace corwin::toolbox
