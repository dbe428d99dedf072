#pragma once
// Date entry: the pay-fortnight boundary of a date and the check of a date
// typed into a DD/MM/YYYY masked box.

#include <string>
#include <string_view>

#include "runtime/variant.h"
#include "toolbox/core/date_text.h"
#include "ui/window.h"

namespace corwin::toolbox {

// Which library asks: the hours library ends its error message with two
// points instead of three.
enum class DateEntryFlavor { Toolbox, Hours };

// The first (mode true) or last (mode false) day of the fortnight holding
// date, as DD/MM/YYYY. An empty, blank-mask or unreadable date means today;
// date receives the date used, as DD/MM/YYYY.
std::string FechaTxtBox(bool mode, std::string& date);

// Checks a typed DD/MM/YYYY date. namePrefix becomes trimmed upper case; a valid date
// (the day cut down to the month's length) is written into the Text of every
// control of form whose name starts with namePrefix, and the result is false. A
// rejected date shows an explanation and gives true. `control` is the caller's
// iteration field: it refers to each control while they are visited and is
// empty again when the call returns, whichever way. Non-digit day, month or
// year characters are a type mismatch.
bool FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form,
                 ObjectRef& control, DateEntryFlavor flavor = DateEntryFlavor::Toolbox);

}  // namespace corwin::toolbox
