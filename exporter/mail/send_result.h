#pragma once
// The outcome of a mail: sent, or the failure that kept it from going out.
// A mail that does not go out is an expected failure: it travels as this
// value from the transport up to the run, never as an exception.
//
// A failure is definite when the server cannot hold the message: the send
// ended before the end of the data, or the server refused the data with a
// reply. When the end of the data went out and no reply came (time limit,
// connection lost, stop request), the server may have stored the message:
// the outcome is unknown, and the message must only ever be sent again
// unchanged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "exporter/base/failure.h"

namespace corwin::exporter::mail {

// Where a mail ended.
enum class SendOutcome {
    Sent,     // the server accepted the message
    Failed,   // the server does not hold the message
    Unknown,  // not sent as far as the sender knows, but the server may hold it
};

struct [[nodiscard]] SendResult {
    SendOutcome outcome = SendOutcome::Failed;
    // What kept the mail from going out; nothing when sent. Its description
    // never contains the password.
    std::optional<Failure> failure;
    // When sent: the server's reply to the end of the data ("250 2.0.0 Ok:
    // queued as ABC123"), when the transport saw it.
    std::string reply = {};
    // When sent: the run log's line naming the mail (acceptedMailText of
    // record_mail.h), when the sender composed one.
    std::string acceptance = {};
    // The largest message the server takes, as it announced it (SIZE in its
    // answer to EHLO); 0 when it announced none or the session did not get
    // that far.
    std::uint64_t sizeLimit = 0;
    // Refused for its size (552): a smaller message may go through.
    bool tooLarge = false;

    bool sent() const { return outcome == SendOutcome::Sent; }

    static SendResult success(std::string reply = {}) {
        return {SendOutcome::Sent, std::nullopt, std::move(reply)};
    }
    static SendResult failed(int number, std::string description) {
        return {SendOutcome::Failed, Failure{number, std::move(description)}};
    }
    static SendResult unanswered(int number, std::string description) {
        return {SendOutcome::Unknown, Failure{number, std::move(description)}};
    }
};

// Called once, the moment the server has accepted the message (its reply to
// the end of the data), before the transport takes its leave of the server.
// From then on the message counts as sent, whatever the rest of the session
// does; what the call does is done before the transport waits for anything.
using OnAccepted = std::function<void()>;

}  // namespace corwin::exporter::mail
