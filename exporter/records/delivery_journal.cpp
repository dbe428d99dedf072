/*
 * Keeps, per terminal, a small line-oriented file listing the keys of records already in the
 * output files, plus the output file lengths while a write is under way. readEntry and writeEntry
 * parse and produce that format. TerminalJournal owns one terminal's file for a visit: the
 * constructor loads the own or legacy entry and claims matching entries of other names,
 * takeWritten consumes earlier keys, beginWrite, noteWritten and commit bracket a write, and
 * forget removes the file once the terminal is cleared. recoverInterruptedWrites runs over every
 * entry, cutting files back to their marks.
 */
#include "exporter/records/delivery_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "exporter/records/record_files.h"
#include "runtime/file_system.h"
#include "runtime/text_file.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// Each line of an entry starts with one of these prefixes; readEntry ignores lines that start with
// none of them.
constexpr std::string_view kTerminalField = "Reloj=";
constexpr std::string_view kAddressField = "Direccion=";
constexpr std::string_view kStateField = "Estado=";
constexpr std::string_view kMarkField = "Marca=";
constexpr std::string_view kRecordField = "Registro=";
constexpr std::string_view kWriting = "Escribiendo";
constexpr std::string_view kWritten = "Escrito";

// Field text with every byte that could end or split a line written as %XX.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Spaces, controls, non-ASCII bytes and the separators '%', ';' and '=' are encoded, so a
        // field never breaks a line or a key: ';' (0x3B) becomes "%3B".
        if (byte < 0x21 || byte > 0x7E || c == '%' || c == ';' || c == '=') {
            const char code[3] = {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
            out.append(code, 3);
        } else {
            out.push_back(c);
        }
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string number(std::int64_t n) {
    return std::to_string(n);
}

// "Reloj_" and ".Txt" take ten bytes, so at least one byte must lie between them; legacy names and
// current names both match.
bool isEntryName(const std::string& name) {
    return name.size() > 10 && name.rfind("Reloj_", 0) == 0 &&
           name.compare(name.size() - 4, 4, ".Txt") == 0;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

using Entry = JournalEntry;

// Fields may come in any order. A later Reloj or Estado line overrides an earlier one. Any Estado
// value other than the writing word reads as not writing, as does an entry with no Estado line.
// Keys keep their file order, duplicates included.
Entry readEntry(const fs::path& file) {
    Entry entry;
    entry.name = file.filename().string();
    // The entry's bytes are ASCII (keys are escaped), and paths are kept as
    // they are: the lines are split without any decoding.
    for (const std::string& text : splitLines(readFileBytes(file, Links::Refuse))) {
        const std::string_view line = text;
        if (startsWith(line, kTerminalField)) {
            const std::string_view digits = line.substr(kTerminalField.size());
            std::int32_t terminal = 0;
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), terminal);
            // A terminal number with non-digits or trailing text makes the whole entry unreadable
            // rather than yielding a partial value.
            if (ec != std::errc() || end != digits.data() + digits.size()) {
                raise(err::PathFileAccessError, "número de reloj ilegible en " + file.string());
            }
            entry.terminal = terminal;
        } else if (startsWith(line, kAddressField)) {
            entry.address = std::string(line.substr(kAddressField.size()));
        } else if (startsWith(line, kStateField)) {
            entry.writing = line.substr(kStateField.size()) == kWriting;
        } else if (startsWith(line, kMarkField)) {
            // "Marca=LENGTH PATH"
            const std::string_view rest = line.substr(kMarkField.size());
            // The length is everything before the first space and the path is the rest, so a path
            // containing spaces survives.
            const std::size_t blank = rest.find(' ');
            if (blank == std::string_view::npos) raiseFileError(err::PathFileAccessError, file);
            FileMark mark;
            mark.length = std::stoull(std::string(rest.substr(0, blank)));
            mark.path = fs::path(std::string(rest.substr(blank + 1)));
            entry.marks.push_back(std::move(mark));
        } else if (startsWith(line, kRecordField)) {
            entry.keys.emplace_back(line.substr(kRecordField.size()));
        }
    }
    return entry;
}

// Lines are written in this order: Reloj; Direccion only when an address is known; Estado; the
// marks only in the writing state; then every key of `keys` followed by every key of `more`. Each
// line ends in CR LF.
void writeEntry(const fs::path& folder, const fs::path& file, std::int32_t terminal,
                const std::string& address, bool writing, const std::vector<FileMark>& marks,
                const std::vector<std::string>& keys, const std::vector<std::string>& more = {}) {
    std::string bytes;
    bytes += std::string(kTerminalField) + number(terminal) + "\r\n";
    if (!address.empty()) bytes += std::string(kAddressField) + escaped(address) + "\r\n";
    bytes += std::string(kStateField) + std::string(writing ? kWriting : kWritten) + "\r\n";
    if (writing) {
        for (const FileMark& mark : marks)
            bytes += std::string(kMarkField) + number(static_cast<std::int64_t>(mark.length)) +
                     " " + mark.path.string() + "\r\n";
    }
    // A terminal's entry may list tens of thousands of records: sized once.
    std::size_t size = bytes.size();
    for (const auto* list : {&keys, &more})
        for (const std::string& key : *list) size += kRecordField.size() + key.size() + 2;
    bytes.reserve(size);
    for (const auto* list : {&keys, &more}) {
        for (const std::string& key : *list) {
            bytes += kRecordField;
            bytes += key;
            bytes += "\r\n";
        }
    }
    // The folder is created on the first write, and readers treat a missing folder as an empty
    // journal.
    if (!folderExists(folder)) makeFolder(folder);
    replaceFileAtomically(file, bytes, Links::Refuse);
}

void removeEntry(const fs::path& file) {
    std::error_code ec;
    // remove() with an error code treats a missing file as no error, so removing an entry twice
    // does not raise.
    fs::remove(file, ec);
    if (ec) raiseFileError(err::PathFileAccessError, file);
}

// How many times each key is listed.
using KeyCounts = std::unordered_map<std::string, int>;

// Maps keys to multiplicities: {a, a, b} gives a:2, b:1.
KeyCounts counted(const std::vector<std::string>& keys) {
    KeyCounts counts;
    for (const std::string& key : keys) ++counts[key];
    return counts;
}

// True when `keys` are all in `within`, each as many times as listed.
bool listedIn(const std::vector<std::string>& keys, const KeyCounts& within) {
    for (const auto& [key, times] : counted(keys)) {
        const auto it = within.find(key);
        // Each key must appear at least as often in `within`: {a, a} is not listed in a:1.
        if (it == within.end() || it->second < times) return false;
    }
    return true;
}

// Every entry file of the folder, by name.
std::vector<fs::path> entryFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!folderExists(folder)) return files;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        if (isEntryName(item.path().filename().string())) files.push_back(item.path());
    }
    if (ec) raiseFileError(err::PathFileAccessError, folder);
    // Name order makes the reading and recovery order the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<JournalEntry> readJournalEntries(const fs::path& folder) {
    std::vector<JournalEntry> entries;
    for (const fs::path& file : entryFiles(folder)) {
        // An entry that cannot be read is claimed by nobody: it stays as it is.
        [[maybe_unused]] const auto unreadable =
            failureOf([&] { entries.push_back(readEntry(file)); });
    }
    return entries;
}

std::string journalEntryName(const std::string& address, std::int32_t terminal) {
    // The address as the list gave it after normalising: digits and points;
    // anything else is kept out of the file name.
    std::string safe;
    for (const char c : address) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '.' || c == '-';
        safe += plain ? c : '_';
    }
    char name[32];
    // %02d pads to two digits but does not cut: terminal 123 gives "Reloj_123_".
    std::snprintf(name, sizeof name, "Reloj_%02d_", static_cast<int>(terminal));
    return name + safe + ".Txt";
}

std::string legacyJournalEntryName(std::int32_t terminal) {
    char name[32];
    std::snprintf(name, sizeof name, "Reloj_%02d.Txt", static_cast<int>(terminal));
    return name;
}

std::string shortRecordKey(std::int32_t enrolment, std::int32_t firstCode, std::int32_t state,
                           std::string_view dateTime) {
    // The leading "1;", against "2;" in fullRecordKey, keeps the two forms from ever producing the
    // same key; shortRecordKey(15, 1, 0, "a b") gives "1;15;1;0;a%20b".
    std::string key = "1;";
    key.reserve(48);
    key += number(enrolment);
    key += ';';
    key += number(firstCode);
    key += ';';
    key += number(state);
    key += ';';
    appendEscaped(key, dateTime);
    return key;
}

std::string fullRecordKey(std::string_view enrolment, std::int32_t firstCode, std::int32_t state,
                          std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour, std::int32_t minute, std::int32_t second,
                          std::int32_t lastCode) {
    // Date and time parts are not padded, so month 3 is written "3"; the separators keep values
    // such as 1-12 and 11-2 apart.
    return "2;" + escaped(enrolment) + ";" + number(firstCode) + ";" + number(state) + ";" +
           number(year) + "-" + number(month) + "-" + number(day) + "_" + number(hour) + ":" +
           number(minute) + ":" + number(second) + ";" + number(lastCode);
}

TerminalJournal::TerminalJournal(fs::path folder, std::string address, std::int32_t terminal,
                                 const std::vector<JournalEntry>& others,
                                 const std::vector<std::string>& returned)
    : folder_(std::move(folder)),
      file_(folder_ / journalEntryName(address, terminal)),
      address_(std::move(address)),
      terminal_(terminal) {
    // Order matters: the legacy rename comes before reading, claim() may append to keys_, and
    // unused_ is built last so claimed records also count as already written and are skipped.
    bool own = fileExists(file_);
    if (!own) {
        // An entry an earlier version kept by number alone becomes this
        // terminal's; the rename takes it away from any other of that number.
        const fs::path legacy = folder_ / legacyJournalEntryName(terminal);
        if (fileExists(legacy)) {
            std::error_code ec;
            fs::rename(legacy, file_, ec);
            if (ec) raise(err::PathFileAccessError, "no se puede renombrar " + legacy.string());
            own = true;
        }
    }
    // A read failure raises out of the constructor, so no TerminalJournal is made for an
    // unreadable own entry.
    if (own) keys_ = readEntry(file_).keys;
    claim(others, returned);
    for (const std::string& key : keys_) ++unused_[key];
}

void TerminalJournal::claim(const std::vector<JournalEntry>& others,
                            const std::vector<std::string>& returned) {
    // Only an entry with this terminal's number or address may be its own.
    std::vector<const JournalEntry*> candidates;
    const std::string ownName = file_.filename().string();
    for (const JournalEntry& other : others) {
        const bool sameNumber = other.terminal == terminal_;
        const bool sameAddress = !other.address.empty() && other.address == address_;
        // Entries still in the writing state, entries with no keys, this terminal's own file and
        // its legacy name are never claimed.
        if (other.writing || other.keys.empty() || other.name == ownName ||
            other.name == legacyJournalEntryName(terminal_) || (!sameNumber && !sameAddress)) {
            continue;
        }
        candidates.push_back(&other);
    }
    if (candidates.empty() || returned.empty()) return;
    const KeyCounts all = counted(returned);
    const KeyCounts listed = counted(keys_);
    // The returned records that no entry accounts for yet.
    KeyCounts open = all;
    // Example: returned {a, a, b} and own keys {a} leave open as a:1, b:1. A candidate {a, b} is
    // then claimed and empties open, so a later candidate {a} fails the first test.
    for (const std::string& key : keys_) {
        if (const auto it = open.find(key); it != open.end() && --it->second == 0) open.erase(it);
    }
    for (const JournalEntry* other : candidates) {
        if (listedIn(other->keys, open)) {
            for (const std::string& key : other->keys) {
                // The find succeeds here: listedIn just proved each key is in open at least as
                // many times as this entry lists it.
                if (const auto it = open.find(key); --it->second == 0) open.erase(it);
                keys_.push_back(key);
            }
            // The entry is kept as read so that removeClaimed can later remove its file by name.
            claimed_.push_back(*other);
        } else if (listedIn(other->keys, listed) && listedIn(other->keys, all)) {
            // Taken over already by an earlier run that ended before it
            // could remove the entry: its records are this entry's.
            claimed_.push_back(*other);
        }
    }
}

void TerminalJournal::removeClaimed() {
    // A removal failure raises and leaves the remaining claimed files in place.
    for (const JournalEntry& entry : claimed_) removeEntry(folder_ / entry.name);
}

// Each key in unused_ counts how many earlier records it still covers: with a:2, two calls return
// true and the third returns false, so a third identical record is written.
bool TerminalJournal::takeWritten(const std::string& key) {
    const auto it = unused_.find(key);
    if (it == unused_.end()) return false;
    if (--it->second == 0) unused_.erase(it);
    return true;
}

void TerminalJournal::beginWrite(std::vector<FileMark> marks) {
    // The file is written first: if it cannot be written, the call raises and the in-memory state
    // stays not writing.
    writeEntry(folder_, file_, terminal_, address_, true, marks, keys_);
    marks_ = std::move(marks);
    writing_ = true;
}

void TerminalJournal::noteWritten(std::string key) {
    noted_.push_back(std::move(key));
}

void TerminalJournal::dropNoted() {
    noted_.clear();
}

void TerminalJournal::commit() {
    // With nothing to list, the entry file is removed instead of written; otherwise it is
    // rewritten in the written state, with no marks.
    if (keys_.empty() && noted_.empty()) {
        removeEntry(file_);
    } else {
        writeEntry(folder_, file_, terminal_, address_, false, {}, keys_, noted_);
    }
    // Memory changes only after the file step succeeded, so a raise leaves noted_ ready for
    // another commit.
    keys_.insert(keys_.end(), std::make_move_iterator(noted_.begin()),
                 std::make_move_iterator(noted_.end()));
    noted_.clear();
    writing_ = false;
}

void TerminalJournal::forget() {
    removeEntry(file_);
    keys_.clear();
    noted_.clear();
    // Clearing unused_ means nothing is skipped from now on, since the terminal no longer holds
    // those records.
    unused_.clear();
}

std::vector<JournalRecovery> recoverInterruptedWrites(const fs::path& folder) {
    std::vector<JournalRecovery> done;
    for (const fs::path& file : entryFiles(folder)) {
        JournalRecovery recovery;
        // Starts true so that an entry that cannot be read is still reported, with its failure.
        bool interrupted = true;
        recovery.entry = file.filename().string();
        recovery.failure = failureOf([&] {
            Entry entry = readEntry(file);
            // An entry with no Reloj line reports terminal 0.
            recovery.terminal = entry.terminal.value_or(0);
            recovery.address = entry.address;
            interrupted = entry.writing;
            if (!interrupted) return;
            // Each output file is cut to its length from before the write; the entry then keeps
            // only the keys it already had before that write.
            for (const FileMark& mark : entry.marks) cutFileBack(mark.path, mark.length);
            if (entry.keys.empty()) {
                removeEntry(file);
            } else {
                writeEntry(folder, file, recovery.terminal, entry.address, false, {}, entry.keys);
            }
        });
        // Entries that only list written records need nothing now.
        if (interrupted) done.push_back(std::move(recovery));
    }
    return done;
}

}  // namespace corwin::exporter
