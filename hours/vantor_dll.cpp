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

const char* const VantorDLL::kProgId = "Vantor_DLL.VantorDLL";
const char* const VantorDLL::kClassId = "{9E4D4C0F-BB8A-421B-B78C-FF88CEEAF015}";
const char* const VantorDLL::kInterfaceId = "{D64DEB45-7166-458F-BE61-DF0C47E1AEC1}";

namespace {

// The path of this library, for its default configuration file.
std::filesystem::path thisLibrary() {
    static const int anchor = 0;
    return modulePathOf(&anchor);
}

}  // namespace

VantorDLL::VantorDLL() {
    Class_Initialize();
}

VantorDLL::~VantorDLL() = default;

void VantorDLL::Class_Initialize() {
    renewUtilityInstance();
}

std::int32_t VantorDLL::Hrs2Seg(const Variant& Horas) {
    return toolbox::Hrs2Seg(Horas);
}
std::string VantorDLL::Seg2Hrs(std::int32_t Segundos) {
    return toolbox::Seg2Hrs(Segundos);
}
std::string VantorDLL::Fillhours(std::string& vhours) {
    return toolbox::Fillhours(vhours);
}
std::string VantorDLL::SumaHoras(const Variant& Hora1, const Variant& Hora2, const Variant& Hora3,
                                 const Variant& Hora4, const Variant& Hora5, const Variant& Hora6) {
    const std::array<Variant, 6> hours{Hora1, Hora2, Hora3, Hora4, Hora5, Hora6};
    return toolbox::SumaHoras(hours);
}
std::string VantorDLL::RestaHoras(const Variant& Hora1, const Variant& Hora2) {
    return toolbox::RestaHoras(Hora1, Hora2);
}
bool VantorDLL::MasDeUnDia(std::int32_t Segundos) {
    return toolbox::MasDeUnDia(Segundos);
}

void VantorDLL::Delay(std::int32_t Nivel_1_10) {
    hours::Delay(Nivel_1_10);
}
Variant VantorDLL::ProgressBar(Currency& Valor, Currency& Min, Currency& Max,
                               const std::string& VerRegistro, const std::string& Titulo,
                               bool Regresa_a_0, bool Efecto_Salida) {
    hours::ProgressBar(Valor, Min, Max, VerRegistro, Titulo, Regresa_a_0, Efecto_Salida);
    return Variant();
}
Variant VantorDLL::STIProgressBar(std::int16_t& ipercentage, const std::string& message,
                                  const std::string& title, bool Regresa_a_0, bool Efecto_Salida) {
    hours::STIProgressBar(ipercentage, message, title, Regresa_a_0, Efecto_Salida);
    return Variant();
}
Variant VantorDLL::ProgressShow(double& Reg1, double& Reg2, const std::string& text1,
                                const std::string& text2, const std::string& title,
                                bool Regresa_a_0, bool Efecto_Salida) {
    hours::ProgressShow(Reg1, Reg2, text1, text2, title, Regresa_a_0, Efecto_Salida);
    return Variant();
}

std::string VantorDLL::FechaTxtBox(bool Modo, std::string& Fecha) {
    return toolbox::FechaTxtBox(Modo, Fecha);
}
Currency VantorDLL::HrsNumericas(const std::string& hoursText) {
    return toolbox::HrsNumericas(hoursText);
}
bool VantorDLL::FechaValida(std::string_view Fec, std::string& Cont, ui::Window& Forma) {
    return toolbox::FechaValida(Fec, Cont, Forma, control_, toolbox::DateEntryFlavor::Hours);
}

void VantorDLL::WrINI(std::string_view Seccion, std::string_view Llave, std::string_view Valor,
                      std::string& Archivo, std::string_view Extension) {
    toolbox::writeIni(toolbox::resolveConfigFile(Archivo, thisLibrary(), Extension), Seccion, Llave,
                      Valor);
}
double VantorDLL::RdINIInt(std::string_view Seccion, std::string_view Llave, std::string& filename,
                           std::int32_t Valor, std::string_view Extension) {
    return toolbox::readIniInt(toolbox::resolveConfigFile(filename, thisLibrary(), Extension),
                               Seccion, Llave, Valor);
}
std::string VantorDLL::RdINIStr(std::string_view SectionName, std::string_view KeyName,
                                std::string& filename, std::string_view DefaultValue,
                                std::string_view Extension) {
    return toolbox::readIniStr(toolbox::resolveConfigFile(filename, thisLibrary(), Extension),
                               SectionName, KeyName, DefaultValue);
}

void VantorDLL::sSplash(const Variant& Company, const Variant& CopyRight, const Variant& Version,
                        const Variant& Producto) {
    hours::sSplash(Company, CopyRight, Version, Producto);
}

void VantorDLL::ArchStay(const std::string& folderName, const std::string& NomFile,
                         const std::string& Version) {
    hours::ArchStay(folderName, NomFile, Version);
}

void VantorDLL::Log(std::uint8_t Modo123, std::string_view Modulo, Variant& Empleado,
                    Variant& FecIni, Variant& FecFin, Variant& Comentario,
                    std::string_view LogFileOp, std::string_view gsUserCode,
                    std::string_view Version) {
    log_.Log(Modo123, Modulo, Empleado, FecIni, FecFin, Comentario, LogFileOp, gsUserCode, Version);
}

}  // namespace corwin::hours
