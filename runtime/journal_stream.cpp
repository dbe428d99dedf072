/*
 * Decides whether a descriptor is the journal stream by comparing JOURNAL_STREAM's device and
 * inode with fstat. If it is, JournalStream swaps the stream's buffer for a JournalLineBuffer
 * until it is destroyed. That buffer writes "<N>" just before each line's first byte and resets
 * the priority to info after every prefix. logPriority reaches the buffer through rdbuf with
 * dynamic_cast, and writeLines feeds it one line at a time.
 */
#include "runtime/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace corwin {

namespace {

// A whole decimal number and nothing else.
std::optional<std::uintmax_t> decimalNumber(std::string_view text) {
    std::uintmax_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, a sign, overflow and trailing characters such as "12a".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool namesStream(std::string_view journalStream, int fd) {
    const std::size_t colon = journalStream.find(':');
    if (colon == std::string_view::npos) return false;
    const auto device = decimalNumber(journalStream.substr(0, colon));
    const auto inode = decimalNumber(journalStream.substr(colon + 1));
    if (!device || !inode) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    return static_cast<std::uintmax_t>(st.st_dev) == *device &&
           static_cast<std::uintmax_t>(st.st_ino) == *inode;
}

bool connectedToJournal(int fd) {
    const char* journalStream = std::getenv("JOURNAL_STREAM");
    return journalStream != nullptr && namesStream(journalStream, fd);
}

bool JournalLineBuffer::writePrefix() {
    // The enum values are the syslog digits, so Error gives "<3>" and Info "<6>".
    const char prefix[] = {'<', static_cast<char>('0' + static_cast<int>(next_)), '>'};
    if (target_.sputn(prefix, sizeof prefix) != static_cast<std::streamsize>(sizeof prefix))
        return false;
    // A priority given with logPriority lasts for one line only.
    next_ = LogPriority::Info;
    atLineStart_ = false;
    return true;
}

JournalLineBuffer::int_type JournalLineBuffer::overflow(int_type c) {
    // There is nothing to write for eof; not_eof reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize JournalLineBuffer::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    // Worked: "a\nb" writes a prefix and "a\n", then a prefix and "b", and leaves that line open
    // for the next write.
    while (done < n) {
        if (atLineStart_ && !writePrefix()) return done;
        const auto left = static_cast<std::size_t>(n - done);
        const void* newline = std::memchr(s + done, '\n', left);
        // Up to and with the line's end, or all that is left of an open line.
        const std::streamsize piece = newline ? static_cast<const char*>(newline) - (s + done) + 1
                                              : static_cast<std::streamsize>(left);
        const std::streamsize written = target_.sputn(s + done, piece);
        done += written;
        // A short write stops here, so done counts exactly the bytes that reached the target.
        if (written != piece) return done;
        if (newline) atLineStart_ = true;
    }
    return done;
}

int JournalLineBuffer::sync() {
    return target_.pubsync();
}

std::ostream& operator<<(std::ostream& out, PriorityOfNextLine next) {
    // On any other kind of buffer the manipulator does nothing.
    if (auto* journal = dynamic_cast<JournalLineBuffer*>(out.rdbuf()))
        journal->setNextPriority(next.priority);
    return out;
}

void writeLines(std::ostream& out, LogPriority priority, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Each piece ends with its newline, so every piece after the first starts a line and
        // carries the priority.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        out << logPriority(priority) << text.substr(0, length);
        text.remove_prefix(length);
    }
}

JournalStream::JournalStream(std::ostream& stream, int fd) : stream_(stream) {
    if (!connectedToJournal(fd) || stream.rdbuf() == nullptr) return;
    // Flushing first sends text already held by the stream out through the old buffer, without a
    // prefix.
    stream_.flush();
    buffer_.emplace(*stream.rdbuf());
    original_ = stream_.rdbuf(&*buffer_);
}

JournalStream::~JournalStream() {
    if (!buffer_) return;
    // Flushing before the swap back pushes pending bytes through the prefixing buffer.
    stream_.flush();
    stream_.rdbuf(original_);
}

}  // namespace corwin
