// The late-bound interfaces of Nilva and APIs: every member in interface order, with its
// parameters as clients declare them. Types and conversions come from the C++ signatures.

#include "runtime/member_binding.h"
#include "toolbox/nilva.h"
#include "ui/window.h"

namespace corwin::CORWIN_NILVA_NS {

namespace {

using com::arg;
using com::bindField;
using com::bindGetter;
using com::bindMethod;
using com::Member;
using com::optArg;
using com::optRefArg;
using com::refArg;

// Marks the parameters that clients see as dates, while the C++ side takes them as Variants.
constexpr VarType kDate = VarType::Date;

// Appends the five window-walking members. Min, Max, Opcion and Ctrl are bound by reference
// because their C++ parameters are const references. ObjetosValor's Ctrl is a string_view, so it
// is bound by value.
void addWindowWalkers(std::vector<Member>& t) {
    t.push_back(
        bindMethod<&Nilva::Efx>("Efx", refArg("Min"), refArg("Max"), arg("Modo"), arg("xForma")));
    t.push_back(bindMethod<&Nilva::Botones>("Botones", refArg("Opcion"), arg("Forma")));
    t.push_back(bindMethod<&Nilva::Objetos>("Objetos", refArg("Ctrl"), arg("Var"), arg("xForma")));
    t.push_back(
        bindMethod<&Nilva::ObjetosValor>("ObjetosValor", arg("Ctrl"), arg("Var"), arg("xForma")));
    t.push_back(bindMethod<&Nilva::Limpia_Textos>("Limpia_Textos", arg("Campo"), arg("xForma")));
}

// Only the QNS build calls this (see buildTable), so the spinner, the bar reset and the stamp file
// are the last members of that interface. QuendaSys has none of the three.
void addSpinnerBarAndStamp(std::vector<Member>& t) {
    t.push_back(bindMethod<&Nilva::Movidiux>("Movidiux", arg("Num"), arg("Frm")));
    t.push_back(bindMethod<&Nilva::Bar2Zero>("Bar2Zero", arg("Objeto")));
    // All three ArchStay arguments are by reference, matching the const std::string& parameters.
    t.push_back(bindMethod<&Nilva::ArchStay>("ArchStay", refArg("sRuta"), refArg("NomFile"),
                                             refArg("Version")));
}

// The push order here is the order the members take in the interface, so a new member belongs at
// the place the interface gives it, not at the end.
void addCalendarAndHours(std::vector<Member>& t) {
    t.push_back(bindMethod<&Nilva::Bisiesto>("Bisiesto", optArg("Año")));
    t.push_back(bindMethod<&Nilva::DiasMes>("DiasMes", arg("Mes"), arg("Ano")));
    t.push_back(
        bindMethod<&Nilva::sDias>("sDias", arg<kDate>("dFecha"), arg("bLenguaje"), arg("bLarCor")));
    t.push_back(
        bindMethod<&Nilva::Meses>("Meses", arg<kDate>("dFecha"), arg("bLenguaje"), arg("bLarCor")));
    t.push_back(bindMethod<&Nilva::Lapso>("Lapso", arg<kDate>("FecIni"), arg<kDate>("FecFin")));

    t.push_back(bindMethod<&Nilva::Hrs2Seg>("Hrs2Seg", refArg("Horas")));
    t.push_back(bindMethod<&Nilva::Seg2Hrs>("Seg2Hrs", refArg("Segundos")));
    t.push_back(bindMethod<&Nilva::Fillhours>("Fillhours", refArg("vhours")));
    t.push_back(bindMethod<&Nilva::SumaHoras>("SumaHoras", arg("Hora1"), arg("Hora2")));
    t.push_back(bindMethod<&Nilva::RestaHoras>("RestaHoras", arg("Hora1"), arg("Hora2")));
    t.push_back(bindMethod<&Nilva::MasDeUnDia>("MasDeUnDia", arg("Segundos")));

    t.push_back(
        bindMethod<&Nilva::DiasFechas>("DiasFechas", arg<kDate>("FecIni"), arg<kDate>("FecFin")));
    t.push_back(bindMethod<&Nilva::CalcFDias>("CalcFDias", arg("d"), arg("M"), arg("y")));
    // ModoTexto is an optional by-reference text that starts as "L" when omitted. The other two
    // defaults repeat the C++ defaults (true, false), so a late-bound call and a direct call
    // agree.
    t.push_back(bindMethod<&Nilva::Edad>("Edad", arg<kDate>("FecIni"), arg<kDate>("FecFin"),
                                         optRefArg("ModoTexto", "L"), optArg("QuitaZeros", true),
                                         optArg("MuestraDias", false)));
    // QNS only: in QuendaSys FechaTrans follows Edad directly, one position earlier.
    if constexpr (!kOlderBuild) {
        t.push_back(bindMethod<&Nilva::EdadG>("EdadG", arg("Nacio"), optArg("FecActual")));
    }
    t.push_back(bindMethod<&Nilva::FechaTrans>("FechaTrans", arg("Nacio"), optArg("FecActual")));
}

// Fotografia_Esp, Fotografia and NOFoto; the older build has the two-argument
// Fotografia only.
void addPhotoDisplay(std::vector<Member>& t) {
#if defined(CORWIN_QUENDASYS)
    // The older build's Fotografia has no folder argument; it uses its fixed folder.
    t.push_back(bindMethod<&Nilva::Fotografia>("Fotografia", refArg("Archivo"), arg("xForma")));
#else
    t.push_back(
        bindMethod<&Nilva::Fotografia_Esp>("Fotografia_Esp", refArg("Archivo"), arg("xForma")));
    // The QNS Fotografia takes the pictures folder first, then the file, both by reference.
    t.push_back(bindMethod<&Nilva::Fotografia>("Fotografia", refArg("Dir_Pictures"),
                                               refArg("Archivo"), arg("xForma")));
#endif
    t.push_back(bindMethod<&Nilva::NOFoto>("NOFoto", arg("xForma")));
}

// The photo members are added in the middle of this group (after NumRomano, before FechaValida),
// which places them there in the interface.
void addDateTextsAndAmounts(std::vector<Member>& t) {
    t.push_back(bindMethod<&Nilva::Fechador>("Fechador", optArg("sFecha"), optArg("sLenguaje"),
                                             optArg("sCiudad"), optArg("bTextoLargo", true),
                                             optArg("bDispHora", false)));
    t.push_back(bindMethod<&Nilva::Saludos>("Saludos", arg("bFecha"), arg("bHora")));
    // Fecha is optional yet bound by reference, so an omitted argument starts as an empty text
    // that FechaTxtBox may fill.
    t.push_back(
        bindMethod<&Nilva::FechaTxtBox>("FechaTxtBox", arg("Modo"), optRefArg("Fecha", "")));
    t.push_back(bindMethod<&Nilva::HrsNumericas>("HrsNumericas", refArg("sHrs")));
    t.push_back(bindMethod<&Nilva::Letras>(
        "Letras", refArg("Cantidad"), optArg("bEsDinero", true), optArg("sSimbolo", "$"),
        optArg("sQueMoneda", "Peso"), optArg("sEsMonedaNal", "M.N."), optArg("bEnMayusculas", true),
        optArg("bParentesis", false), optArg("bMuestraImporte", false),
        optArg("bImporteAdentro", false)));
    t.push_back(bindMethod<&Nilva::NumRomano>("NumRomano", refArg("Valor_1_a_3999")));
    addPhotoDisplay(t);
    t.push_back(bindMethod<&Nilva::FechaValida>("FechaValida", refArg("Fec"), refArg("Cont"),
                                                arg("Forma")));
    // The position is a byte: outside 0..255 it does not fit (overflow).
    t.push_back(bindMethod<&Nilva::Derecho>("Derecho", arg("nPosicion"), arg("sDerechos"),
                                            optArg("Mensaje", false), optArg("Modulo")));
    t.push_back(bindMethod<&Nilva::PhotoWay>("PhotoWay", refArg("Nombre"), refArg("Ruta")));
    // QNS only, which leaves Access as the last member of this group.
    if constexpr (!kOlderBuild) {
        t.push_back(bindMethod<&Nilva::Access>("Access", arg("sDer"), refArg("iModu")));
    }
}

void addSystemInformation(std::vector<Member>& t) {
    // Both flags default to true. An omitted bModal therefore opens the window modally, and an
    // omitted Nuevo opens the PC information window.
    t.push_back(
        bindMethod<&Nilva::System>("System", optArg("bModal", true), optArg("Nuevo", true)));
    t.push_back(bindMethod<&Nilva::WinVer>("WinVer"));
    t.push_back(bindMethod<&Nilva::ProcVer>("ProcVer"));
    t.push_back(bindMethod<&Nilva::SysDirectory>("SysDirectory"));
    t.push_back(bindMethod<&Nilva::WinDirectory>("WinDirectory"));
}

// Builds the Nilva table in interface order. The fields come first, then DebugID, ReverseName and
// the system information. Each call below that depends on the build leaves a gap in QuendaSys, so
// that build's members follow one another without the missing ones.
std::vector<Member> buildTable() {
    std::vector<Member> t;
    // Binding the public fields themselves means a client's assignment lands in the same object
    // that the methods read. For example, ReverseName works on whatever Name a client last set.
    bindField<&Nilva::Control>(t, "Control");
    bindField<&Nilva::Ap>(t, "Ap");
    bindField<&Nilva::Si_Password>(t, "Si_Password");
    bindField<&Nilva::Es_Supervisor>(t, "Es_Supervisor");
    bindField<&Nilva::gsUserCode>(t, "gsUserCode");
    bindField<&Nilva::gsUserRights>(t, "gsUserRights");
    bindField<&Nilva::Version>(t, "Version");
    bindField<&Nilva::Systema>(t, "Systema");
    bindField<&Nilva::Name>(t, "Name");

    // A getter only: clients read the instance serial but have no member that sets it.
    t.push_back(bindGetter<&Nilva::DebugID>("DebugID"));
    t.push_back(bindMethod<&Nilva::ReverseName>("ReverseName"));
    addSystemInformation(t);

    // QNS only. FileName is an optional reference so that an empty name can receive the path of
    // the library's own INI file.
    if constexpr (!kOlderBuild) {
        t.push_back(bindMethod<&Nilva::WriteINI>("WriteINI", arg("Seccion"), arg("LLAVE"),
                                                 arg("Valor"), optRefArg("Archivo", ""),
                                                 optArg("Extension", "INI")));
        // The default is spelled as std::int32_t{0} so the stored default carries the same type as
        // the C++ defaultValue parameter.
        t.push_back(bindMethod<&Nilva::ReadINIInt>(
            "ReadINIInt", arg("SectionName"), arg("KeyName"), optRefArg("FileName", ""),
            optArg("DefaultValue", std::int32_t{0}), optArg("Extension", "INI")));
        t.push_back(bindMethod<&Nilva::ReadINIStr>(
            "ReadINIStr", arg("SectionName"), arg("KeyName"), optRefArg("FileName", ""),
            optArg("DefaultValue", ""), optArg("Extension", "INI")));
    }

    t.push_back(bindMethod<&Nilva::Centra_Textos>("Centra_Textos", arg("Texto"), arg("Longitud")));
    addWindowWalkers(t);
    // An omitted sFill reaches StrZero as an empty Variant, which is the C++ default.
    t.push_back(bindMethod<&Nilva::StrZero>("StrZero", arg("sDat"), arg("iLen"), optArg("sFill")));

    // Number-base conversions and the field cipher take a text (or an amount)
    // and give a text.
    t.push_back(bindMethod<&Nilva::Encripta>("Encripta", arg("Campo")));
    t.push_back(bindMethod<&Nilva::DesEncripta>("DesEncripta", arg("Campo")));
    t.push_back(bindMethod<&Nilva::DecBin>("DecBin", arg("Numero")));
    t.push_back(bindMethod<&Nilva::DecOct>("DecOct", arg("Numero")));
    t.push_back(bindMethod<&Nilva::DecHex>("DecHex", arg("xNum3")));
    t.push_back(bindMethod<&Nilva::BinDec>("BinDec", arg("xNum2")));
    t.push_back(bindMethod<&Nilva::BinOct>("BinOct", arg("xNum")));
    t.push_back(bindMethod<&Nilva::BinHex>("BinHex", arg("xNum")));
    t.push_back(bindMethod<&Nilva::OctBin>("OctBin", arg("xNum")));
    t.push_back(bindMethod<&Nilva::HexDec>("HexDec", arg("xNum5")));
    t.push_back(bindMethod<&Nilva::HexBin>("HexBin", arg("xNum")));
    // By reference, because the C++ parameter is a non-const int16_t&.
    t.push_back(bindMethod<&Nilva::EsNumeroPar>("EsNumeroPar", refArg("Num")));
    addCalendarAndHours(t);
    addDateTextsAndAmounts(t);
    // Last, so the spinner, bar and stamp members close the QNS interface.
    if constexpr (!kOlderBuild) addSpinnerBarAndStamp(t);
    return t;
}

}  // namespace

// The table is built once, on the first call, and then shared by every Nilva. C++ makes the
// initialisation of a function-local static safe when several threads make that first call at the
// same time.
const com::MemberTable& Nilva::memberTable() const {
    static const com::MemberTable table(buildTable());
    return table;
}

namespace {

// The same five members in both builds, with no arguments, so the APIs interface does not change
// between QNS and QuendaSys.
std::vector<Member> buildApisTable() {
    std::vector<Member> t;
    t.push_back(bindMethod<&APIs::RebootSystem>("RebootSystem"));
    t.push_back(bindMethod<&APIs::WinDir>("WinDir"));
    t.push_back(bindMethod<&APIs::Sys32Dir>("Sys32Dir"));
    t.push_back(bindMethod<&APIs::SysDir>("SysDir"));
    t.push_back(bindMethod<&APIs::TempDir>("TempDir"));
    return t;
}

}  // namespace

// Built on first use and shared, as for Nilva.
const com::MemberTable& APIs::memberTable() const {
    static const com::MemberTable table(buildApisTable());
    return table;
}

}  // namespace corwin::CORWIN_NILVA_NS
