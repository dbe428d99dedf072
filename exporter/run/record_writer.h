#pragma once
// The run's output files and the delivery journal, one terminal's block at
// a time: the backup and record files take each record's line (both or
// neither), the rejected-records file the records that make none, and the
// terminal's journal entry (delivery_journal.h) notes each record once it is
// in the files, so that every record reaches them exactly once.
//
// A block opens the files and begins the journal (the files' lengths made
// durable before the first line), takes the records, and closes: the files
// forced to disk, the journal committed. Within a block the records' lines
// and their log lines gather in memory (at most about 64 KiB) and go out in
// one write per file; the log is held open for the block (HeldRunLog). A
// record's log lines go to the log only once its lines are in the files, in
// the order the records came, so the log reads as if each record were
// written on its own. Lines that may not have reached the
// disk are cut back and their records stay on the terminal. After the first
// failed write of a block no further record becomes a line, and the record
// file is not mailed in this run (holdMail). Failures go through the run's
// outlet.

#include <cstdint>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/base/run_log.h"
#include "exporter/records/delivery_journal.h"
#include "exporter/records/record_files.h"
#include "exporter/records/record_step.h"
#include "exporter/base/failure.h"
#include "exporter/run/run_log_outlet.h"

namespace corwin::exporter {

// One terminal's records as the writer took them.
struct WriterBlock {
    std::string address;
    std::int32_t number = 0;
    std::string name;  // how the log names the terminal
    std::optional<TerminalJournal> journal;
    // Set by the first failed write: no further record becomes a line.
    bool stopped = false;
    std::int32_t writtenNow = 0;     // records written in this visit
    std::int32_t left = 0;           // records left on the terminal for the next run
    std::int32_t writtenBefore = 0;  // records an earlier run wrote
    std::int32_t linesNow = 0;       // of writtenNow: lines; the rest were set aside
};

// A terminal known only by a journal entry, a number and an address, as the
// log names it: "El reloj número 4 en 127.0.0.9" (its place in this run's
// list is not known; the entry may be an earlier run's).
std::string journalTerminalText(std::int32_t number, const std::string& address);

class RecordWriter {
  public:
    RecordWriter(RunFiles files, RunLogOutlet& outlet);
    // A writer that goes with its block still open (the run ends at once)
    // leaves the lines it gathered in the files, as lines written one by one
    // would be: the journal still holds the lengths before them, and the
    // next run takes them back.
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Undoes the writes an interrupted run left (the journal's writing
    // entries), with a log line for each and a problem for each that could
    // not be undone. A journal that cannot be read keeps every terminal's
    // records on it in this run.
    void undoInterruptedWrites();
    // This run's lines cannot go into the record file, because of `why`.
    void blockRecordFile(const VbError& why) { recordFileBlocked_ = why; }

    // Opens the files for the records of terminal `number` at `address`;
    // `reads`: the terminal's records are read (its journal entry begins),
    // `returned` their keys, with which it claims the entries it left under
    // another address or number (delivery_journal.h); `name`, how the log
    // names the terminal (terminalLabel), its address and number when empty.
    [[nodiscard]] WriterBlock open(const std::string& address, std::int32_t number, bool reads,
                                   const std::vector<std::string>& returned = {},
                                   const std::string& name = {});
    // The journal's entries as the run found them, less those a terminal of
    // the run opened as its own or claimed.
    const std::vector<JournalEntry>& entriesLeft() const { return entries_; }
    // One record: a line in both files, a rejection, or nothing (an earlier
    // run wrote it; or the writing stopped, and it stays on the terminal).
    void take(WriterBlock& block, RecordStep record);
    // Writes the records taken so far and logs them, so that what the run
    // logs next follows their lines.
    void writeTaken(WriterBlock& block) { writeGathered(block); }
    // Forces the files to disk and commits the journal; undoes the block
    // when either fails. The block's first failure that may leave a record
    // unsafe, if any.
    [[nodiscard]] std::optional<Failure> closed(WriterBlock& block);
    // The terminal was cleared: its journal entry goes.
    void forget(WriterBlock& block);

    // A record could not be written or the journal kept: the record file is
    // not mailed in this run.
    bool holdMail() const { return holdMail_; }
    const RunFiles& files() const { return files_; }

  private:
    // Runs a file or journal step; its failure goes to the outlet (and, with
    // Guard::Records, is the block's). False when it failed.
    template <class Step>
    bool attempt(Step&& step, Guard guard = Guard::Records) {
        const auto failure = failureIn(std::forward<Step>(step));
        if (!failure) return true;
        outlet_.failure(*failure, guard);
        if (guard == Guard::Records && !blockFailure_) blockFailure_ = failure;
        return false;
    }
    void close(WriterBlock& block);
    void beginJournal(WriterBlock& block, const std::vector<std::string>& returned);
    // The entries of other names `block`'s terminal claimed: logged, their
    // files removed, and no longer left.
    void takeClaimed(WriterBlock& block);
    // The entry named `name` is no longer left.
    void settle(const std::string& name);
    void undoBlock(WriterBlock& block);
    void stopWriting(WriterBlock& block, const VbError& failure);
    // False when the record needs no line: the writing has stopped (the
    // record is counted as left) or an earlier run already wrote it.
    bool needsWriting(WriterBlock& block, const std::string& key);
    void writeLine(WriterBlock& block, const std::string& key, const std::string& line);
    // A record taken but not yet in the files.
    struct Gathered {
        std::string key;
        std::optional<VbError> conversionFailure;
        std::vector<std::string> logLines;  // before its line
        std::string doneLogLine;            // once its line is in
        OutputFile* file = nullptr;         // the rejected-records file, or the backup
        // The ends of its bytes in the gathered bytes of its file(s).
        std::size_t end = 0;
        std::size_t sealedEnd = 0;
        bool line = false;  // a line in the backup and record files, else a rejection
    };
    void gather(WriterBlock& block, RecordStep&& record, bool asLine);
    // Writes what gathered, then logs each record's lines in order. After a
    // failed write the records whose lines did not reach every file stay on
    // the terminal, as when each line is written alone.
    void writeGathered(WriterBlock& block);
    void dropGathered();

    static constexpr std::size_t kGatherLimit = 64 * 1024;

    RunFiles files_;
    RunLogOutlet& outlet_;
    // The open block's first failure that may leave a record unsafe.
    std::optional<Failure> blockFailure_;
    // Why this run's lines cannot go into the record file (a mailed file that
    // could not be removed), if so.
    std::optional<VbError> recordFileBlocked_;
    // Journal entries whose interrupted write could not be undone: the
    // records of their terminals stay on them until it can.
    std::set<std::string> unrecovered_;
    bool journalUnreadable_ = false;
    // The journal's entries found at the start, not yet settled by a terminal.
    std::vector<JournalEntry> entries_;
    bool holdMail_ = false;
    OutputFile backup_;
    OutputFile record_;
    OutputFile rejected_;
    std::vector<Gathered> gathered_;
    std::string backupBytes_;
    std::string recordBytes_;
    std::string rejectedBytes_;
    std::size_t gatheredLogBytes_ = 0;
    std::unique_ptr<HeldRunLog> heldLog_;
};

}  // namespace corwin::exporter
