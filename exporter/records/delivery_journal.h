#pragma once
// The delivery journal: what makes every record reach the backup and record
// files exactly once, whatever interrupts a run.
//
// A terminal keeps its records until it is cleared, and it is cleared only
// after its lines are safe on disk. A run that stops in between (killed,
// power lost, a full disk, a link that drops before the clear) leaves the
// records on the terminal, and the next run reads them again. The journal
// keeps, per terminal, one file below the install root, named after the
// terminal's number and address ("Diario/Reloj_01_192.168.1.10.Txt"), so
// that two terminals that report the same number never share one, with
//   - the key of every record of that terminal that is already in the files
//     while the terminal has not been cleared: all the record's fields,
//     seconds included, so two different punches never share a key; two
//     identical records are two entries, each used up by one record;
//   - while the terminal's lines are being written, the length every output
//     file had before the first of them (the writing state).
// Before a record becomes a line, the run looks its key up: a record an
// earlier run wrote is not written again. The file is replaced atomically
// when a terminal's writing begins and when it ends, and is removed once the
// terminal has been cleared.
//
// An entry found in the writing state at the start of a run was interrupted
// while its lines were written: every file is cut back to its recorded
// length, which removes that write's lines (the terminal still holds their
// records) and any torn line with them.
//
// An entry of an earlier version, named after the number alone
// ("Reloj_01.Txt"), is taken over by the first terminal of that number that
// opens its entry: it is renamed, so no second terminal can take it too.
//
// A terminal interrupted between its write and its clear may come back under
// another address (a new lease, the list edited) or another number: its
// entry then has another name, but the terminal, not cleared, still returns
// every record the entry lists. A terminal claims an entry of another name
// when
//   - the entry has its number or its address: the written line carries the
//     terminal's number, so a terminal that differs in both is another
//     terminal, whose punches are never taken for the entry's; and
//   - every record the entry lists (all its fields, each as many times as it
//     is listed) is among the records the terminal returned that its own
//     entry and its earlier claims do not account for already: another
//     terminal would have to hold every one of those punches, to the second.
// The claimed records join the terminal's own entry, are not written again,
// and the claimed entry's file goes once the terminal's entry lists them. An
// entry whose records the terminal's own entry lists already (a run ended
// between those two steps) is claimed without adding them again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/vb_error.h"

namespace corwin::exporter {

// The key of a record in the short form, from every field the terminal gave.
std::string shortRecordKey(std::int32_t enrolment, std::int32_t firstCode, std::int32_t state,
                           std::string_view dateTime);
// The key of a record in the full form, from every field the terminal gave.
std::string fullRecordKey(std::string_view enrolment, std::int32_t firstCode, std::int32_t state,
                          std::int32_t year, std::int32_t month, std::int32_t day,
                          std::int32_t hour, std::int32_t minute, std::int32_t second,
                          std::int32_t lastCode);

// An output file and its length before a terminal's lines.
struct FileMark {
    std::filesystem::path path;
    std::uint64_t length = 0;
};

// An entry as its file says it.
struct JournalEntry {
    std::string name;  // the file name
    std::optional<std::int32_t> terminal;
    std::string address;  // empty in an entry of an earlier version
    bool writing = false;
    std::vector<FileMark> marks;
    std::vector<std::string> keys;
};

// Every entry of the folder that can be read, in the order of their names;
// none when there is no folder. Raises VbError only when the folder itself
// cannot be read.
std::vector<JournalEntry> readJournalEntries(const std::filesystem::path& folder);

// The journal entry of one terminal during one visit. Every operation that
// changes the file raises VbError when it cannot be written.
class TerminalJournal {
  public:
    // Reads the entry of the terminal at `address` reporting `terminal` when
    // there is one, and claims among `others` (entries of other names, as
    // read) those its records bring back (see above); `returned` holds the
    // keys of every record the terminal returned in this visit.
    TerminalJournal(std::filesystem::path folder, std::string address, std::int32_t terminal,
                    const std::vector<JournalEntry>& others = {},
                    const std::vector<std::string>& returned = {});

    // The entries this terminal claimed, as they were read.
    const std::vector<JournalEntry>& claimed() const { return claimed_; }
    // Removes the files of the claimed entries; call once beginWrite() has
    // made their records this terminal's.
    void removeClaimed();

    // True, using the entry up, when an earlier run wrote a record with this
    // key and the terminal has not been cleared since.
    bool takeWritten(const std::string& key);
    // Makes durable, before the first line, the lengths the files have now.
    void beginWrite(std::vector<FileMark> marks);
    bool writing() const { return writing_; }
    const std::vector<FileMark>& marks() const { return marks_; }
    // A record of this visit that is now in the files.
    void noteWritten(std::string key);
    // Forgets the records noted in this visit (their lines were cut back).
    void dropNoted();
    // Makes the noted records durable and ends the writing state.
    void commit();
    // Removes the entry: the terminal has been cleared.
    void forget();

  private:
    // Claims among `others` the entries whose records `returned` brings back.
    void claim(const std::vector<JournalEntry>& others, const std::vector<std::string>& returned);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string address_;
    std::int32_t terminal_;
    std::vector<std::string> keys_;                // written by earlier runs
    std::vector<std::string> noted_;               // written in this visit
    std::unordered_map<std::string, int> unused_;  // earlier keys not yet met
    std::vector<FileMark> marks_;
    bool writing_ = false;
    std::vector<JournalEntry> claimed_;
};

// What the start of a run did about one terminal's interrupted write.
struct JournalRecovery {
    std::int32_t terminal = 0;
    std::string address;             // the terminal's, empty in an entry of an earlier version
    std::string entry;               // the entry's file name
    std::optional<VbError> failure;  // the files could not be cut back
};

// The file name of the entry of the terminal at `address` reporting `terminal`.
std::string journalEntryName(const std::string& address, std::int32_t terminal);
// The name an earlier version gave the entry of `terminal`.
std::string legacyJournalEntryName(std::int32_t terminal);

// Cuts back the files of every entry left in the writing state and ends that
// state. Raises VbError only when the folder itself cannot be read.
std::vector<JournalRecovery> recoverInterruptedWrites(const std::filesystem::path& folder);

}  // namespace corwin::exporter
