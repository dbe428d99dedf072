/*
 * Writes the activity log and the folder stamp file. ActivityLog::Log picks a step by mode: start
 * opens the log in logFolder, adding banner and version lines only to a new file; activity lines
 * are written only while a file is open; end writes the closing lines and then drops the handle.
 * Log swallows every failure through failureOf, while ArchStay lets failures raise. Every version
 * line needs the thread's utility instance through longDateText.
 */
#include "hours/core/activity_log.h"

#include <system_error>
#include <vector>

#include "hours/core/thread_state.h"
#include "runtime/clock.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/regional.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/banner.h"

namespace corwin::hours {

namespace fs = std::filesystem;

namespace {

// normaliseItem appends this after each item, and activityLine puts it after the user and after
// the module and employee, so later items join without their own separator.
constexpr std::string_view kItemSeparator = ", ";

// Clears the open-log state when the end of the log is done, however it went.
class CloseOnExit {
  public:
    CloseOnExit(std::optional<AppendFile>& file, fs::path& path) : file_(file), path_(path) {}
    ~CloseOnExit() {
        file_.reset();
        path_.clear();
    }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

  private:
    std::optional<AppendFile>& file_;
    fs::path& path_;
};

std::string timestamp() {
    return generalDateText(Now());
}

// An item's text for the line: Null and omitted items add nothing.
std::string itemText(const Variant& item) {
    // Omitted and Null items are not strings, so they give empty text and activityLine skips them.
    return item.type() == VarType::String ? item.asString() : std::string();
}

std::string userName(std::string_view gsUserCode) {
    const std::string user = Trim(gsUserCode);
    // A blank or all-space user code falls back to the fixed name.
    return user.empty() ? "Usuario" : user;
}

}  // namespace

fs::path logFolder() {
    const fs::path folder = resolveNoCase(translatePath("C:\\CorWin\\Log\\"));
    // The Log folder is used only when its Log.Dir stamp exists in it.
    if (fileExists(resolveNoCase(folder / "Log.Dir"))) return folder;
    return installRoot();
}

std::string longDateText() {
    std::vector<Variant> args{Variant(), Variant("E"), Variant(""), Variant(true), Variant(true)};
    // requireUtilityInstance raises when the thread has none, so the start and end version lines
    // and the stamp lines fail with it.
    return CStr(requireUtilityInstance().invoke("Fechador", args));
}

std::string startVersionLine(std::string_view version) {
    return "***** Corvana 2, Versión: " + std::string(version) + " " + longDateText() + " *****";
}

std::string endVersionLine(std::string_view version) {
    return "***** «Corvana 2», Versión: " + std::string(version) + " " + longDateText() + " *****";
}

void normaliseItem(Variant& item) {
    // Omitted and Null stay as they are so activityLine drops them; for example "  7 " becomes "7,
    // ".
    if (item.isEmpty() || item.isNull()) return;
    item = Variant(Trim(CStr(item)) + std::string(kItemSeparator));
}

std::string activityLine(std::string_view user, std::string_view moduleName,
                         const Variant& employeeValue, const Variant& startDate,
                         const Variant& endDate, const Variant& comment) {
    std::string line(user);
    const std::string module = Trim(moduleName);
    if (!module.empty()) line += std::string(kItemSeparator) + module;
    // Without an employee, its separator goes before the first later item.
    bool separatorPending = true;
    if (const std::string employee = itemText(employeeValue); !employee.empty()) {
        line += std::string(kItemSeparator) + employee;
        separatorPending = false;
    }
    for (const Variant* item : {&startDate, &endDate, &comment}) {
        const std::string text = itemText(*item);
        if (text.empty()) continue;
        if (separatorPending) line += kItemSeparator;
        separatorPending = false;
        line += text;
    }
    return line;
}

void ActivityLog::Log(int mode, std::string_view moduleName, Variant& employeeValue,
                      Variant& startDate, Variant& endDate, Variant& comment,
                      std::string_view logOption, std::string_view gsUserCode,
                      std::string_view version) {
    // Only the exact text "No" turns logging off; any other option, empty included, logs.
    if (logOption == "No") return;
    // The log must never disturb its client: whatever fails loses the rest of
    // this call's lines and nothing more.
    (void)failureOf([&] {
        const std::string user = userName(gsUserCode);
        switch (mode) {
            case 1:
                start(user, version);
                break;
            case 2:
                // Before a start has opened the file, the activity line is dropped and the items
                // are left unnormalised.
                if (!file_) return;
                for (Variant* item : {&employeeValue, &startDate, &endDate, &comment}) {
                    normaliseItem(*item);
                }
                file_->writeLine(
                    activityLine(user, moduleName, employeeValue, startDate, endDate, comment) +
                    " " + timestamp());
                break;
            case 3:
                if (file_) end(user, version);
                break;
            default:
                break;
        }
    });
}

void ActivityLog::start(const std::string& user, std::string_view version) {
    const fs::path path = resolveNoCase(logFolder() / kLogFileName);
    // This is checked before opening, because the open creates the file; only a new file gets the
    // banner and the start version line.
    const bool existed = fileExists(path);
    // A second start replaces the handle; the older one is closed first.
    file_.reset();
    path_.clear();
    // If the open raises, the handle and path were already cleared, so a failed start leaves the
    // log closed with no stale path.
    file_.emplace(path);
    path_ = path;
    if (!existed) {
        for (const std::string& line : toolbox::logBanner()) file_->writeLine(line);
        file_->writeLine("");
        file_->writeLine(startVersionLine(version));
        file_->writeLine("");
    }
    file_->writeLine(user + ": Inicia el Uso de Corvana. " + timestamp());
}

void ActivityLog::end(const std::string& user, std::string_view version) {
    // Made first, so the handle and path are dropped after the last line or as soon as any write
    // raises.
    const CloseOnExit close(file_, path_);
    file_->writeLine(user + ", Finaliza el Uso de Corvana. " + timestamp());
    file_->writeLine("");
    file_->writeLine(endVersionLine(version));
    file_->writeLine("");
}

std::vector<std::string> stayStampLines(std::string_view version) {
    std::vector<std::string> lines{""};
    for (std::string& line : toolbox::stampBanner()) lines.push_back(std::move(line));
    lines.push_back("");
    lines.push_back(endVersionLine(version));
    lines.push_back("");
    return lines;
}

void ArchStay(const std::string& folderName, const std::string& fileName,
              const std::string& version) {
    const std::string stampName = fileName + ".Dir";
    const std::string stampPath = folderName + stampName;
    const std::vector<std::string> found = dirLookup(stampPath);
    // The old stamp is removed only when the lookup finds exactly one entry with exactly the
    // stamp's name; a failed removal raises PathFileAccessError.
    if (found.size() == 1 && found.front() == stampName) {
        std::error_code failed;
        fs::remove(resolveNoCase(translatePath(stampPath)), failed);
        if (failed) raise(err::PathFileAccessError);
    } else {
        // In every other case nothing is removed, and folderName is created when it is missing.
        const fs::path folder = translatePath(folderName);
        if (!folderExists(resolveNoCase(folder))) makeFolder(folder);
    }
    // The lines are made before the file is touched, so a missing date text
    // leaves no half-written stamp.
    const std::vector<std::string> lines = stayStampLines(version);
    // Whatever stood in the stamp's place, a link included, is gone: the
    // stamp goes into a file of its own, never through a link put back since.
    AppendFile(resolveNoCase(translatePath(stampPath))).writeLines(lines);
}

}  // namespace corwin::hours
