/*
 * Formats a Failure's number and description as one "ERROR: n - text" line.
 */
#include "exporter/base/failure.h"

namespace corwin::exporter {

std::string failureText(const Failure& failure) {
    return "ERROR: " + std::to_string(failure.number) + " - " + failure.description;
}

}  // namespace corwin::exporter
