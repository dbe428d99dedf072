#pragma once
// The outcome of a mail: sent, or the failure that kept it from going out.
// A mail that does not go out is an expected failure: it travels as this
// value from the transport up to the run, never as an exception.

#include <functional>
#include <string>
#include <utility>

namespace corwin::exporter::mail {

struct [[nodiscard]] SendResult {
    bool sent = false;
    int number = 0;           // 0 when sent; otherwise the failure's number
    std::string description;  // never contains the password

    static SendResult success() { return {true, 0, {}}; }
    static SendResult failure(int number, std::string description) {
        return {false, number, std::move(description)};
    }
};

// Called once, the moment the server has accepted the message (its reply to
// the end of the data), before the transport takes its leave of the server.
// From then on the message counts as sent, whatever the rest of the session
// does; what the call does is done before the transport waits for anything.
using OnAccepted = std::function<void()>;

}  // namespace corwin::exporter::mail
