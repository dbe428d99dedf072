#pragma once
// Independent parts of the encoder's work (strips of MCU rows, runs of
// blocks) shared between the calling thread and one more. Each part writes
// only its own outputs, so the result is the same with one thread or two.

#include <cstdint>
#include <functional>

namespace corwin::media::jpeg {

// How many threads share the work on a picture of `pixels` pixels:
// `requested` when it is 1 or 2; for 0, two when the picture is large enough
// to repay starting a thread and this process may run on two cores, else one.
int threadsFor(int requested, std::int64_t pixels);

// Splits [0, count) into `threads` consecutive ranges (1 or 2) and runs
// work(begin, end) on each, the first range on a new thread and the last on
// this one; returns when all have finished, true when every part returned
// true. A part's exception is thrown here once both have finished. When no
// thread can be started the ranges run here in turn.
bool inParts(int threads, std::int32_t count,
             const std::function<bool(std::int32_t begin, std::int32_t end)>& work);

}  // namespace corwin::media::jpeg
