#include "exporter/run/record_writer.h"

#include "exporter/base/run_log.h"
#include "exporter/base/stop_request.h"

namespace corwin::exporter {

namespace {

std::string decimal(std::int64_t n) {
    return std::to_string(n);
}

}  // namespace

RecordWriter::RecordWriter(RunFiles files, StepTrap& trap)
    : files_(std::move(files)), trap_(trap) {}

void RecordWriter::undoInterruptedWrites() {
    std::vector<JournalRecovery> done;
    if (const auto failure = failureOf([&] { done = recoverInterruptedWrites(journalFolder()); })) {
        journalUnreadable_ = true;
        holdMail_ = true;
        const std::string text =
            "El Diario de registros NO se puede leer; ningún registro se escribe ni se "
            "borra en esta corrida; ERROR: " +
            decimal(failure->number()) + " - " + failure->description();
        trap_.logLine(text);
        trap_.noteProblem(text);
        return;
    }
    for (const JournalRecovery& r : done) {
        if (r.failure) {
            unrecovered_.insert(r.entry);
            holdMail_ = true;
            const std::string text =
                "Reloj " + decimal(r.terminal) +
                ": NO se pudo deshacer la escritura interrumpida de una corrida anterior; "
                "ERROR: " +
                decimal(r.failure->number()) + " - " + r.failure->description();
            trap_.logLine(text);
            trap_.noteProblem(text);
        } else {
            trap_.logLine("Reloj " + decimal(r.terminal) +
                          ": se deshizo la escritura interrumpida de una corrida anterior; sus "
                          "registros se leen de nuevo ...");
        }
    }
}

WriterBlock RecordWriter::open(const std::string& address, std::int32_t number, bool reads) {
    WriterBlock block;
    block.address = address;
    block.number = number;
    if (!trap_.step([&] { backup_.open(files_.backupFilePath); })) block.stopped = true;
    if (!trap_.step([&] {
            if (recordFileBlocked_) throw *recordFileBlocked_;
            record_.open(files_.recordFilePath);
        })) {
        block.stopped = true;
        holdMail_ = true;
    }
    if (reads && !block.stopped) beginJournal(block);
    return block;
}

void RecordWriter::beginJournal(WriterBlock& block) {
    const bool begun = trap_.step([&] {
        if (journalUnreadable_ ||
            unrecovered_.count(journalEntryName(block.address, block.number)) ||
            unrecovered_.count(legacyJournalEntryName(block.number))) {
            raise(err::PathFileAccessError,
                  "el Diario de registros del reloj no está al día: " +
                      (journalFolder() / journalEntryName(block.address, block.number)).string());
        }
        block.journal.emplace(journalFolder(), block.address, block.number);
        const std::uint64_t rejected = fileLength(files_.rejectedFilePath).value_or(0);
        block.journal->beginWrite({{files_.backupFilePath, backup_.length()},
                                   {files_.recordFilePath, record_.length()},
                                   {files_.rejectedFilePath, rejected}});
    });
    if (!begun) {
        block.stopped = true;
        holdMail_ = true;
    }
}

void RecordWriter::close(WriterBlock& block) {
    bool flushed = trap_.step([&] { backup_.close(); });
    if (!trap_.step([&] { record_.close(); })) {
        flushed = false;
        holdMail_ = true;
    }
    if (rejected_.isOpen() && !trap_.step([&] { rejected_.close(); })) flushed = false;
    if (!block.journal || !block.journal->writing()) return;
    // Lines that may not have reached the disk are taken back: their records
    // stay on the terminal.
    if (!flushed) undoBlock(block);
    if (!trap_.step([&] { block.journal->commit(); })) {
        holdMail_ = true;
        undoBlock(block);
    }
}

void RecordWriter::forget(WriterBlock& block) {
    // A journal entry that outlives the clear only passes over records that
    // are no longer there; the next clear removes it.
    if (block.journal) trap_.step([&] { block.journal->forget(); }, Guard::Harmless);
}

void RecordWriter::undoBlock(WriterBlock& block) {
    // Should a file not go back, the journal still holds the lengths, and the
    // next run cuts it back before anything else.
    for (const FileMark& mark : block.journal->marks()) {
        trap_.step([&] { cutFileBack(mark.path, mark.length); });
    }
    block.journal->dropNoted();
    block.left += block.writtenNow;
    block.writtenNow = 0;
    block.linesNow = 0;
    block.stopped = true;
}

void RecordWriter::stopWriting(WriterBlock& block, const VbError& failure) {
    trap_.trapped(failure.number(), failure.description(), Guard::Records);
    block.stopped = true;
    ++block.left;
    holdMail_ = true;
}

bool RecordWriter::needsWriting(WriterBlock& block, const std::string& key) {
    if (block.journal && block.journal->takeWritten(key)) {
        ++block.writtenBefore;
        return false;
    }
    // A stop request ends the writing as a failed write does: the lines
    // written stay and go into the journal, the rest stay on the terminal.
    if (!block.stopped && stopRequested() != 0) block.stopped = true;
    if (block.stopped) ++block.left;
    return !block.stopped;
}

void RecordWriter::take(WriterBlock& block, const RecordStep& record) {
    if (!needsWriting(block, record.key)) return;
    if (!record.counted) {
        // Not counted; kept in the rejected-records file, with its reason.
        rejectRecord(block, record.key, record.rejection, record.setAsideReason);
        return;
    }
    if (const auto& failure = record.conversionFailure) {
        trap_.trapped(failure->number(), failure->description(), Guard::Harmless);
    }
    for (const std::string& text : record.logLines) trap_.logLine(text);
    if (record.line) {
        writeLine(block, record.key, *record.line);
    } else {
        rejectRecord(block, record.key, record.rejection, record.setAsideReason);
    }
}

void RecordWriter::writeLine(WriterBlock& block, const std::string& key, const std::string& line) {
    // Both files take the line or neither does.
    const std::uint64_t backupBefore = backup_.length();
    if (const auto failure = failureOf([&] { backup_.writeLine(line); })) {
        stopWriting(block, *failure);
        return;
    }
    if (const auto failure = failureOf([&] { record_.writeLine(sealedRecordLine(line)); })) {
        if (failureOf([&] { backup_.cutBack(backupBefore); })) undoBlock(block);
        stopWriting(block, *failure);
        return;
    }
    block.journal->noteWritten(key);
    ++block.writtenNow;
    ++block.linesNow;
    trap_.logLine(recordLogLine(RecordLogLine::Record, line));
}

void RecordWriter::rejectRecord(WriterBlock& block, const std::string& key, const std::string& line,
                                const std::string& reason) {
    const auto failure = failureOf([&] {
        if (!rejected_.isOpen()) rejected_.open(files_.rejectedFilePath);
        rejected_.writeLine(line);
    });
    if (failure) {
        stopWriting(block, *failure);
        return;
    }
    block.journal->noteWritten(key);
    ++block.writtenNow;
    trap_.logLine(recordLogLine(RecordLogLine::SetAside, reason + " ..."));
}

}  // namespace corwin::exporter
