#pragma once
// The activity log "Corvana.Log" and the hours library's folder stamp file.
// The log is best-effort: it never reports a failure. The stamp file reports
// every failure as a VbError. Both are written only into files of their own
// (AppendFile): a log name that is a link, dangling or not, a file with a
// second name or a FIFO leaves the log closed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/append_file.h"
#include "runtime/variant.h"

namespace corwin::hours {

inline constexpr std::string_view kLogFileName = "Corvana.Log";

// The folder the log lives in: <root>/Log when the stamp file <root>/Log/Log.Dir
// exists, else the install root.
std::filesystem::path logFolder();

// The long date text of today with the time, in Spanish, from the thread's
// utility instance (error 91 without one).
std::string longDateText();

// The version lines: the start of a new log names the product plainly, the end
// of a log and the stamp file put it between « and ».
std::string startVersionLine(std::string_view version);
std::string endVersionLine(std::string_view version);

// An activity item as the log keeps it: omitted stays omitted, Null stays Null,
// anything else becomes its text trimmed and followed by ", ".
void normaliseItem(Variant& item);

// The activity line before its timestamp, from the normalised items.
std::string activityLine(std::string_view user, std::string_view moduleName,
                         const Variant& employeeValue, const Variant& startDate,
                         const Variant& endDate, const Variant& comment);

// The open-log state of one VantorDLL instance.
class ActivityLog {
  public:
    // 1 starts the log, 2 writes an activity line, 3 ends it; anything else,
    // or logOption "No", does nothing. Never raises.
    void Log(int mode, std::string_view moduleName, Variant& employeeValue, Variant& startDate,
             Variant& endDate, Variant& comment, std::string_view logOption,
             std::string_view gsUserCode, std::string_view version);

    bool isOpen() const { return file_.has_value(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    void start(const std::string& user, std::string_view version);
    void end(const std::string& user, std::string_view version);

    std::filesystem::path path_;
    std::optional<AppendFile> file_;
};

// The stamp file's lines: an empty line, the maker's 16-line box, an empty
// line, the version line and an empty line.
std::vector<std::string> stayStampLines(std::string_view version);

// Writes folderName + fileName + ".Dir" afresh, creating the folder folderName when it is
// missing. An existing stamp is removed first, a link of any kind in its
// place included (only the link goes), and the stamp is written into a new
// file of its own. Raises on any failure (75 for a folder that cannot be made, or
// for a link or FIFO put in the stamp's place after the removal).
void ArchStay(const std::string& folderName, const std::string& fileName,
              const std::string& version);

}  // namespace corwin::hours
