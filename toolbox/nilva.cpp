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
const char* const Nilva::kProgId = "QuendaSys.Nilva";
const char* const Nilva::kClassId = "{57A4ACD9-4758-4829-A4A8-91F5309DA956}";
const char* const Nilva::kInterfaceId = "{C7F8FD3D-44E0-4D68-A70D-F5AA332530C6}";
const char* const APIs::kProgId = "QuendaSys.APIs";
const char* const APIs::kClassId = "{89BB030B-D5CE-4442-ACEE-4A8A7236EF3B}";
const char* const APIs::kInterfaceId = "{FF7AEC4F-4A99-4F8E-A6FD-654ABAA9D575}";
constexpr auto kFillRule = toolbox::FillRule::Untrimmed;
constexpr auto kOverflow = toolbox::OverflowRule::Raise;
#else
const char* const Nilva::kProgId = "QNS.Nilva";
const char* const Nilva::kClassId = "{4358CD3E-B6DA-44DC-8EA1-0711E1370B5C}";
const char* const Nilva::kInterfaceId = "{DAE68413-1227-48A6-AA5B-9589FD1013B6}";
const char* const APIs::kProgId = "QNS.APIs";
const char* const APIs::kClassId = "{F43276DE-A1C3-49F9-ABEC-E4C5C1E1EF95}";
const char* const APIs::kInterfaceId = "{CA0AD898-3975-4891-B434-AA99048C8565}";
constexpr auto kFillRule = toolbox::FillRule::Trimmed;
constexpr auto kOverflow = toolbox::OverflowRule::Wrap;
#endif

namespace {

// Serial numbers of instances, counted per client thread; the first is 1.
thread_local std::int32_t tSerialCounter = 0;

// The path of this library, for its default configuration file.
std::filesystem::path thisLibrary() {
    static const int anchor = 0;
    return modulePathOf(&anchor);
}

// Animations pause briefly between steps in a window session; headless there
// is nothing to watch.
toolbox::AnimationPause animationPause() {
    if (dynamic_cast<ui::headless::HeadlessPlatform*>(&ui::platform())) return {};
    return toolbox::briefAnimationPause;
}

}  // namespace

Nilva::Nilva() : serial_(++tSerialCounter) {}

Nilva::~Nilva() = default;

void Nilva::ReverseName() {
    Name = StrReverse(Name);
}

void Nilva::System(const Variant& modal, bool Nuevo) {
    const bool isModal = modal.isEmpty() ? true : CBool(modal);
    toolbox::openSystemWindow(isModal, Nuevo);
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

void Nilva::WriteINI(std::string_view Seccion, std::string_view LLAVE, std::string_view Valor,
                     std::string& Archivo, std::string_view Extension) {
    toolbox::writeIni(toolbox::resolveConfigFile(Archivo, thisLibrary(), Extension), Seccion, LLAVE,
                      Valor);
}

double Nilva::ReadINIInt(std::string_view SectionName, std::string_view KeyName,
                         std::string& FileName, std::int32_t DefaultValue,
                         std::string_view Extension) {
    return toolbox::readIniInt(toolbox::resolveConfigFile(FileName, thisLibrary(), Extension),
                               SectionName, KeyName, DefaultValue);
}

std::string Nilva::ReadINIStr(std::string_view SectionName, std::string_view KeyName,
                              std::string& FileName, std::string_view DefaultValue,
                              std::string_view Extension) {
    return toolbox::readIniStr(toolbox::resolveConfigFile(FileName, thisLibrary(), Extension),
                               SectionName, KeyName, DefaultValue);
}

std::string Nilva::Centra_Textos(std::string_view Texto, std::int16_t Longitud) {
    return toolbox::Centra_Textos(Texto, Longitud);
}

void Nilva::Efx(const std::int16_t& Min, const std::int16_t& Max, bool Modo, ui::Window& xForma) {
    toolbox::Efx(Min, Max, Modo, xForma, animationPause());
}
void Nilva::Botones(const bool& Opcion, ui::Window& Forma) {
    toolbox::Botones(Opcion, Forma, Control);
}
void Nilva::Objetos(const std::string& Ctrl, bool Var, ui::Window& xForma) {
    toolbox::Objetos(Ctrl, Var, xForma, Control);
}
void Nilva::ObjetosValor(std::string_view Ctrl, const Variant& Var, ui::Window& xForma) {
    toolbox::ObjetosValor(Ctrl, Var, xForma, Control);
}
void Nilva::Limpia_Textos(std::string_view Campo, ui::Window& xForma) {
    toolbox::Limpia_Textos(Campo, xForma, Control);
}

std::string Nilva::StrZero(std::string_view text, std::int16_t width, const Variant& fill) {
    return toolbox::StrZero(text, width, fill, kFillRule);
}

std::string Nilva::DecBin(Currency Numero) {
    return toolbox::DecBin(Numero);
}
std::string Nilva::DecOct(Currency Numero) {
    return toolbox::DecOct(Numero);
}
std::string Nilva::DecHex(std::string_view xNum3) {
    return toolbox::DecHex(xNum3);
}
std::string Nilva::BinDec(std::string_view xNum2) {
    return toolbox::BinDec(xNum2);
}
std::string Nilva::BinOct(std::string_view xNum) {
    return toolbox::BinOct(xNum);
}
std::string Nilva::BinHex(std::string_view xNum) {
    return toolbox::BinHex(xNum);
}
std::string Nilva::OctBin(std::string_view xNum) {
    return toolbox::OctBin(xNum);
}
std::string Nilva::HexDec(std::string_view xNum5) {
    return toolbox::HexDec(xNum5);
}
std::string Nilva::HexBin(std::string_view xNum) {
    return toolbox::HexBin(xNum);
}
bool Nilva::EsNumeroPar(std::int16_t& Num) {
    return toolbox::EsNumeroPar(Num);
}

std::string Nilva::Encripta(std::string_view Campo) {
    return toolbox::Encripta(Campo);
}
std::string Nilva::DesEncripta(std::string_view Campo) {
    return toolbox::DesEncripta(Campo);
}

bool Nilva::Bisiesto(const Variant& Anio) {
    return toolbox::Bisiesto(Anio);
}
std::int16_t Nilva::DiasMes(std::int16_t Mes, std::int16_t Ano) {
    return toolbox::DiasMes(Mes, Ano);
}
std::string Nilva::sDias(const Variant& date, bool spanish, bool fullName) {
    return toolbox::sDias(date, spanish, fullName);
}
std::string Nilva::Meses(const Variant& date, bool spanish, bool fullName) {
    return toolbox::Meses(date, spanish, fullName);
}
std::string Nilva::Lapso(const Variant& FecIni, const Variant& FecFin) {
    return toolbox::Lapso(FecIni, FecFin);
}

std::int32_t Nilva::Hrs2Seg(const Variant& Horas) {
    return toolbox::Hrs2Seg(Horas, kOverflow);
}
std::string Nilva::Seg2Hrs(std::int32_t Segundos) {
    return toolbox::Seg2Hrs(Segundos);
}
std::string Nilva::Fillhours(std::string& vhours) {
    return toolbox::Fillhours(vhours);
}
std::string Nilva::SumaHoras(const Variant& Hora1, const Variant& Hora2) {
    return toolbox::SumaHoras(Hora1, Hora2, kOverflow);
}
std::string Nilva::RestaHoras(const Variant& Hora1, const Variant& Hora2) {
    return toolbox::RestaHoras(Hora1, Hora2, kOverflow);
}
bool Nilva::MasDeUnDia(std::int32_t Segundos) {
    return toolbox::MasDeUnDia(Segundos);
}

Currency Nilva::DiasFechas(const Variant& FecIni, const Variant& FecFin) {
    return toolbox::DiasFechas(FecIni, FecFin);
}
Currency Nilva::CalcFDias(Currency d, Currency M, Currency y) {
    return toolbox::CalcFDias(d, M, y);
}
std::string Nilva::Edad(const Variant& FecIni, const Variant& FecFin, std::string& ModoTexto,
                        bool QuitaZeros, bool MuestraDias) {
    return toolbox::Edad(FecIni, FecFin, ModoTexto, QuitaZeros, MuestraDias);
}
std::string Nilva::EdadG(const Variant& Nacio, const Variant& FecActual) {
    return toolbox::EdadG(Nacio, FecActual);
}
std::string Nilva::FechaTrans(const Variant& Nacio, const Variant& FecActual) {
    return toolbox::FechaTrans(Nacio, FecActual);
}

std::string Nilva::Fechador(const Variant& dateValue, const Variant& languageValue, const Variant& cityValue,
                            bool longText, bool withTime) {
    return toolbox::Fechador(dateValue, languageValue, cityValue, longText, withTime);
}
std::string Nilva::Saludos(bool withDate, bool withTime) {
    return toolbox::Saludos(withDate, withTime);
}
std::string Nilva::FechaTxtBox(bool Modo, std::string& Fecha) {
    return toolbox::FechaTxtBox(Modo, Fecha);
}
Currency Nilva::HrsNumericas(const std::string& hoursText) {
    return toolbox::HrsNumericas(hoursText);
}

std::string Nilva::Letras(Currency Cantidad, bool asMoney, std::string_view symbol,
                          std::string_view currency, std::string_view nationalCurrency,
                          bool upperCase, bool inParentheses, bool showAmount,
                          bool amountInside) {
    return toolbox::Letras(Cantidad, asMoney, symbol, currency, nationalCurrency, upperCase,
                           inParentheses, showAmount, amountInside);
}
std::string Nilva::NumRomano(std::int16_t Valor_1_a_3999) {
    return toolbox::NumRomano(Valor_1_a_3999);
}

#if defined(CORWIN_QUENDASYS)
// The whole key, blanks and all, in the fixed folder.
void Nilva::Fotografia(const std::string& Archivo, ui::Window& xForma) {
    toolbox::showPhotoOf(toolbox::fixedPhotoFolder(), Archivo, xForma);
}
#else
void Nilva::Fotografia_Esp(const std::string& Archivo, ui::Control& xForma) {
    toolbox::showPhotoFile(Archivo, xForma);
}
// Keys are stored right-aligned: the last ten characters name the photo.
void Nilva::Fotografia(const std::string& Dir_Pictures, const std::string& Archivo,
                       ui::Window& xForma) {
    toolbox::showPhotoOf(Dir_Pictures, Trim(Right(Archivo, 10)), xForma);
}
#endif
void Nilva::NOFoto(ui::Window& xForma) {
    toolbox::clearPhoto(xForma);
}
std::string Nilva::PhotoWay(const std::string& Nombre, const std::string& Ruta) {
    return toolbox::takePhoto(Nombre, Ruta);
}

bool Nilva::FechaValida(std::string_view Fec, std::string& Cont, ui::Window& Forma) {
    return toolbox::FechaValida(Fec, Cont, Forma, Control);
}

bool Nilva::Derecho(std::uint8_t position, std::string_view rights, bool Mensaje,
                    const Variant& Modulo) {
    return toolbox::Derecho(position, rights, Mensaje, Modulo);
}
bool Nilva::Access(std::string_view sealedRights, std::int16_t moduleNumber) {
    return toolbox::Access(sealedRights, moduleNumber);
}

void Nilva::Movidiux(std::int32_t Num, ui::Window& Frm) {
    toolbox::Movidiux(Num, Frm);
}
void Nilva::Bar2Zero(ui::Control& Objeto) {
    toolbox::Bar2Zero(Objeto, animationPause());
}
void Nilva::ArchStay(const std::string& folderName, const std::string& NomFile,
                     const std::string& versionText) {
    toolbox::ArchStay(folderName, NomFile, versionText, kLibraryName);
}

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
