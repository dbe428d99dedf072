#include "exporter/mail/secret_memory.h"

#include <sys/prctl.h>

#include <cstring>

namespace corwin::exporter::mail {

void wipe(std::string& secret) {
    // Growing to the capacity never reallocates; it makes the whole buffer
    // part of the text, so all of it may be written.
    secret.resize(secret.capacity());
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

Secret::Secret(std::string&& source) : text_(std::move(source)) {
    wipe(source);
}

Secret::~Secret() {
    wipe(text_);
}

bool processDumpable() {
    return ::prctl(PR_GET_DUMPABLE) == 1;
}

void setProcessDumpable(bool dumpable) {
    // Only fails for a value other than 0 or 1; there is nothing to report.
    ::prctl(PR_SET_DUMPABLE, dumpable ? 1L : 0L);
}

}  // namespace corwin::exporter::mail
