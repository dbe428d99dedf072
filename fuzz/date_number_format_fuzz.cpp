// Reading dates and numbers from text, and Format with any pattern, under
// the default regional settings. Expected failures are the runtime's errors
// (VbError); what is read is a usable value, and a date written as
// "dd/mm/yyyy hh:nn:ss" or a number written by numberText reads back as the
// same value.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/convert.h"
#include "runtime/date.h"
#include "runtime/format.h"
#include "runtime/variant.h"
#include "runtime/vb_error.h"

namespace {

using corwin::Date;

// Serial numbers of 1 January 100 and of the last second of 31 December 9999.
constexpr double kFirstDay = -657434;
constexpr double kLastDay = 2958465.99998;

[[noreturn]] void broken(const char* what, const std::string& text) {
    std::fprintf(stderr, "date/number/format: %s: \"%s\"\n", what, text.c_str());
    std::abort();
}

template <class Step>
void orRuntimeError(Step&& step) {
    try {
        step();
    } catch (const corwin::VbError&) {
        // A value the runtime refuses: the client sees the error.
    }
}

void checkDate(const std::string& text) {
    Date date;
    if (!corwin::parseDate(text, date)) return;
    if (!std::isfinite(date.serial) || date.serial < kFirstDay - 1 || date.serial > kLastDay + 1)
        broken("date read out of range", text);
    const std::string written = corwin::Format(date, "dd/mm/yyyy hh:nn:ss");
    Date back;
    if (!corwin::parseDate(written, back)) broken("written date does not read", written);
    if (corwin::splitDate(back) != corwin::splitDate(date)) broken("date does not read back", text);
}

void checkNumber(const std::string& text) {
    double value = 0;
    if (corwin::readNumber(text, value) != corwin::NumberReading::Number) return;
    if (!std::isfinite(value)) broken("number read is not finite", text);
    const std::string written = corwin::numberText(value);
    double back = 0;
    if (corwin::readNumber(written, back) != corwin::NumberReading::Number)
        broken("written number does not read", written);
    if (corwin::numberText(back) != written) broken("number does not read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string pattern = input.ConsumeRandomLengthString(48);
    const double number = input.ConsumeFloatingPoint<double>();
    const double serial = input.ConsumeFloatingPointInRange(kFirstDay, kLastDay);
    const std::string text = input.ConsumeRemainingBytesAsString();
    if (text.size() > 256) return 0;

    checkDate(text);
    checkNumber(text);
    orRuntimeError([&] { (void)corwin::Val(text); });
    orRuntimeError([&] { (void)corwin::IsNumeric(text); });
    orRuntimeError([&] { (void)corwin::Format(text, pattern); });
    orRuntimeError([&] { (void)corwin::Format(Date{serial}, pattern); });
    if (std::isfinite(number)) orRuntimeError([&] { (void)corwin::formatNumber(number, pattern); });
    return 0;
}
