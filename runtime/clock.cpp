/*
 * Keeps one process-wide clock. Now() reads the system's local time unless setFixedNow has stored
 * a moment, and Today and Timer both go through Now(). The atomic flag lets the running clock be
 * read without taking the mutex, which guards only the stored moment.
 */
#include "runtime/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>

namespace corwin {

namespace {
std::mutex gMutex;
std::optional<Date> gFixed;
// Set while gFixed holds a moment: the running clock is read without the lock.
std::atomic<bool> gIsFixed{false};
// Counts the fixed moments, for nowSecondMark().
std::atomic<std::int64_t> gFixings{0};

Date systemNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // The local calendar fields hold whole seconds only, so the fraction comes from the epoch
    // count: 14:05:30.250 gives the day plus 50730.25 seconds.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const Date day = DateSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return addSeconds(day, local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                               static_cast<double>(ms) / 1000.0);
}
}  // namespace

Date Now() {
    if (gIsFixed.load(std::memory_order_acquire)) {
        std::lock_guard lock(gMutex);
        // Checked again under the lock: a setFixedNow(nullopt) between the flag's load and the
        // lock leaves gFixed empty, and the system time is read instead.
        if (gFixed) return *gFixed;
    }
    return systemNow();
}

std::int64_t nowSecondMark() {
    if (gIsFixed.load(std::memory_order_acquire)) {
        // Below every second of the running clock.
        return -1 - gFixings.load(std::memory_order_acquire);
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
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
    // Counted before the flag is stored with release, so a reader that sees the flag set also sees
    // this count.
    gFixings.fetch_add(1, std::memory_order_acq_rel);
    gIsFixed.store(moment.has_value(), std::memory_order_release);
}

}  // namespace corwin
