#pragma once
// A run started by the superuser on an install root that belongs to another
// user (the service's) runs as that user, so every file it makes or replaces
// stays the service's: a file left to root would stop the service's next runs.

#include <filesystem>
#include <string>

namespace corwin::exporter {

struct OwnerSwitch {
    enum class Outcome {
        Unchanged,  // not the superuser, or the root is missing or root's own
        Switched,   // the process now runs as the root's owner
        Failed,     // a step of the switch failed: the process must not go on
    };
    Outcome outcome = Outcome::Unchanged;
    // Switched: the run log's line; Failed: what failed and why.
    std::string text;
};

// When the effective user is the superuser and `root` is a folder owned by
// another user, becomes that user for good: the user's groups (only its
// group when it has no entry in the user database), its group, then the
// user itself. Nothing below `root` is touched.
OwnerSwitch becomeInstallOwner(const std::filesystem::path& root);

}  // namespace corwin::exporter
