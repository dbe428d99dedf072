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
    std::int32_t Hrs2Seg(const Variant& Horas);
    std::string Seg2Hrs(std::int32_t Segundos);
    std::string Fillhours(std::string& vhours);
    // Hora3 to Hora6 add nothing when omitted or empty.
    std::string SumaHoras(const Variant& Hora1, const Variant& Hora2, const Variant& Hora3 = {},
                          const Variant& Hora4 = {}, const Variant& Hora5 = {},
                          const Variant& Hora6 = {});
    std::string RestaHoras(const Variant& Hora1, const Variant& Hora2);
    bool MasDeUnDia(std::int32_t Segundos);

    // Progress displays: the thread's FrmProgressBar and FrmProgShow.
    void Delay(std::int32_t Nivel_1_10 = 2);
    Variant ProgressBar(Currency& Valor, Currency& Min, Currency& Max,
                        const std::string& VerRegistro = "",
                        const std::string& Titulo = "Procesando ...", bool Regresa_a_0 = false,
                        bool Efecto_Salida = false);
    Variant STIProgressBar(std::int16_t& ipercentage, const std::string& message = "",
                           const std::string& title = "Procesando ...", bool Regresa_a_0 = false,
                           bool Efecto_Salida = false);
    Variant ProgressShow(double& Reg1, double& Reg2, const std::string& text1 = "",
                         const std::string& text2 = "",
                         const std::string& title = "Procesando ...", bool Regresa_a_0 = false,
                         bool Efecto_Salida = false);

    // Date entry.
    std::string FechaTxtBox(bool Modo, std::string& Fecha);
    Currency HrsNumericas(const std::string& hoursText);
    bool FechaValida(std::string_view Fec, std::string& Cont, ui::Window& Forma);

    // Configuration files. An empty Archivo / filename means the library's own
    // file (Vantor_DLL.INI beside the library) and receives that path.
    void WrINI(std::string_view Seccion, std::string_view Llave, std::string_view Valor,
               std::string& Archivo, std::string_view Extension = "INI");
    double RdINIInt(std::string_view Seccion, std::string_view Llave, std::string& filename,
                    std::int32_t Valor = 0, std::string_view Extension = "INI");
    std::string RdINIStr(std::string_view SectionName, std::string_view KeyName,
                         std::string& filename, std::string_view DefaultValue = "",
                         std::string_view Extension = "INI");

    // The splash window; a Null among the values is error 94.
    void sSplash(const Variant& Company, const Variant& CopyRight, const Variant& Version,
                 const Variant& Producto);

    // The folder stamp file; failures are errors.
    void ArchStay(const std::string& folderName, const std::string& NomFile, const std::string& Version);
    // The activity log; never fails. Present items are normalised in place.
    void Log(std::uint8_t Modo123, std::string_view Modulo, Variant& Empleado, Variant& FecIni,
             Variant& FecFin, Variant& Comentario, std::string_view LogFileOp = "",
             std::string_view gsUserCode = "", std::string_view Version = "");

    // This instance's open log, for tests and tools.
    const ActivityLog& activityLog() const { return log_; }

  private:
    ActivityLog log_;
    ObjectRef control_;  // FechaValida's iteration field
};

}  // namespace corwin::hours
