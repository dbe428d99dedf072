#pragma once
// The hours library's class VantorDLL: hour arithmetic and date entry (the
// toolbox's routines), configuration files, the progress displays, the splash
// window and the activity log. Instances of one thread share the thread's
// state (hours/core/thread_state.h); the open log is each instance's own.

#include <cstdint>
#include <string>
#include <string_view>

#include "hours/core/activity_log.h"
#include "runtime/component.h"
#include "runtime/currency.h"
#include "runtime/variant.h"
#include "ui/window.h"

#define CORWIN_EXPORT __attribute__((visibility("default")))

namespace corwin::hours {

inline constexpr const char* kLibraryName = "Vantor_DLL";

class CORWIN_EXPORT VantorDLL : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    // Makes a new utility instance for the thread, as Class_Initialize does.
    VantorDLL();
    ~VantorDLL() override;
    VantorDLL(const VantorDLL&) = delete;
    VantorDLL& operator=(const VantorDLL&) = delete;

    const com::MemberTable& memberTable() const override;

    // Replaces the thread's utility instance with a new Nilva of QuendaSys; a
    // failure leaves none and is not reported.
    void Class_Initialize();

    // Hour arithmetic on "HH:MM:SS" texts.
    std::int32_t Hrs2Seg(const Variant& hourValue);
    std::string Seg2Hrs(std::int32_t seconds);
    std::string Fillhours(std::string& vhours);
    // hour3 to hour6 add nothing when omitted or empty.
    std::string SumaHoras(const Variant& hour1, const Variant& hour2, const Variant& hour3 = {},
                          const Variant& hour4 = {}, const Variant& hour5 = {},
                          const Variant& hour6 = {});
    std::string RestaHoras(const Variant& hour1, const Variant& hour2);
    bool MasDeUnDia(std::int32_t seconds);

    // Progress displays: the thread's FrmProgressBar and FrmProgShow.
    void Delay(std::int32_t level = 2);
    Variant ProgressBar(Currency& value, Currency& minimum, Currency& maximum,
                        const std::string& showRecord = "",
                        const std::string& title = "Procesando ...", bool backToZero = false,
                        bool exitEffectWanted = false);
    Variant STIProgressBar(std::int16_t& percentage, const std::string& message = "",
                           const std::string& title = "Procesando ...", bool backToZero = false,
                           bool exitEffectWanted = false);
    Variant ProgressShow(double& record1, double& record2, const std::string& text1 = "",
                         const std::string& text2 = "", const std::string& title = "Procesando ...",
                         bool backToZero = false, bool exitEffectWanted = false);

    // Date entry.
    std::string FechaTxtBox(bool mode, std::string& date);
    Currency HrsNumericas(const std::string& hoursText);
    bool FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form);

    // Configuration files. An empty filePath means the library's own
    // file (Vantor_DLL.INI beside the library) and receives that path.
    void WrINI(std::string_view section, std::string_view key, std::string_view value,
               std::string& filePath, std::string_view extension = "INI");
    double RdINIInt(std::string_view section, std::string_view key, std::string& filePath,
                    std::int32_t value = 0, std::string_view extension = "INI");
    std::string RdINIStr(std::string_view sectionName, std::string_view keyName,
                         std::string& filePath, std::string_view defaultValue = "",
                         std::string_view extension = "INI");

    // The splash window; a Null among the values is error 94.
    void sSplash(const Variant& company, const Variant& copyright, const Variant& version,
                 const Variant& product);

    // The folder stamp file; failures are errors.
    void ArchStay(const std::string& folderName, const std::string& fileName,
                  const std::string& version);
    // The activity log; never fails. Present items are normalised in place.
    void Log(std::uint8_t mode, std::string_view moduleName, Variant& employee, Variant& startDate,
             Variant& endDate, Variant& comment, std::string_view logOption = "",
             std::string_view gsUserCode = "", std::string_view version = "");

    // This instance's open log, for tests and tools.
    const ActivityLog& activityLog() const { return log_; }

  private:
    ActivityLog log_;
    ObjectRef control_;  // FechaValida's iteration field
};

}  // namespace corwin::hours
