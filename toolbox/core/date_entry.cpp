/*
 * Works out the fortnight boundary of a date and checks dates typed into a DD/MM/YYYY box.
 * FechaTxtBox uses today for a missing or unreadable date, clamps the day to the month and picks
 * one of the 1st, 15th, 16th or last day. FechaValida reads the typed text at fixed positions and
 * clamps the day. It then writes the date into every control whose name carries the prefix, or
 * shows a Spanish explanation and returns true.
 */
#include "toolbox/core/date_entry.h"

#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/text.h"
#include "toolbox/core/calendar.h"
#include "toolbox/core/control_field.h"
#include "toolbox/core/text_utils.h"
#include "ui/message_box.h"

namespace corwin::toolbox {

namespace {

int monthLength(int month, int year) {
    return DiasMes(static_cast<std::int16_t>(month), static_cast<std::int16_t>(year));
}

std::string dateText(int day, int month, int year) {
    return StrZero(std::to_string(day), 2) + "/" + StrZero(std::to_string(month), 2) + "/" +
           StrZero(std::to_string(year), 4);
}

// A position of the typed date read as a whole number; a text that is no
// number is a type mismatch.
int readNumber(const std::string& text) {
    return CInt(Variant(text));
}

constexpr std::string_view kCrLf = "\r\n";

std::string breaks(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += kCrLf;
    return out;
}

}  // namespace

std::string FechaTxtBox(bool mode, std::string& date) {
    const Variant typed(date);
    const bool useToday = date.empty() || date == kEmptyDateMask || !IsDate(typed);
    const Date chosen = useToday ? Today() : CDate(typed);
    const int year = Year(chosen);
    const int month = Month(chosen);
    const int length = monthLength(month, year);
    int day = Day(chosen);
    // date gets the chosen day before the clamping below, so it holds the date used, not the
    // boundary returned.
    date = dateText(day, month, year);

    if (day < 1) day = 1;
    if (day > length) day = length;
    const bool firstHalf = day <= 15;
    // Day 15 still counts as the first half: 15/03/2024 gives 01/03/2024 with mode true and
    // 15/03/2024 with mode false. Day 16 with mode false gives the month's length from DiasMes.
    const int boundary = firstHalf ? (mode ? 1 : 15) : (mode ? 16 : length);
    return dateText(boundary, month, year);
}

bool FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form,
                 ObjectRef& control, DateEntryFlavor flavor) {
    // Declared first so control is emptied even when readNumber raises or the message box is
    // shown.
    const ClearOnExit clear(control);
    namePrefix = UCase(Trim(namePrefix));
    const long prefixLength = Len(namePrefix);

    int day = 0, month = 0, year = 0;
    if (typedDate != kEmptyDateMask) {
        // Mid is 1-based: characters 1-2 are the day, 4-5 the month and the last four the year,
        // whatever separators the text holds.
        day = readNumber(Mid(typedDate, 1, 2));
        month = readNumber(Mid(typedDate, 4, 2));
        year = readNumber(Right(typedDate, 4));
    }
    // The blank mask leaves all three at 0, which fails both range checks and so always ends in
    // the message.
    const bool yearInRange = year >= 1930 && year <= 2029;
    const bool monthInRange = month >= 1 && month <= 12;

    if (yearInRange && monthInRange) {
        const int length = monthLength(month, year);
        // A day past the month's end is cut to its last day rather than rejected; only a day below
        // 1 falls through to the message, which then names no range.
        if (day > length) day = length;
        if (day >= 1) {
            const std::string text = dateText(day, month, year);
            for (const ui::ControlRef& c : form.controls()) {
                // control is set before the name test, so it refers to each control visited,
                // matching or not.
                control = c;
                if (UCase(Left(c->name(), prefixLength)) == namePrefix)
                    c->setProperty("Text", text);
            }
            return false;
        }
    }

    std::string message = "Atención Sr. Usuario:" + breaks(3);
    message += "Ud. capturó incorrectamente está fecha: " + std::string(typedDate) + breaks(3);
    if (!yearInRange)
        message += "El rango de Años es de: 1930 al 2029, Ud. capturó: " + std::to_string(year) +
                   breaks(2);
    if (!monthInRange)
        message +=
            "El rango de Meses es del: 1 al 12, Ud. capturó: " + std::to_string(month) + breaks(2);
    message += flavor == DateEntryFlavor::Hours ? "Favor de Verificar y Corregir, Gracias.."
                                                : "Favor de Verificar y Corregir, Gracias...";
    message += breaks(2);
    ui::messageBox(message, ui::Buttons::OK, ui::Icon::Information, "ERROR en la Fecha");
    return true;
}

}  // namespace corwin::toolbox
