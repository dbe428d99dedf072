/*
 * Tracks whether the record file's current bytes were already mailed, and whether a send of them
 * was under way, using a hard-linked sent marker and small notes in the journal folder. Each note
 * holds the file's length and fingerprint from noteText, so it matches only while the record file
 * has exactly the bytes it was written for, and any added line breaks the match. A send calls
 * noteSendStarting or noteSendInParts first, then markRecordFileMailed and noteSendEnded once the
 * outcome is known. recordFileState, sendMayHaveReachedServer and readSendInParts read that state
 * back at the next run, and discardMailedRecordFile clears it together with the file.
 */
#include "exporter/records/mailed_record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

#include "exporter/records/record_files.h"
#include "runtime/file_system.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoteName = "Enviado.Txt";
constexpr std::string_view kSendingNoteName = "Enviando.Txt";
constexpr std::string_view kKeptMessageName = "Enviando.Eml";

fs::path notePath(const fs::path& journalFolder) {
    return journalFolder / std::string(kNoteName);
}

fs::path sendingNotePath(const fs::path& journalFolder) {
    return journalFolder / std::string(kSendingNoteName);
}

// The note's text for a file's bytes: its length and a 64-bit FNV-1a fingerprint.
std::string noteText(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Room for the longest text: 9 + up to 20 length digits + 2 + 7 + 16 hex digits + 2 makes 56
    // characters, plus the terminating zero.
    char text[80];
    std::snprintf(text, sizeof text, "Longitud=%zu\r\nHuella=%016llx\r\n", bytes.size(),
                  static_cast<unsigned long long>(hash));
    return text;
}

// The entries themselves are compared: a symbolic link named like the sent
// marker that points at the record file is not its second name.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // lstat leaves links unresolved, so both entries must be regular non-link entries sharing
    // device and inode, which is what a hard link gives; a missing entry on either side yields
    // false.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && !S_ISLNK(sa.st_mode) &&
           !S_ISLNK(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Makes a new name in `folder` durable: the sent mark must outlast a power
// loss as surely as the mail it stands for.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) raiseFileError(err::PathFileAccessError, folder);
    // The descriptor is closed before anything is raised, so a failed fsync does not leave it
    // open.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) raiseFileError(err::PathFileAccessError, folder);
}

void removeIfPresent(const fs::path& path) {
    // A name that is already gone counts as removed; any other unlink failure raises.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        raiseFileError(err::PathFileAccessError, path);
}

}  // namespace

RecordFileState recordFileState(const RunFiles& files, const fs::path& journalFolder) {
    const auto length = fileLength(files.recordFilePath);
    // A missing or zero-length file is Empty before anything else is read; fileLength raises for a
    // symbolic link in the record file's place.
    if (!length || *length == 0) return RecordFileState::Empty;
    if (sameFile(files.recordFilePath, files.sentMarkerPath)) return RecordFileState::Mailed;
    const fs::path note = notePath(journalFolder);
    // The note matches only when its whole text equals the text computed now, so one appended line
    // (new length and fingerprint) makes the file Unsent again.
    if (fileExists(note) && readFileBytes(note, Links::Refuse) ==
                                noteText(readFileBytes(files.recordFilePath, Links::Refuse))) {
        return RecordFileState::Mailed;
    }
    return RecordFileState::Unsent;
}

MailedMark markRecordFileMailed(const RunFiles& files, const fs::path& journalFolder) {
    const bool linked = !failureOf([&] {
        // linkat cannot create a name that already exists, so a marker left from an earlier file
        // is removed first.
        removeIfPresent(files.sentMarkerPath);
        // Flags 0: a link in the record file's place is linked itself, never
        // what it points to (recordFileState has refused such a file anyway).
        if (::linkat(AT_FDCWD, files.recordFilePath.c_str(), AT_FDCWD, files.sentMarkerPath.c_str(),
                     0) != 0)
            raiseFileError(err::PathFileAccessError, files.sentMarkerPath);
        syncFolder(files.sentMarkerPath.parent_path());
    });
    if (linked) return MailedMark::Linked;
    // Reached only when the link could not be made or synced; the note is the second way.
    const bool noted = !failureOf([&] {
        if (!folderExists(journalFolder)) makeFolder(journalFolder);
        replaceFileAtomically(notePath(journalFolder),
                              noteText(readFileBytes(files.recordFilePath, Links::Refuse)),
                              Links::Refuse);
    });
    if (noted) return MailedMark::Noted;
    // The last way: when emptying fails as well, its error leaves this call.
    emptyFile(files.recordFilePath);
    return MailedMark::Emptied;
}

void noteSendStarting(const RunFiles& files, const fs::path& journalFolder) {
    if (!folderExists(journalFolder)) makeFolder(journalFolder);
    // Holds only the length and fingerprint with nothing after them, so sendMayHaveReachedServer
    // sees a matching send while readSendInParts finds no parts.
    replaceFileAtomically(sendingNotePath(journalFolder),
                          noteText(readFileBytes(files.recordFilePath, Links::Refuse)),
                          Links::Refuse);
}

void noteSendEnded(const fs::path& journalFolder) {
    // Removing the note raises on failure, unlike removing the kept message after it.
    removeIfPresent(sendingNotePath(journalFolder));
    // Without its note the kept message matches no send.
    ignoreFailure([&] { removeIfPresent(keptMessagePath(journalFolder)); });
}

fs::path keptMessagePath(const fs::path& journalFolder) {
    return journalFolder / std::string(kKeptMessageName);
}

namespace {

constexpr std::string_view kPartKey = "Parte=";
constexpr std::string_view kAcceptedWord = "enviada";
constexpr std::string_view kPendingWord = "pendiente";
constexpr std::string_view kUnreadablePartsText = "La nota del envío en partes no se puede leer";

// The sending note's text when it begins with the record file's length and
// fingerprint (a send in parts follows them with its parts); none otherwise.
std::optional<std::string> matchingSendingNote(const RunFiles& files,
                                               const fs::path& journalFolder) {
    const fs::path note = sendingNotePath(journalFolder);
    if (!fileExists(note) || !fileExists(files.recordFilePath)) return std::nullopt;
    std::string text = readFileBytes(note, Links::Refuse);
    const std::string expected = noteText(readFileBytes(files.recordFilePath, Links::Refuse));
    // compare yields nonzero when the note is shorter than the expected text, so a cut-off note
    // does not match.
    if (text.compare(0, expected.size(), expected) != 0) return std::nullopt;
    // What follows the fingerprint: empty for a plain send, "Parte=" lines for a send in parts.
    return text.substr(expected.size());
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Only a whole run of decimal digits that fits in 64 bits is a number: "12x", "-1", " 1", an
    // empty field or an overflowing one give none.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// "Parte=2/3;1048576;1040000;pendiente"
std::optional<NotedPart> partOfLine(std::string_view line) {
    if (line.substr(0, kPartKey.size()) != kPartKey) return std::nullopt;
    line.remove_prefix(kPartKey.size());
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t semicolon = line.find(';', at);
        // With no further semicolon the find gives npos, so substr takes the rest of the line as
        // the last field and the loop stops.
        fields.push_back(line.substr(at, semicolon - at));
        if (semicolon == std::string_view::npos) break;
        at = semicolon + 1;
    }
    // "Parte=2/3;1048576;1040000;pendiente" gives four fields: part 2 of 3, starting at byte
    // 1048576, 1040000 bytes long, not yet accepted; a fifth field or a missing one rejects the
    // line.
    if (fields.size() != 4) return std::nullopt;
    const std::size_t slash = fields[0].find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto index = number(fields[0].substr(0, slash));
    const auto count = number(fields[0].substr(slash + 1));
    const auto offset = number(fields[1]);
    const auto length = number(fields[2]);
    // Only the two words noteSendInParts writes are valid; any other state word makes the line
    // unreadable.
    if (!index || !count || !offset || !length || fields[3].empty() ||
        (fields[3] != kAcceptedWord && fields[3] != kPendingWord)) {
        return std::nullopt;
    }
    return NotedPart{{static_cast<int>(*index), static_cast<int>(*count), *offset, *length},
                     fields[3] == kAcceptedWord};
}

}  // namespace

bool sendMayHaveReachedServer(const RunFiles& files, const fs::path& journalFolder) {
    return matchingSendingNote(files, journalFolder).has_value();
}

void noteSendInParts(const RunFiles& files, const fs::path& journalFolder,
                     const std::vector<NotedPart>& parts) {
    std::string text = noteText(readFileBytes(files.recordFilePath, Links::Refuse));
    for (const NotedPart& p : parts) {
        // One line per part, in the order given, such as "Parte=1/2;0;1048576;enviada" and CR LF;
        // readSendInParts expects exactly this shape and order.
        text += std::string(kPartKey) + std::to_string(p.part.index) + "/" +
                std::to_string(p.part.count) + ";" + std::to_string(p.part.offset) + ";" +
                std::to_string(p.part.length) + ";" +
                std::string(p.accepted ? kAcceptedWord : kPendingWord) + "\r\n";
    }
    if (!folderExists(journalFolder)) makeFolder(journalFolder);
    // The whole note is replaced atomically each time, so a reader sees either the previous list
    // of parts or the new one.
    replaceFileAtomically(sendingNotePath(journalFolder), text, Links::Refuse);
}

std::optional<std::vector<NotedPart>> readSendInParts(const RunFiles& files,
                                                      const fs::path& journalFolder) {
    const std::optional<std::string> rest = matchingSendingNote(files, journalFolder);
    // No note, a note for other bytes, or a plain-send note with no parts: none.
    if (!rest || rest->empty()) return std::nullopt;
    // A record file missing by now counts as zero bytes.
    const auto length = fileLength(files.recordFilePath).value_or(0);
    std::vector<NotedPart> parts;
    std::string_view text = *rest;
    std::uint64_t next = 0;
    while (!text.empty()) {
        // Every line, the last one included, must end in CR LF; a final line without it raises
        // below.
        const std::size_t end = text.find("\r\n");
        const auto part = partOfLine(text.substr(0, end));
        // The parts follow each other without a gap and cover the file.
        if (!part || end == std::string_view::npos || part->part.offset != next ||
            part->part.index != static_cast<int>(parts.size()) + 1) {
            raiseFileError(err::PathFileAccessError, kUnreadablePartsText,
                           sendingNotePath(journalFolder));
        }
        next += part->part.length;
        parts.push_back(*part);
        text.remove_prefix(end + 2);
    }
    // Example: for a 2088576-byte file, lengths 1048576 and 1040000 end at 2088576, and the last
    // line's count must be 2.
    if (next != length || parts.back().part.count != static_cast<int>(parts.size())) {
        raiseFileError(err::PathFileAccessError, kUnreadablePartsText,
                       sendingNotePath(journalFolder));
    }
    return parts;
}

void discardMailedRecordFile(const RunFiles& files, const fs::path& journalFolder) {
    // Unlinking drops only this name; the sent marker, when present, keeps the file's data until
    // it is removed below.
    if (::unlink(files.recordFilePath.c_str()) != 0 && errno != ENOENT) {
        // Its sent mark is the one other name a mailed file may have.
        emptyFile(files.recordFilePath, files.sentMarkerPath);
    }
    // Once the record file is gone, a marker or note left behind matches nothing.
    ignoreFailure([&] { removeIfPresent(files.sentMarkerPath); });
    ignoreFailure([&] { removeIfPresent(notePath(journalFolder)); });
    [[maybe_unused]] const auto sending =
        failureOf([&] { removeIfPresent(sendingNotePath(journalFolder)); });
    ignoreFailure([&] { removeIfPresent(keptMessagePath(journalFolder)); });
}

}  // namespace corwin::exporter
