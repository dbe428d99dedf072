/*
 * Implements the two exported classes, Nilva and APIs, as thin wrappers over the toolbox
 * functions, with the identifiers and some behaviour fixed per build. The CORWIN_QUENDASYS build
 * takes one set of identifiers, an untrimmed StrZero fill and the Raise overflow rule for the hour
 * members; the other build takes another set, a trimmed fill and Wrap. Nilva supplies what the
 * toolbox needs from an instance: its Control field for the walkers, this library's path for
 * default configuration files, the library name for the stamp, and an animation pause chosen by
 * the current platform. The photo members differ between the builds.
 */
#include "toolbox/nilva.h"

#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/text.h"
#include "toolbox/core/amounts.h"
#include "toolbox/core/calendar.h"
#include "toolbox/core/cipher.h"
#include "toolbox/core/config_access.h"
#include "toolbox/core/date_entry.h"
#include "toolbox/core/date_text.h"
#include "toolbox/core/hours.h"
#include "toolbox/core/photo_display.h"
#include "toolbox/core/rights.h"
#include "toolbox/core/stamp_file.h"
#include "toolbox/core/system_queries.h"
#include "toolbox/core/system_windows.h"
#include "toolbox/core/text_utils.h"
#include "toolbox/core/window_utils.h"
#include "ui/headless.h"

namespace corwin::CORWIN_NILVA_NS {

#if defined(CORWIN_QUENDASYS)
// This build's identifiers for the two classes; the other build gives each class its own values.
const char* const Nilva::kProgId = "QuendaSys.Nilva";
const char* const Nilva::kClassId = "{57A4ACD9-4758-4829-A4A8-91F5309DA956}";
const char* const Nilva::kInterfaceId = "{C7F8FD3D-44E0-4D68-A70D-F5AA332530C6}";
const char* const APIs::kProgId = "QuendaSys.APIs";
const char* const APIs::kClassId = "{89BB030B-D5CE-4442-ACEE-4A8A7236EF3B}";
const char* const APIs::kInterfaceId = "{FF7AEC4F-4A99-4F8E-A6FD-654ABAA9D575}";
// The fill is used as given: a fill of " x" fills with blanks, whereas the other build's Trimmed
// rule fills with x.
constexpr auto kFillRule = toolbox::FillRule::Untrimmed;
// Passed to Hrs2Seg, SumaHoras and RestaHoras, the only members here that take an overflow rule.
constexpr auto kOverflow = toolbox::OverflowRule::Raise;
#else
const char* const Nilva::kProgId = "QNS.Nilva";
const char* const Nilva::kClassId = "{4358CD3E-B6DA-44DC-8EA1-0711E1370B5C}";
const char* const Nilva::kInterfaceId = "{DAE68413-1227-48A6-AA5B-9589FD1013B6}";
const char* const APIs::kProgId = "QNS.APIs";
const char* const APIs::kClassId = "{F43276DE-A1C3-49F9-ABEC-E4C5C1E1EF95}";
const char* const APIs::kInterfaceId = "{CA0AD898-3975-4891-B434-AA99048C8565}";
// The other build trims the fill and uses the Wrap rule for the hour members.
constexpr auto kFillRule = toolbox::FillRule::Trimmed;
constexpr auto kOverflow = toolbox::OverflowRule::Wrap;
#endif

namespace {

// Serial numbers of instances, counted per client thread; the first is 1.
thread_local std::int32_t tSerialCounter = 0;

// The path of this library, for its default configuration file.
std::filesystem::path thisLibrary() {
    // A static local lies inside this library's image, so its address lets modulePathOf find this
    // library's file.
    static const int anchor = 0;
    return modulePathOf(&anchor);
}

// Animations pause briefly between steps in a window session; headless there
// is nothing to watch.
toolbox::AnimationPause animationPause() {
    // Checked on every call, so the platform current at the time of the animation decides whether
    // there is a pause.
    if (dynamic_cast<ui::headless::HeadlessPlatform*>(&ui::platform())) return {};
    return toolbox::briefAnimationPause;
}

}  // namespace

// Pre-increment, so the first instance on a thread gets serial 1 and the next gets 2; each thread
// keeps its own count.
Nilva::Nilva() : serial_(++tSerialCounter) {}

Nilva::~Nilva() = default;

void Nilva::ReverseName() {
    // Reversing twice gives the original name back.
    Name = StrReverse(Name);
}

void Nilva::System(const Variant& modal, bool newInstance) {
    // An omitted (Empty) modal argument opens the window modally; anything else goes through
    // CBool.
    const bool isModal = modal.isEmpty() ? true : CBool(modal);
    toolbox::openSystemWindow(isModal, newInstance);
}
std::string Nilva::WinVer() {
    return toolbox::WinVer();
}
std::string Nilva::ProcVer() {
    return toolbox::ProcVer();
}
std::string Nilva::SysDirectory() {
    return toolbox::SysDirectory();
}
std::string Nilva::WinDirectory() {
    return toolbox::WinDirectory();
}

void Nilva::WriteINI(std::string_view section, std::string_view key, std::string_view value,
                     std::string& filePath, std::string_view extension) {
    // The file is resolved afresh on every call from the caller's path, this library's path and
    // the extension; the reads below do the same.
    toolbox::writeIni(toolbox::resolveConfigFile(filePath, thisLibrary(), extension), section, key,
                      value);
}

double Nilva::ReadINIInt(std::string_view sectionName, std::string_view keyName,
                         std::string& filePath, std::int32_t defaultValue,
                         std::string_view extension) {
    return toolbox::readIniInt(toolbox::resolveConfigFile(filePath, thisLibrary(), extension),
                               sectionName, keyName, defaultValue);
}

std::string Nilva::ReadINIStr(std::string_view sectionName, std::string_view keyName,
                              std::string& filePath, std::string_view defaultValue,
                              std::string_view extension) {
    return toolbox::readIniStr(toolbox::resolveConfigFile(filePath, thisLibrary(), extension),
                               sectionName, keyName, defaultValue);
}

// The 16-bit length widens to long; a length below the trimmed text's length leaves that text
// uncentred.
std::string Nilva::Centra_Textos(std::string_view text, std::int16_t length) {
    return toolbox::Centra_Textos(text, length);
}

void Nilva::Efx(const std::int16_t& minimum, const std::int16_t& maximum, bool mode,
                ui::Window& form) {
    // The pause comes from animationPause, so headless runs skip the waits between heights.
    toolbox::Efx(minimum, maximum, mode, form, animationPause());
}
void Nilva::Botones(const bool& enabled, ui::Window& form) {
    // Control is this instance's iteration field: it refers to each visited control and is empty
    // again after the call.
    toolbox::Botones(enabled, form, Control);
}
void Nilva::Objetos(const std::string& namePrefix, bool setting, ui::Window& form) {
    toolbox::Objetos(namePrefix, setting, form, Control);
}
void Nilva::ObjetosValor(std::string_view namePrefix, const Variant& setting, ui::Window& form) {
    toolbox::ObjetosValor(namePrefix, setting, form, Control);
}
void Nilva::Limpia_Textos(std::string_view field, ui::Window& form) {
    toolbox::Limpia_Textos(field, form, Control);
}

std::string Nilva::StrZero(std::string_view text, std::int16_t width, const Variant& fill) {
    // The build's fill rule decides whether the fill is trimmed before its first character is
    // taken.
    return toolbox::StrZero(text, width, fill, kFillRule);
}

std::string Nilva::DecBin(Currency number) {
    return toolbox::DecBin(number);
}
std::string Nilva::DecOct(Currency number) {
    return toolbox::DecOct(number);
}
// The decimal arrives as text, is converted with CDbl, rounded to a 32-bit word and then written
// in base 16.
std::string Nilva::DecHex(std::string_view xNum3) {
    return toolbox::DecHex(xNum3);
}
std::string Nilva::BinDec(std::string_view xNum2) {
    return toolbox::BinDec(xNum2);
}
// The binary text is left-filled to a multiple of three and each group becomes one octal digit, so
// "1010" becomes "001010" and gives "12".
std::string Nilva::BinOct(std::string_view xNum) {
    return toolbox::BinOct(xNum);
}
std::string Nilva::BinHex(std::string_view xNum) {
    return toolbox::BinHex(xNum);
}
// Each octal digit becomes three binary digits, then leading zeros go and a blank leads, so "17"
// gives " 1111".
std::string Nilva::OctBin(std::string_view xNum) {
    return toolbox::OctBin(xNum);
}
std::string Nilva::HexDec(std::string_view xNum5) {
    return toolbox::HexDec(xNum5);
}
std::string Nilva::HexBin(std::string_view xNum) {
    return toolbox::HexBin(xNum);
}
// The number is taken by reference but only read.
bool Nilva::EsNumeroPar(std::int16_t& number) {
    return toolbox::EsNumeroPar(number);
}

std::string Nilva::Encripta(std::string_view field) {
    return toolbox::Encripta(field);
}
std::string Nilva::DesEncripta(std::string_view field) {
    return toolbox::DesEncripta(field);
}

bool Nilva::Bisiesto(const Variant& year) {
    return toolbox::Bisiesto(year);
}
std::int16_t Nilva::DiasMes(std::int16_t month, std::int16_t year) {
    return toolbox::DiasMes(month, year);
}
std::string Nilva::sDias(const Variant& date, bool spanish, bool fullName) {
    return toolbox::sDias(date, spanish, fullName);
}
std::string Nilva::Meses(const Variant& date, bool spanish, bool fullName) {
    return toolbox::Meses(date, spanish, fullName);
}
std::string Nilva::Lapso(const Variant& startDate, const Variant& endDate) {
    return toolbox::Lapso(startDate, endDate);
}

std::int32_t Nilva::Hrs2Seg(const Variant& hourValue) {
    // The build's overflow rule is passed on; Seg2Hrs and Fillhours take none.
    return toolbox::Hrs2Seg(hourValue, kOverflow);
}
std::string Nilva::Seg2Hrs(std::int32_t seconds) {
    return toolbox::Seg2Hrs(seconds);
}
std::string Nilva::Fillhours(std::string& vhours) {
    return toolbox::Fillhours(vhours);
}
std::string Nilva::SumaHoras(const Variant& hour1, const Variant& hour2) {
    return toolbox::SumaHoras(hour1, hour2, kOverflow);
}
std::string Nilva::RestaHoras(const Variant& hour1, const Variant& hour2) {
    return toolbox::RestaHoras(hour1, hour2, kOverflow);
}
bool Nilva::MasDeUnDia(std::int32_t seconds) {
    return toolbox::MasDeUnDia(seconds);
}

Currency Nilva::DiasFechas(const Variant& startDate, const Variant& endDate) {
    return toolbox::DiasFechas(startDate, endDate);
}
Currency Nilva::CalcFDias(Currency d, Currency m, Currency y) {
    return toolbox::CalcFDias(d, m, y);
}
std::string Nilva::Edad(const Variant& startDate, const Variant& endDate, std::string& asText,
                        bool dropZeros, bool showDays) {
    return toolbox::Edad(startDate, endDate, asText, dropZeros, showDays);
}
std::string Nilva::EdadG(const Variant& birthDate, const Variant& currentDate) {
    return toolbox::EdadG(birthDate, currentDate);
}
std::string Nilva::FechaTrans(const Variant& birthDate, const Variant& currentDate) {
    return toolbox::FechaTrans(birthDate, currentDate);
}

std::string Nilva::Fechador(const Variant& dateValue, const Variant& languageValue,
                            const Variant& cityValue, bool longText, bool withTime) {
    return toolbox::Fechador(dateValue, languageValue, cityValue, longText, withTime);
}
std::string Nilva::Saludos(bool withDate, bool withTime) {
    return toolbox::Saludos(withDate, withTime);
}
std::string Nilva::FechaTxtBox(bool mode, std::string& date) {
    return toolbox::FechaTxtBox(mode, date);
}
Currency Nilva::HrsNumericas(const std::string& hoursText) {
    return toolbox::HrsNumericas(hoursText);
}

std::string Nilva::Letras(Currency amount, bool asMoney, std::string_view symbol,
                          std::string_view currency, std::string_view nationalCurrency,
                          bool upperCase, bool inParentheses, bool showAmount, bool amountInside) {
    return toolbox::Letras(amount, asMoney, symbol, currency, nationalCurrency, upperCase,
                           inParentheses, showAmount, amountInside);
}
std::string Nilva::NumRomano(std::int16_t value) {
    return toolbox::NumRomano(value);
}

#if defined(CORWIN_QUENDASYS)
// The whole key, blanks and all, in the fixed folder.
void Nilva::Fotografia(const std::string& filePath, ui::Window& form) {
    toolbox::showPhotoOf(toolbox::fixedPhotoFolder(), filePath, form);
}
#else
void Nilva::Fotografia_Esp(const std::string& filePath, ui::Control& pictureBox) {
    toolbox::showPhotoFile(filePath, pictureBox);
}
// Keys are stored right-aligned: the last ten characters name the photo.
void Nilva::Fotografia(const std::string& picturesFolder, const std::string& filePath,
                       ui::Window& form) {
    // For example a key of six blanks followed by 4711 names the photo 4711; a key shorter than
    // ten characters is taken whole and trimmed.
    toolbox::showPhotoOf(picturesFolder, Trim(Right(filePath, 10)), form);
}
#endif
void Nilva::NOFoto(ui::Window& form) {
    toolbox::clearPhoto(form);
}
std::string Nilva::PhotoWay(const std::string& name, const std::string& path) {
    return toolbox::takePhoto(name, path);
}

bool Nilva::FechaValida(std::string_view typedDate, std::string& namePrefix, ui::Window& form) {
    // The instance's Control field goes along as the iteration field, as it does for the walkers
    // above.
    return toolbox::FechaValida(typedDate, namePrefix, form, Control);
}

bool Nilva::Derecho(std::uint8_t position, std::string_view rights, bool tellUser,
                    const Variant& moduleName) {
    return toolbox::Derecho(position, rights, tellUser, moduleName);
}
bool Nilva::Access(std::string_view sealedRights, std::int16_t moduleNumber) {
    return toolbox::Access(sealedRights, moduleNumber);
}

void Nilva::Movidiux(std::int32_t number, ui::Window& form) {
    toolbox::Movidiux(number, form);
}
void Nilva::Bar2Zero(ui::Control& object) {
    // Animated with the same platform-chosen pause as Efx.
    toolbox::Bar2Zero(object, animationPause());
}
void Nilva::ArchStay(const std::string& folderName, const std::string& fileName,
                     const std::string& versionText) {
    // The stamp names this library through kLibraryName as its product.
    toolbox::ArchStay(folderName, fileName, versionText, kLibraryName);
}

// The APIs members forward unchanged; their folder texts end with a separator, unlike those from
// Nilva's SysDirectory and WinDirectory.
bool APIs::RebootSystem() {
    return toolbox::RebootSystem();
}
std::string APIs::WinDir() {
    return toolbox::WinDir();
}
std::string APIs::Sys32Dir() {
    return toolbox::Sys32Dir();
}
std::string APIs::SysDir() {
    return toolbox::SysDir();
}
std::string APIs::TempDir() {
    return toolbox::TempDir();
}

}  // namespace corwin::CORWIN_NILVA_NS
