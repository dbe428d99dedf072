#include "exporter/records/record_step.h"

#include <limits>
#include <string_view>

#include "exporter/base/run_log.h"
#include "exporter/records/delivery_journal.h"
#include "exporter/records/record_files.h"
#include "runtime/convert.h"
#include "runtime/date.h"
#include "runtime/format.h"
#include "runtime/regional.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace {

// The enrolment text of a full-form record as a 32-bit number, 0 when it is
// no number or out of range.
std::int32_t enrolmentValue(const std::string& text) {
    double value = 0;
    if (readNumber(text, value) != NumberReading::Number) return 0;
    if (!(value >= std::numeric_limits<std::int32_t>::min() - 0.5 &&
          value < std::numeric_limits<std::int32_t>::max() + 0.5)) {
        return 0;
    }
    return roundToLong(value);
}

std::string rejectionLine(const RecordSource& source, const std::string& enrolment,
                          std::int32_t state, const std::string& dateTime) {
    return "Reloj=" + source.twoDigit + ";Tipo=" + std::to_string(source.type) +
           ";Enrrolado=" + enrolment + ";Estado=" + std::to_string(state) + ";FechaHora=" + dateTime;
}

// The part both forms share once the record is counted: the length line, then
// the record line when the date and time and the state make one.
void decide(RecordStep& step, const RecordSource& source, std::int64_t enrolment,
            const std::string* dateTime, const std::string& returnedDateTime, std::int32_t state,
            const std::string& enrolmentText) {
    const std::string& shown = dateTime ? *dateTime : returnedDateTime;
    step.logLines.push_back(recordLogLine(
        RecordLogLine::Length, {shown, " = (", std::to_string(Len(shown)), " = 19) Caracteres."}));
    const std::string letter = stateLetter(state);
    const bool fits = enrolment >= 0 && enrolment <= kLargestEnrolment;
    // The first thing that keeps the record from making a line is its reason.
    if (!dateTime) {
        step.setAsideReason = "la fecha y hora «" + returnedDateTime + "» no es un momento real";
    } else if (Len(*dateTime) != 19) {
        step.setAsideReason = "la fecha y hora «" + *dateTime + "» tiene " +
                              std::to_string(Len(*dateTime)) + " caracteres y no 19";
    } else if (letter.empty()) {
        step.setAsideReason = "el código de estado " + std::to_string(state) + " no tiene letra (0 a 4)";
    } else if (!fits) {
        step.setAsideReason = "el número de Enrrolado " + enrolmentText +
                              " no cabe en los seis dígitos de la línea; recortado sería el "
                              "de otro empleado";
    }
    if (step.setAsideReason.empty()) {
        step.line =
            recordLine(source.twoDigit, enrolmentSixDigits(std::to_string(enrolment)), *dateTime, letter);
    } else {
        step.rejection = rejectionLine(source, enrolmentText, state, returnedDateTime);
    }
}

// True when `text` is already what the conversion below makes of it: a real
// moment written "dd/mm/yyyy hh:nn:ss", with a four-digit year from 1000 on.
// The terminal link writes its records' times so; reading such a text as a
// date and writing it again gives it back unchanged, so the run spares itself
// both for every record. Anything else goes the whole way.
bool inLineForm(std::string_view text) {
    static constexpr std::string_view kShape = "00/00/0000 00:00:00";
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
    }
    const auto at = [&](std::size_t i, std::size_t n) {
        int value = 0;
        for (std::size_t k = i; k < i + n; ++k) value = value * 10 + (text[k] - '0');
        return value;
    };
    const int year = at(6, 4);
    return year >= 1000 && isValidDay(year, at(3, 2), at(0, 2)) && at(11, 2) <= 23 &&
           at(14, 2) <= 59 && at(17, 2) <= 59;
}

}  // namespace

std::string recordKey(const ShortFormRecord& record) {
    return shortRecordKey(record.enrolment, record.firstCode, record.state, record.dateTime);
}

std::string recordKey(const FullFormRecord& record) {
    return fullRecordKey(record.enrolment, record.firstCode, record.state, record.year,
                         record.month, record.day, record.hour, record.minute, record.second,
                         record.lastCode);
}

RecordStep shortFormStep(const ShortFormRecord& record, const RecordSource& source) {
    RecordStep step;
    step.key = recordKey(record);
    const std::string enrolment = std::to_string(record.enrolment);
    // A text that is no real date and time cannot make a line; the record is
    // set aside whole.
    std::optional<std::string> converted;
    const std::string* dateTime = &record.dateTime;
    if (!inLineForm(record.dateTime)) {
        step.conversionFailure = failureOf(
            [&] { converted = Format(CDate(Variant(record.dateTime)), "dd/mm/yyyy hh:nn:ss"); });
        dateTime = converted ? &*converted : nullptr;
    }
    step.logLines.reserve(2);
    step.logLines.push_back(
        recordLogLine(RecordLogLine::Loading, {std::to_string(source.type), ", Enrrolado = ", enrolment}));
    decide(step, source, record.enrolment, dateTime, record.dateTime, record.state, enrolment);
    return step;
}

RecordStep fullFormStep(const FullFormRecord& record, const RecordSource& source) {
    RecordStep step;
    step.key = recordKey(record);
    const std::string text = dayMonthYearTime(record.day, record.month, record.year, record.hour,
                                              record.minute, record.second);
    const std::int32_t value = enrolmentValue(record.enrolment);
    if (value <= 0) {
        step.counted = false;
        step.rejection = rejectionLine(source, record.enrolment, record.state, text);
        step.setAsideReason = "sin número de Enrrolado (el reloj dio «" + record.enrolment + "»)";
        return step;
    }
    step.logLines.reserve(2);
    step.logLines.push_back(recordLogLine(
        RecordLogLine::Loading, {std::to_string(source.type), ", Enrrolado = ", record.enrolment}));
    // Parts that make no real date and time (30 February, hour 25 ...) make no line.
    const bool real = isValidDay(record.year, record.month, record.day) && record.hour >= 0 &&
                      record.hour <= 23 && record.minute >= 0 && record.minute <= 59 &&
                      record.second >= 0 && record.second <= 59;
    decide(step, source, value, real ? &text : nullptr, text, record.state, record.enrolment);
    return step;
}

}  // namespace corwin::exporter
