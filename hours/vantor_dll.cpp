/*
 * Implements VantorDLL's members, mostly by forwarding to the toolbox routines or to the hours
 * library's thread-level progress, splash and stamp functions. Construction runs Class_Initialize,
 * which renews the thread's shared utility instance. Each new VantorDLL therefore replaces the one
 * that earlier instances on the same thread were using. Configuration calls resolve their file
 * against this library's own path, while Log and FechaValida work on the instance's own log_ and
 * control_.
 */
#include "hours/vantor_dll.h"

#include <array>
#include <filesystem>

#include "hours/core/progress_displays.h"
#include "hours/core/splash.h"
#include "hours/core/thread_state.h"
#include "runtime/file_system.h"
#include "toolbox/core/config_access.h"
#include "toolbox/core/date_entry.h"
#include "toolbox/core/hours.h"

namespace corwin::hours {

// The names the component server registers for this class and that clients create it by.
const char* const VantorDLL::kProgId = "Vantor_DLL.VantorDLL";
const char* const VantorDLL::kClassId = "{9E4D4C0F-BB8A-421B-B78C-FF88CEEAF015}";
const char* const VantorDLL::kInterfaceId = "{D64DEB45-7166-458F-BE61-DF0C47E1AEC1}";

namespace {

// The path of this library, for its default configuration file.
std::filesystem::path thisLibrary() {
    // A static whose address lies inside this library, so modulePathOf is asked about the module
    // holding this code.
    static const int anchor = 0;
    return modulePathOf(&anchor);
}

}  // namespace

VantorDLL::VantorDLL() {
    // Runs on every construction, so each new instance drops the utility instance that earlier
    // instances of this thread were sharing and makes a fresh one.
    Class_Initialize();
}

VantorDLL::~VantorDLL() = default;

void VantorDLL::Class_Initialize() {
    renewUtilityInstance();
}

std::int32_t VantorDLL::Hrs2Seg(const Variant& hourValue) {
    return toolbox::Hrs2Seg(hourValue);
}
std::string VantorDLL::Seg2Hrs(std::int32_t seconds) {
    return toolbox::Seg2Hrs(seconds);
}
std::string VantorDLL::Fillhours(std::string& vhours) {
    return toolbox::Fillhours(vhours);
}
std::string VantorDLL::SumaHoras(const Variant& hour1, const Variant& hour2, const Variant& hour3,
                                 const Variant& hour4, const Variant& hour5, const Variant& hour6) {
    // Copies the six arguments into one array for the toolbox; hour3 to hour6 hold the header's
    // empty defaults when a C++ caller leaves them out.
    const std::array<Variant, 6> hours{hour1, hour2, hour3, hour4, hour5, hour6};
    return toolbox::SumaHoras(hours);
}
std::string VantorDLL::RestaHoras(const Variant& hour1, const Variant& hour2) {
    return toolbox::RestaHoras(hour1, hour2);
}
bool VantorDLL::MasDeUnDia(std::int32_t seconds) {
    return toolbox::MasDeUnDia(seconds);
}

void VantorDLL::Delay(std::int32_t level) {
    hours::Delay(level);
}
Variant VantorDLL::ProgressBar(Currency& value, Currency& minimum, Currency& maximum,
                               const std::string& showRecord, const std::string& title,
                               bool backToZero, bool exitEffectWanted) {
    // The result is always an empty Variant; the call's effect is on the thread's progress window
    // and on whatever hours::ProgressBar does with the by-reference arguments.
    hours::ProgressBar(value, minimum, maximum, showRecord, title, backToZero, exitEffectWanted);
    return Variant();
}
Variant VantorDLL::STIProgressBar(std::int16_t& percentage, const std::string& message,
                                  const std::string& title, bool backToZero,
                                  bool exitEffectWanted) {
    hours::STIProgressBar(percentage, message, title, backToZero, exitEffectWanted);
    return Variant();
}
Variant VantorDLL::ProgressShow(double& record1, double& record2, const std::string& text1,
                                const std::string& text2, const std::string& title, bool backToZero,
                                bool exitEffectWanted) {
    hours::ProgressShow(record1, record2, text1, text2, title, backToZero, exitEffectWanted);
    return Variant();
}

std::string VantorDLL::FechaTxtBox(bool mode, std::string& date) {
    return toolbox::FechaTxtBox(mode, date);
}
Currency VantorDLL::HrsNumericas(const std::string& hoursText) {
    return toolbox::HrsNumericas(hoursText);
}
bool VantorDLL::FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form) {
    // This instance's control_ is handed over on every call, so whatever the toolbox keeps in it
    // stays with this instance and is not shared with others.
    return toolbox::FechaValida(typedDate, namePrefix, form, control_,
                                toolbox::DateEntryFlavor::Hours);
}

void VantorDLL::WrINI(std::string_view section, std::string_view key, std::string_view value,
                      std::string& filePath, std::string_view extension) {
    // The file is resolved again before every write and read, using this library's path, so two
    // instances given an empty filePath use the same file.
    toolbox::writeIni(toolbox::resolveConfigFile(filePath, thisLibrary(), extension), section, key,
                      value);
}
double VantorDLL::RdINIInt(std::string_view section, std::string_view key, std::string& filePath,
                           std::int32_t value, std::string_view extension) {
    return toolbox::readIniInt(toolbox::resolveConfigFile(filePath, thisLibrary(), extension),
                               section, key, value);
}
std::string VantorDLL::RdINIStr(std::string_view sectionName, std::string_view keyName,
                                std::string& filePath, std::string_view defaultValue,
                                std::string_view extension) {
    return toolbox::readIniStr(toolbox::resolveConfigFile(filePath, thisLibrary(), extension),
                               sectionName, keyName, defaultValue);
}

void VantorDLL::sSplash(const Variant& company, const Variant& copyright, const Variant& version,
                        const Variant& product) {
    // No per-instance state is involved; the values go straight to the thread-level splash
    // function.
    hours::sSplash(company, copyright, version, product);
}

void VantorDLL::ArchStay(const std::string& folderName, const std::string& fileName,
                         const std::string& version) {
    hours::ArchStay(folderName, fileName, version);
}

void VantorDLL::Log(std::uint8_t mode, std::string_view moduleName, Variant& employee,
                    Variant& startDate, Variant& endDate, Variant& comment,
                    std::string_view logOption, std::string_view gsUserCode,
                    std::string_view version) {
    // Uses this instance's own log_, unlike the progress and splash calls, which go to
    // thread-level functions.
    log_.Log(mode, moduleName, employee, startDate, endDate, comment, logOption, gsUserCode,
             version);
}

}  // namespace corwin::hours
