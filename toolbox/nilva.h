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

    // System information: opens the PC information window (Nuevo true) or the
    // older system window; modal is read as a boolean, omitted means true.
    void System(const Variant& modal = {}, bool Nuevo = true);
    std::string WinVer();
    std::string ProcVer();
    std::string SysDirectory();
    std::string WinDirectory();

    // Configuration files. An empty Archivo / FileName means the library's own
    // file (QNS.INI beside the library) and receives that path.
    void WriteINI(std::string_view Seccion, std::string_view LLAVE, std::string_view Valor,
                  std::string& Archivo, std::string_view Extension = "INI");
    double ReadINIInt(std::string_view SectionName, std::string_view KeyName, std::string& FileName,
                      std::int32_t DefaultValue = 0, std::string_view Extension = "INI");
    std::string ReadINIStr(std::string_view SectionName, std::string_view KeyName,
                           std::string& FileName, std::string_view DefaultValue = "",
                           std::string_view Extension = "INI");

    std::string Centra_Textos(std::string_view Texto, std::int16_t Longitud);

    // Window utilities: they act on a client's window through control names.
    void Efx(const std::int16_t& Min, const std::int16_t& Max, bool Modo, ui::Window& xForma);
    void Botones(const bool& Opcion, ui::Window& Forma);
    void Objetos(const std::string& Ctrl, bool Var, ui::Window& xForma);
    void ObjetosValor(std::string_view Ctrl, const Variant& Var, ui::Window& xForma);
    void Limpia_Textos(std::string_view Campo, ui::Window& xForma);
    std::string StrZero(std::string_view text, std::int16_t width, const Variant& fill = {});

    std::string DecBin(Currency Numero);
    std::string DecOct(Currency Numero);
    std::string DecHex(std::string_view xNum3);
    std::string BinDec(std::string_view xNum2);
    std::string BinOct(std::string_view xNum);
    std::string BinHex(std::string_view xNum);
    std::string OctBin(std::string_view xNum);
    std::string HexDec(std::string_view xNum5);
    std::string HexBin(std::string_view xNum);
    bool EsNumeroPar(std::int16_t& Num);

    // Field cipher.
    std::string Encripta(std::string_view Campo);
    std::string DesEncripta(std::string_view Campo);

    // Calendar arithmetic. Dates may be given as dates or as day/month/year texts.
    bool Bisiesto(const Variant& Anio = {});
    std::int16_t DiasMes(std::int16_t Mes, std::int16_t Ano);
    std::string sDias(const Variant& date, bool spanish, bool fullName);
    std::string Meses(const Variant& date, bool spanish, bool fullName);
    std::string Lapso(const Variant& FecIni, const Variant& FecFin);

    // Hour arithmetic on "HH:MM:SS" texts.
    std::int32_t Hrs2Seg(const Variant& Horas);
    std::string Seg2Hrs(std::int32_t Segundos);
    std::string Fillhours(std::string& vhours);
    std::string SumaHoras(const Variant& Hora1, const Variant& Hora2);
    std::string RestaHoras(const Variant& Hora1, const Variant& Hora2);
    bool MasDeUnDia(std::int32_t Segundos);

    Currency DiasFechas(const Variant& FecIni, const Variant& FecFin);
    Currency CalcFDias(Currency d, Currency M, Currency y);
    std::string Edad(const Variant& FecIni, const Variant& FecFin, std::string& ModoTexto,
                     bool QuitaZeros = true, bool MuestraDias = false);
    std::string EdadG(const Variant& Nacio, const Variant& FecActual = {});
    std::string FechaTrans(const Variant& Nacio, const Variant& FecActual = {});

    // Date texts and date entry.
    std::string Fechador(const Variant& dateValue = {}, const Variant& languageValue = {},
                         const Variant& cityValue = {}, bool longText = true,
                         bool withTime = false);
    std::string Saludos(bool withDate, bool withTime);
    std::string FechaTxtBox(bool Modo, std::string& Fecha);
    Currency HrsNumericas(const std::string& hoursText);

    // Amounts in words and Roman numerals.
    std::string Letras(Currency Cantidad, bool asMoney = true, std::string_view symbol = "$",
                       std::string_view currency = "Peso", std::string_view nationalCurrency = "M.N.",
                       bool upperCase = true, bool inParentheses = false,
                       bool showAmount = false, bool amountInside = false);
    std::string NumRomano(std::int16_t Valor_1_a_3999);

    // Photos named after a person's key, shown stretched in a picture control
    // (see toolbox/core/photo_display.h). The older build has no
    // Fotografia_Esp and looks in its fixed folder <install root>/Bascula/Fotos/.
#if defined(CORWIN_QUENDASYS)
    void Fotografia(const std::string& Archivo, ui::Window& xForma);
#else
    void Fotografia_Esp(const std::string& Archivo, ui::Control& xForma);
    void Fotografia(const std::string& Dir_Pictures, const std::string& Archivo,
                    ui::Window& xForma);
#endif
    void NOFoto(ui::Window& xForma);
    // Opens the photo capture window; the path of the photo taken or chosen.
    std::string PhotoWay(const std::string& Nombre, const std::string& Ruta);

    // Checks a typed date and writes it into the matching controls of Forma;
    // true when the date was rejected (after telling the user).
    bool FechaValida(std::string_view Fec, std::string& Cont, ui::Window& Forma);

    // User rights.
    bool Derecho(std::uint8_t position, std::string_view rights, bool Mensaje = false,
                 const Variant& Modulo = {});
    bool Access(std::string_view sealedRights, std::int16_t moduleNumber);

    // The spinner, the bar reset and the folder stamp file.
    void Movidiux(std::int32_t Num, ui::Window& Frm);
    void Bar2Zero(ui::Control& Objeto);
    void ArchStay(const std::string& folderName, const std::string& NomFile,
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
