#pragma once
// Priorities for the lines a program writes to the system journal.
//
// A service's standard output and standard error are streams into the
// journal, which reads a "<N>" at the start of a line as that line's syslog
// priority. The service manager names the stream it connected in
// JOURNAL_STREAM ("DEVICE:INODE", decimal); only when a descriptor is that
// stream does the program prefix its lines, so a terminal or a file sees the
// very text it always saw.
//
//     const JournalStream err(std::cerr, STDERR_FILENO);  // first thing in main
//     std::cerr << logPriority(LogPriority::Error) << "Pakto_eMail: ...\n";
//
// Writers give the priority where they write; a line given none is info. On
// a stream that is not the journal the manipulator does nothing.

#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace corwin {

// The syslog levels the suite's programs use.
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// True when `journalStream` (the text of JOURNAL_STREAM) names the file
// `fd` is open on: its device and inode, in decimal, with a colon between.
bool namesStream(std::string_view journalStream, int fd);

// True when the service manager connected `fd` to the journal.
bool connectedToJournal(int fd);

// Passes every byte on to `target` and starts each line with "<N>", N the
// priority given for that line (info when none was). The prefix goes out with
// the line's first byte, so a line written in pieces, flushed between them,
// still gets exactly one.
class JournalLineBuffer : public std::streambuf {
  public:
    explicit JournalLineBuffer(std::streambuf& target) : target_(target) {}

    // The priority of the next line to start (this one when nothing of it
    // has been written yet).
    void setNextPriority(LogPriority priority) { next_ = priority; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    bool writePrefix();

    std::streambuf& target_;
    bool atLineStart_ = true;
    LogPriority next_ = LogPriority::Info;
};

struct PriorityOfNextLine {
    LogPriority priority;
};

// out << logPriority(LogPriority::Warning) << "...\n": the next line written
// to `out` carries that priority when `out` writes to the journal.
inline PriorityOfNextLine logPriority(LogPriority priority) {
    return PriorityOfNextLine{priority};
}
std::ostream& operator<<(std::ostream& out, PriorityOfNextLine next);

// Writes `text` as it is; every line it starts carries `priority`.
void writeLines(std::ostream& out, LogPriority priority, std::string_view text);

// While it lives, `stream` writes through a JournalLineBuffer when `fd` is the
// journal stream; at the end it flushes the stream and gives it back its own
// buffer.
class JournalStream {
  public:
    JournalStream(std::ostream& stream, int fd);
    ~JournalStream();
    JournalStream(const JournalStream&) = delete;
    JournalStream& operator=(const JournalStream&) = delete;

    bool prefixing() const { return buffer_.has_value(); }

  private:
    std::ostream& stream_;
    std::streambuf* original_ = nullptr;
    std::optional<JournalLineBuffer> buffer_;
};

}  // namespace corwin
