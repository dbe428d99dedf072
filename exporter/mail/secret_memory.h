#pragma once
// Keeping the mail password out of what outlives its use: every buffer of
// ours that held it is overwritten, and once the process has held it no core
// file can be written and no other process of the user can read its memory.

#include <string>


namespace corwin::exporter::mail {

// Overwrites every byte of the text's buffer, up to its capacity (so what a
// longer earlier content left behind goes too), by a write the compiler may
// not drop, then empties the text. The buffer stays with the text.
void wipe(std::string& secret);

// The password of one session, in one buffer that is wiped when it goes.
class Secret {
  public:
    // Takes the text over and wipes what `source` still holds afterwards (a
    // short text is copied, not moved, by std::string).
    explicit Secret(std::string&& source);
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Whether the process may be dumped (PR_GET_DUMPABLE is 1).
bool processDumpable();
void setProcessDumpable(bool dumpable);

// Makes the process not dumpable for the rest of its life. A process that
// held a secret never becomes dumpable again: memory it freed (a library's
// buffers are not wiped) may still hold it.
inline void keepProcessNotDumpable() {
    setProcessDumpable(false);
}

}  // namespace corwin::exporter::mail
