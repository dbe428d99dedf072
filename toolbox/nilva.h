#pragma once
// The toolbox class Nilva. One source builds two libraries: QNS (the current
// interface) and QuendaSys (the older, smaller one, compiled with
// CORWIN_QUENDASYS). Each build has its own namespace, so both can live in one
// process.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/component.h"
#include "runtime/variant.h"
#include "ui/window.h"

#define CORWIN_EXPORT __attribute__((visibility("default")))

#if defined(CORWIN_QUENDASYS)
#define CORWIN_NILVA_NS quendasys
#else
#define CORWIN_NILVA_NS qns
#endif

namespace corwin::CORWIN_NILVA_NS {

#if defined(CORWIN_QUENDASYS)
inline constexpr bool kOlderBuild = true;
inline constexpr const char* kLibraryName = "QuendaSys";
#else
inline constexpr bool kOlderBuild = false;
inline constexpr const char* kLibraryName = "QNS";
#endif

class CORWIN_EXPORT Nilva : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    Nilva();
    ~Nilva() override;
    Nilva(const Nilva&) = delete;
    Nilva& operator=(const Nilva&) = delete;

    // Public state, free for clients unless said otherwise.
    ObjectRef Control;  // the control a control-walking operation is visiting
    ObjectRef Ap;
    bool Si_Password = false;
    bool Es_Supervisor = false;
    std::string gsUserCode;
    std::string gsUserRights;
    std::string Version;
    std::string Systema;
    std::string Name;  // reversed in place by ReverseName

    std::int32_t DebugID() const { return serial_; }

    void ReverseName();

    // System information: opens the PC information window (newInstance true) or the
    // older system window; modal is read as a boolean, omitted means true.
    void System(const Variant& modal = {}, bool newInstance = true);
    std::string WinVer();
    std::string ProcVer();
    std::string SysDirectory();
    std::string WinDirectory();

    // Configuration files. An empty filePath means the library's own
    // file (QNS.INI beside the library) and receives that path.
    void WriteINI(std::string_view section, std::string_view key, std::string_view value,
                  std::string& filePath, std::string_view extension = "INI");
    double ReadINIInt(std::string_view sectionName, std::string_view keyName, std::string& filePath,
                      std::int32_t defaultValue = 0, std::string_view extension = "INI");
    std::string ReadINIStr(std::string_view sectionName, std::string_view keyName,
                           std::string& filePath, std::string_view defaultValue = "",
                           std::string_view extension = "INI");

    std::string Centra_Textos(std::string_view text, std::int16_t length);

    // Window utilities: they act on a client's window through control names.
    void Efx(const std::int16_t& minimum, const std::int16_t& maximum, bool mode, ui::Window& form);
    void Botones(const bool& enabled, ui::Window& form);
    void Objetos(const std::string& namePrefix, bool setting, ui::Window& form);
    void ObjetosValor(std::string_view namePrefix, const Variant& setting, ui::Window& form);
    void Limpia_Textos(std::string_view field, ui::Window& form);
    std::string StrZero(std::string_view text, std::int16_t width, const Variant& fill = {});

    std::string DecBin(Currency number);
    std::string DecOct(Currency number);
    std::string DecHex(std::string_view xNum3);
    std::string BinDec(std::string_view xNum2);
    std::string BinOct(std::string_view xNum);
    std::string BinHex(std::string_view xNum);
    std::string OctBin(std::string_view xNum);
    std::string HexDec(std::string_view xNum5);
    std::string HexBin(std::string_view xNum);
    bool EsNumeroPar(std::int16_t& number);

    // Field cipher.
    std::string Encripta(std::string_view field);
    std::string DesEncripta(std::string_view field);

    // Calendar arithmetic. Dates may be given as dates or as day/month/year texts.
    bool Bisiesto(const Variant& year = {});
    std::int16_t DiasMes(std::int16_t month, std::int16_t year);
    std::string sDias(const Variant& date, bool spanish, bool fullName);
    std::string Meses(const Variant& date, bool spanish, bool fullName);
    std::string Lapso(const Variant& startDate, const Variant& endDate);

    // Hour arithmetic on "HH:MM:SS" texts.
    std::int32_t Hrs2Seg(const Variant& hourValue);
    std::string Seg2Hrs(std::int32_t seconds);
    std::string Fillhours(std::string& vhours);
    std::string SumaHoras(const Variant& hour1, const Variant& hour2);
    std::string RestaHoras(const Variant& hour1, const Variant& hour2);
    bool MasDeUnDia(std::int32_t seconds);

    Currency DiasFechas(const Variant& startDate, const Variant& endDate);
    Currency CalcFDias(Currency d, Currency m, Currency y);
    std::string Edad(const Variant& startDate, const Variant& endDate, std::string& asText,
                     bool dropZeros = true, bool showDays = false);
    std::string EdadG(const Variant& birthDate, const Variant& currentDate = {});
    std::string FechaTrans(const Variant& birthDate, const Variant& currentDate = {});

    // Date texts and date entry.
    std::string Fechador(const Variant& dateValue = {}, const Variant& languageValue = {},
                         const Variant& cityValue = {}, bool longText = true,
                         bool withTime = false);
    std::string Saludos(bool withDate, bool withTime);
    std::string FechaTxtBox(bool mode, std::string& date);
    Currency HrsNumericas(const std::string& hoursText);

    // Amounts in words and Roman numerals.
    std::string Letras(Currency amount, bool asMoney = true, std::string_view symbol = "$",
                       std::string_view currency = "Peso",
                       std::string_view nationalCurrency = "M.N.", bool upperCase = true,
                       bool inParentheses = false, bool showAmount = false,
                       bool amountInside = false);
    std::string NumRomano(std::int16_t value);

    // Photos named after a person's key, shown stretched in a picture control
    // (see toolbox/core/photo_display.h). The older build has no
    // Fotografia_Esp and looks in its fixed folder <install root>/Bascula/Fotos/.
#if defined(CORWIN_QUENDASYS)
    void Fotografia(const std::string& filePath, ui::Window& form);
#else
    void Fotografia_Esp(const std::string& filePath, ui::Control& pictureBox);
    void Fotografia(const std::string& picturesFolder, const std::string& filePath,
                    ui::Window& form);
#endif
    void NOFoto(ui::Window& form);
    // Opens the photo capture window; the path of the photo taken or chosen.
    std::string PhotoWay(const std::string& name, const std::string& path);

    // Checks a typed date and writes it into the matching controls of form;
    // true when the date was rejected (after telling the user).
    bool FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form);

    // User rights.
    bool Derecho(std::uint8_t position, std::string_view rights, bool tellUser = false,
                 const Variant& moduleName = {});
    bool Access(std::string_view sealedRights, std::int16_t moduleNumber);

    // The spinner, the bar reset and the folder stamp file.
    void Movidiux(std::int32_t number, ui::Window& form);
    void Bar2Zero(ui::Control& object);
    void ArchStay(const std::string& folderName, const std::string& fileName,
                  const std::string& versionText);

    const com::MemberTable& memberTable() const override;

  private:
    std::int32_t serial_;
};

// The library's second class: the restart and the Windows folders.
class CORWIN_EXPORT APIs : public com::Dispatch {
  public:
    static const char* const kProgId;
    static const char* const kClassId;
    static const char* const kInterfaceId;

    bool RebootSystem();
    std::string WinDir();
    std::string Sys32Dir();
    std::string SysDir();
    std::string TempDir();

    const com::MemberTable& memberTable() const override;
};

}  // namespace corwin::CORWIN_NILVA_NS
