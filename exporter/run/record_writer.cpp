#include "exporter/run/record_writer.h"

#include <utility>

#include "exporter/base/run_log.h"
#include "exporter/base/stop_request.h"
#include "runtime/scope_guard.h"
#include "runtime/text.h"

namespace corwin::exporter {

RecordWriter::RecordWriter(RunFiles files, RunLogOutlet& outlet)
    : files_(std::move(files)), outlet_(outlet) {}

RecordWriter::~RecordWriter() {
    for (const auto& [file, bytes] : {std::pair{&backup_, &backupBytes_},
                                      std::pair{&record_, &recordBytes_},
                                      std::pair{&rejected_, &rejectedBytes_}}) {
        // Nothing is told from here: the next run mends whatever this leaves.
        if (file->isOpen() && !bytes->empty()) [[maybe_unused]] const auto left = file->appendLines(*bytes);
    }
}

std::string journalTerminalText(std::int32_t number, const std::string& address) {
    return "El reloj número " + std::to_string(number) + (address.empty() ? "" : " en " + address);
}

void RecordWriter::undoInterruptedWrites() {
    std::vector<JournalRecovery> done;
    if (const auto failure = failureIn([&] { done = recoverInterruptedWrites(journalFolder()); })) {
        journalUnreadable_ = true;
        holdMail_ = true;
        const std::string text =
            "El Diario de registros NO se puede leer; ningún registro se escribe ni se "
            "borra en esta corrida; " +
            failureText(*failure);
        outlet_.logLine(text);
        outlet_.noteProblem(text);
        return;
    }
    // Entries that cannot be read stay out of this list: nobody claims them.
    attempt([&] { entries_ = readJournalEntries(journalFolder()); }, Guard::Harmless);
    for (const JournalRecovery& r : done) {
        const std::string name = journalTerminalText(r.terminal, r.address);
        if (r.failure) {
            unrecovered_.insert(r.entry);
            holdMail_ = true;
            const std::string text =
                name + ": NO se pudo deshacer la escritura interrumpida de una corrida anterior; " +
                failureText(failureFrom(*r.failure));
            outlet_.logLine(text);
            outlet_.noteProblem(text);
        } else {
            outlet_.logLine(name + ": se deshizo la escritura interrumpida de una corrida anterior; sus "
                          "registros se leen de nuevo ...");
        }
    }
}

WriterBlock RecordWriter::open(const std::string& address, std::int32_t number, bool reads,
                               const std::vector<std::string>& returned,
                               const std::string& name) {
    WriterBlock block;
    block.name = name.empty() ? journalTerminalText(number, address) : name;
    settle(journalEntryName(address, number));
    settle(legacyJournalEntryName(number));
    dropGathered();
    blockFailure_.reset();
    heldLog_.reset();
    heldLog_ = std::make_unique<HeldRunLog>();
    block.address = address;
    block.number = number;
    if (!attempt([&] { backup_.open(files_.backupFilePath); })) block.stopped = true;
    if (!attempt([&] {
            if (recordFileBlocked_) throw *recordFileBlocked_;
            record_.open(files_.recordFilePath);
        })) {
        block.stopped = true;
        holdMail_ = true;
    }
    if (reads && !block.stopped) beginJournal(block, returned);
    return block;
}

void RecordWriter::settle(const std::string& name) {
    std::erase_if(entries_, [&](const JournalEntry& entry) { return entry.name == name; });
}

void RecordWriter::beginJournal(WriterBlock& block, const std::vector<std::string>& returned) {
    const bool begun = attempt([&] {
        if (journalUnreadable_ ||
            unrecovered_.count(journalEntryName(block.address, block.number)) ||
            unrecovered_.count(legacyJournalEntryName(block.number))) {
            raise(err::PathFileAccessError,
                  "el Diario de registros del reloj no está al día: " +
                      (journalFolder() / journalEntryName(block.address, block.number)).string());
        }
        block.journal.emplace(journalFolder(), block.address, block.number, entries_, returned);
        const std::uint64_t rejected = fileLength(files_.rejectedFilePath).value_or(0);
        block.journal->beginWrite({{files_.backupFilePath, backup_.length()},
                                   {files_.recordFilePath, record_.length()},
                                   {files_.rejectedFilePath, rejected}});
    });
    if (!begun) {
        block.stopped = true;
        holdMail_ = true;
        return;
    }
    takeClaimed(block);
}

void RecordWriter::takeClaimed(WriterBlock& block) {
    for (const JournalEntry& entry : block.journal->claimed()) {
        settle(entry.name);
        outlet_.logLine(block.name + ": " + (journalFolder() / entry.name).string() +
                        " guardaba " + std::to_string(static_cast<std::int64_t>(entry.keys.size())) +
                        " registro(s) ya escritos del reloj número " +
                        std::to_string(entry.terminal.value_or(0)) +
                        (entry.address.empty() ? "" : " en " + entry.address) +
                        ", que no se había borrado; este reloj los trae de nuevo y no se "
                      "escriben otra vez ...");
    }
    // The terminal's own entry lists their records now: a file left behind
    // is claimed again, adding nothing, at the next visit.
    if (!block.journal->claimed().empty()) {
        attempt([&] { block.journal->removeClaimed(); }, Guard::Harmless);
    }
}

void RecordWriter::close(WriterBlock& block) {
    // The log goes on after the block, line by line, whatever happens here.
    const auto releaseLog = onScopeExit([&] {
        if (heldLog_) outlet_.flushLog(*heldLog_);
        heldLog_.reset();
    });
    writeGathered(block);
    bool flushed = attempt([&] { backup_.close(); });
    if (!attempt([&] { record_.close(); })) {
        flushed = false;
        holdMail_ = true;
    }
    if (rejected_.isOpen() && !attempt([&] { rejected_.close(); })) flushed = false;
    if (!block.journal || !block.journal->writing()) return;
    // Lines that may not have reached the disk are taken back: their records
    // stay on the terminal.
    if (!flushed) undoBlock(block);
    if (!attempt([&] { block.journal->commit(); })) {
        holdMail_ = true;
        undoBlock(block);
    }
}

std::optional<Failure> RecordWriter::closed(WriterBlock& block) {
    close(block);
    return blockFailure_;
}

void RecordWriter::forget(WriterBlock& block) {
    // A journal entry that outlives the clear only passes over records that
    // are no longer there; the next clear removes it.
    if (block.journal) attempt([&] { block.journal->forget(); }, Guard::Harmless);
}

void RecordWriter::undoBlock(WriterBlock& block) {
    // Should a file not go back, the journal still holds the lengths, and the
    // next run cuts it back before anything else.
    for (const FileMark& mark : block.journal->marks()) {
        attempt([&] { cutFileBack(mark.path, mark.length); });
    }
    block.journal->dropNoted();
    block.left += block.writtenNow;
    block.writtenNow = 0;
    block.linesNow = 0;
    block.stopped = true;
}

void RecordWriter::stopWriting(WriterBlock& block, const VbError& failure) {
    outlet_.failure(failureFrom(failure), Guard::Records);
    if (!blockFailure_) blockFailure_ = failureFrom(failure);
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

void RecordWriter::take(WriterBlock& block, RecordStep record) {
    if (!needsWriting(block, record.key)) return;
    // A record that is not counted is kept in the rejected-records file,
    // with its reason, and without the log lines of a counted one.
    const bool asLine = record.counted && record.line.has_value();
    gather(block, std::move(record), asLine);
}

void RecordWriter::gather(WriterBlock& block, RecordStep&& record, bool asLine) {
    Gathered g;
    g.key = std::move(record.key);
    if (record.counted) {
        g.conversionFailure = std::move(record.conversionFailure);
        g.logLines = std::move(record.logLines);
    }
    g.line = asLine;
    if (asLine) {
        // The sealing first: should it refuse the line, neither file has it.
        appendSealedRecordBytes(recordBytes_, *record.line);
        recordBytes_ += "\r\n";
        g.sealedEnd = recordBytes_.size();
        appendCp1252(backupBytes_, *record.line);
        backupBytes_ += "\r\n";
        g.end = backupBytes_.size();
        g.doneLogLine = recordLogLine(RecordLogLine::Record, *record.line);
    } else {
        appendCp1252(rejectedBytes_, record.rejection);
        rejectedBytes_ += "\r\n";
        g.end = rejectedBytes_.size();
        g.doneLogLine = recordLogLine(RecordLogLine::SetAside, {record.setAsideReason, " ..."});
    }
    for (const std::string& text : g.logLines) gatheredLogBytes_ += text.size();
    gatheredLogBytes_ += g.doneLogLine.size() + g.key.size();
    gathered_.push_back(std::move(g));
    if (backupBytes_.size() + recordBytes_.size() + rejectedBytes_.size() + gatheredLogBytes_ >=
        kGatherLimit) {
        writeGathered(block);
    }
}

void RecordWriter::dropGathered() {
    gathered_.clear();
    backupBytes_.clear();
    recordBytes_.clear();
    rejectedBytes_.clear();
    gatheredLogBytes_ = 0;
}

void RecordWriter::writeGathered(WriterBlock& block) {
    if (gathered_.empty()) return;
    // The first record whose lines did not reach every file, and why.
    std::size_t failedAt = gathered_.size();
    std::optional<VbError> failure;
    const auto fail = [&](std::size_t at, const VbError& why) {
        if (at >= failedAt) return;
        failedAt = at;
        failure = why;
    };
    // The bytes of the records before `at` in one file: the end of the last
    // of them that has bytes there.
    const auto bytesBefore = [&](std::size_t at, bool line, bool sealed) -> std::size_t {
        for (std::size_t i = at; i-- > 0;) {
            if (gathered_[i].line == line) return sealed ? gathered_[i].sealedEnd : gathered_[i].end;
        }
        return 0;
    };
    // Writes the gathered bytes of one file for the records before failedAt.
    const auto writeFile = [&](OutputFile& file, const std::string& bytes, bool line,
                               bool sealed) {
        const std::size_t size = bytesBefore(failedAt, line, sealed);
        if (size == 0) return;
        const OutputFile::Appended appended =
            file.appendLines(std::string_view(bytes).substr(0, size));
        if (!appended.failure) return;
        for (std::size_t i = 0; i < gathered_.size(); ++i) {
            const Gathered& g = gathered_[i];
            if (g.line == line && (sealed ? g.sealedEnd : g.end) > appended.kept) {
                fail(i, *appended.failure);
                break;
            }
        }
    };

    const std::uint64_t backupBefore = backup_.length();
    const std::uint64_t recordBefore = record_.length();
    writeFile(backup_, backupBytes_, true, false);
    writeFile(record_, recordBytes_, true, true);
    std::uint64_t rejectedBefore = 0;
    if (bytesBefore(failedAt, false, false) > 0) {
        if (const auto opened = failureOf([&] {
                if (!rejected_.isOpen()) rejected_.open(files_.rejectedFilePath);
            })) {
            for (std::size_t i = 0; i < gathered_.size(); ++i) {
                if (!gathered_[i].line) {
                    fail(i, *opened);
                    break;
                }
            }
        }
        rejectedBefore = rejected_.length();
        writeFile(rejected_, rejectedBytes_, false, false);
    }
    // Every file keeps the lines of the same records: those before the
    // first that failed.
    bool cutBack = true;
    if (failure) {
        const auto cut = [&](OutputFile& file, std::uint64_t before, bool line, bool sealed) {
            if (!file.isOpen()) return;
            if (failureOf([&] { file.cutBack(before + bytesBefore(failedAt, line, sealed)); }))
                cutBack = false;
        };
        cut(backup_, backupBefore, true, false);
        cut(record_, recordBefore, true, true);
        cut(rejected_, rejectedBefore, false, false);
    }

    // The records' log lines go out together, in their order; whatever else
    // the outlet logs comes between them where it belongs.
    std::vector<std::string_view> logLines;
    logLines.reserve(gathered_.size() * 3);
    const auto writeLogLines = [&] {
        outlet_.logLines(logLines);
        logLines.clear();
    };
    for (std::size_t i = 0; i < gathered_.size(); ++i) {
        Gathered& g = gathered_[i];
        if (i > failedAt) {
            ++block.left;
            continue;
        }
        if (const auto& conversion = g.conversionFailure) {
            writeLogLines();
            outlet_.failure(failureFrom(*conversion), Guard::Harmless);
        }
        for (const std::string& text : g.logLines) logLines.push_back(text);
        if (i == failedAt) {
            writeLogLines();
            if (!cutBack) undoBlock(block);
            stopWriting(block, *failure);
            continue;
        }
        block.journal->noteWritten(std::move(g.key));
        ++block.writtenNow;
        if (g.line) ++block.linesNow;
        logLines.push_back(g.doneLogLine);
    }
    writeLogLines();
    dropGathered();
}

}  // namespace corwin::exporter
