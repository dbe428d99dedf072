#pragma once
// Whether the record file's lines have been mailed, so that no line goes out
// twice and none is dropped unsent.
//
// After a mail is sent, the record file gets a second name, the sent marker
// "DIVerivi.Zkm.Enviado", as a hard link: making it needs no disk space, it
// cannot be torn, and it stops matching as soon as the record file is
// replaced. Where no link can be made, a note in the journal folder
// ("Diario/Enviado.Txt") keeps the mailed file's length and fingerprint; where
// that cannot be written either, the mailed file is emptied (its lines are
// kept in the backup file), so the same lines can never be mailed again.

#include <filesystem>
#include <optional>
#include <vector>

#include "exporter/base/paths.h"
#include "exporter/base/record_part.h"

namespace corwin::exporter {

enum class RecordFileState {
    Empty,   // missing, or without a single byte
    Unsent,  // holds lines that have not been mailed
    Mailed,  // exactly the file that was mailed
};

// A symbolic link in the record file's place raises 75 naming it: its target
// is neither mailed nor marked. So does a record file with a second name other
// than its sent mark (a hard link) once it is read.
RecordFileState recordFileState(const RunFiles& files, const std::filesystem::path& journalFolder);

enum class MailedMark { Linked, Noted, Emptied };

// Marks the record file as mailed, by the first way that works. Raises
// VbError when none does.
MailedMark markRecordFileMailed(const RunFiles& files, const std::filesystem::path& journalFolder);

// A send under way: before the message goes to the server, a note in the
// journal folder ("Diario/Enviando.Txt") keeps the record file's length and
// fingerprint; it goes once the send has a definite outcome: accepted (and
// the file marked), or refused before the end of the data or by a reply to
// it. A note that still matches the record file at the next run tells that
// the file may have been delivered: the run was stopped between the end of
// the data and the mark, the server did not answer the end of the data, or
// a copy of such a file could not be sent. It is then mailed again unchanged
// (the same Message-ID lets the receiver tell the copy), never with new lines
// added.
void noteSendStarting(const RunFiles& files, const std::filesystem::path& journalFolder);
void noteSendEnded(const std::filesystem::path& journalFolder);
// The message of that send as it went ("Diario/Enviando.Eml"), so that its
// copy goes byte for byte; it goes with the note (noteSendEnded, and
// discardMailedRecordFile).
std::filesystem::path keptMessagePath(const std::filesystem::path& journalFolder);
bool sendMayHaveReachedServer(const RunFiles& files, const std::filesystem::path& journalFolder);

// A send in parts (a record file larger than the server takes): the note
// keeps, after the file's length and fingerprint, each part's place in the
// file and whether the server accepted it, rewritten as each part is
// accepted. While it matches, the file takes no line; the parts the server
// did not accept go out (again) unchanged, the accepted ones never again.
struct NotedPart {
    mail::RecordPart part;
    bool accepted = false;
    bool operator==(const NotedPart&) const = default;
};
void noteSendInParts(const RunFiles& files, const std::filesystem::path& journalFolder,
                     const std::vector<NotedPart>& parts);
// The parts of a note of a send in parts that matches the record file; none
// for any other note or none at all. A note that matches but whose parts
// cannot be read raises 75 naming it: the file must neither take lines nor
// go out whole.
std::optional<std::vector<NotedPart>> readSendInParts(const RunFiles& files,
                                                      const std::filesystem::path& journalFolder);

// Removes a mailed record file (emptying it where it cannot be removed), its
// marker and its note. Raises VbError when the file keeps its lines.
void discardMailedRecordFile(const RunFiles& files, const std::filesystem::path& journalFolder);

}  // namespace corwin::exporter
