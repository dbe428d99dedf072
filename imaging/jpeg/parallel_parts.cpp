#include "imaging/jpeg/parallel_parts.h"

#include <sched.h>

#include <exception>
#include <system_error>
#include <thread>

namespace corwin::media::jpeg {

namespace {

// Below this a second thread costs about what it saves.
constexpr std::int64_t kSmallestSharedPicture = 1 << 17;

int usableCores() {
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            return CPU_COUNT(&set);
        }
        return static_cast<int>(std::thread::hardware_concurrency());
    }();
    return cores;
}

}  // namespace

int threadsFor(int requested, std::int64_t pixels) {
    if (requested == 1 || requested == 2) {
        return requested;
    }
    return pixels >= kSmallestSharedPicture && usableCores() >= 2 ? 2 : 1;
}

bool inParts(int threads, std::int32_t count,
             const std::function<bool(std::int32_t, std::int32_t)>& work) {
    if (threads < 2 || count < 2) {
        return work(0, count);
    }
    const std::int32_t middle = count / 2;
    bool firstDone = false;
    std::exception_ptr firstError;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                firstDone = work(0, middle);
            } catch (...) {
                // Nothing may leave a thread's function: whatever the half
                // throws is handed to the calling thread, which rethrows it
                // after the join. Nothing is ignored.
                firstError = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: both halves run here.
        const bool first = work(0, middle);
        return work(middle, count) && first;
    }
    bool secondDone = false;
    std::exception_ptr secondError;
    try {
        secondDone = work(middle, count);
    } catch (...) {
        // Held until the helper is joined (a joinable thread must not be
        // destroyed), then rethrown.
        secondError = std::current_exception();
    }
    helper.join();
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    if (secondError) {
        std::rethrow_exception(secondError);
    }
    return firstDone && secondDone;
}

}  // namespace corwin::media::jpeg
