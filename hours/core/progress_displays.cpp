#include "hours/core/progress_displays.h"

namespace corwin::hours {

// The windows come with their own module; until then the calls show nothing.
void ProgressBar(Currency&, Currency&, Currency&, const std::string&, const std::string&, bool,
                 bool) {}
void STIProgressBar(std::int16_t&, const std::string&, const std::string&, bool, bool) {}
void ProgressShow(double&, double&, const std::string&, const std::string&, const std::string&,
                  bool, bool) {}
void Delay(std::int32_t) {}
ui::WindowRef progressBarWindow() {
    return nullptr;
}
ui::WindowRef progressShowWindow() {
    return nullptr;
}

}  // namespace corwin::hours
