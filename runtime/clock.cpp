#include "runtime/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace corwin {

namespace {
std::mutex gMutex;
std::optional<Date> gFixed;

Date systemNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const Date day = DateSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return addSeconds(day, local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               static_cast<double>(ms) / 1000.0);
}
}  // namespace

Date Now() {
    {
        std::lock_guard lock(gMutex);
        if (gFixed) return *gFixed;
    }
    return systemNow();
}

Date Today() {
    return DateValue(Now());
}

double Timer() {
    const Date now = Now();
    return toLinearSeconds(now) - toLinearSeconds(DateValue(now));
}

void setFixedNow(std::optional<Date> moment) {
    std::lock_guard lock(gMutex);
    gFixed = moment;
}

}  // namespace corwin
