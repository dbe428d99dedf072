#pragma once
// The progress displays of the hours library: the single progress window
// FrmProgressBar (dial gauge and bar) and the two-bar window FrmProgShow, one
// of each per client thread, shared by every VantorDLL instance of the
// thread. The update path never waits. Failures raise corwin::VbError.

#include <cstdint>
#include <string>

#include "runtime/currency.h"
#include "ui/window.h"

namespace corwin::hours {

// In-out arguments are passed by reference; the operations change them only
// where their rules say so.
void ProgressBar(Currency& value, Currency& minimum, Currency& maximum,
                 const std::string& showRecord, const std::string& title, bool backToZero,
                 bool exitEffectWanted);
void STIProgressBar(std::int16_t& percentage, const std::string& message, const std::string& title,
                    bool backToZero, bool exitEffectWanted);
void ProgressShow(double& record1, double& record2, const std::string& text1,
                  const std::string& text2, const std::string& title, bool backToZero,
                  bool exitEffectWanted);
// Returns at once, without waiting.
void Delay(std::int32_t level);

// The calling thread's windows as the window model shows them (headless or
// Qt); null while the window does not exist. For tests and tools.
ui::WindowRef progressBarWindow();
ui::WindowRef progressShowWindow();

}  // namespace corwin::hours
