#pragma once
// What went wrong, as the exporter carries it from the place it happened to
// the run log, the report and standard error: the error's number and its
// description, and one way to say it ("ERROR: 61 - Disk full").

#include <optional>
#include <string>
#include <utility>

#include "runtime/vb_error.h"

namespace corwin::exporter {

struct Failure {
    int number = 0;
    std::string description;

    bool operator==(const Failure&) const = default;
};

// "ERROR: 61 - Disk full".
std::string failureText(const Failure& failure);

inline Failure failureFrom(const VbError& error) {
    return {error.number(), error.description()};
}

// Runs a step whose failure the caller takes as a value: nothing when it
// succeeded. Catches what failureOf (runtime/vb_error.h) catches.
template <class Step>
std::optional<Failure> failureIn(Step&& step) {
    if (auto error = failureOf(std::forward<Step>(step))) return failureFrom(*error);
    return std::nullopt;
}

}  // namespace corwin::exporter
