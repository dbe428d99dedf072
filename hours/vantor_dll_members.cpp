// The late-bound interface of VantorDLL: every member in interface order, with
// its parameters as clients declare them. Types and conversions come from the
// C++ signatures.

#include "hours/vantor_dll.h"
#include "runtime/member_binding.h"

namespace corwin::hours {

namespace {

using com::arg;
using com::bindMethod;
using com::Member;
using com::optArg;
using com::optRefArg;
using com::refArg;

// Each entry binds a C++ member to the name clients call. It gives one argument descriptor per C++
// parameter, in the same order, with the parameter names clients declare; optArg also carries the
// default value.
void addHours(std::vector<Member>& t) {
    t.push_back(bindMethod<&VantorDLL::Hrs2Seg>("Hrs2Seg", refArg("Horas")));
    t.push_back(bindMethod<&VantorDLL::Seg2Hrs>("Seg2Hrs", refArg("Segundos")));
    t.push_back(bindMethod<&VantorDLL::Fillhours>("Fillhours", refArg("vhours")));
    // Hora3 to Hora6 are optional with no default listed, matching SumaHoras, where a missing or
    // empty hour adds nothing.
    t.push_back(bindMethod<&VantorDLL::SumaHoras>("SumaHoras", refArg("Hora1"), refArg("Hora2"),
                                                  optRefArg("Hora3"), optRefArg("Hora4"),
                                                  optRefArg("Hora5"), optRefArg("Hora6")));
    t.push_back(bindMethod<&VantorDLL::RestaHoras>("RestaHoras", refArg("Hora1"), refArg("Hora2")));
    t.push_back(bindMethod<&VantorDLL::MasDeUnDia>("MasDeUnDia", refArg("Segundos")));
}

void addProgress(std::vector<Member>& t) {
    // The default 2 here repeats the header's C++ default for Delay, so the two must be changed
    // together.
    t.push_back(bindMethod<&VantorDLL::Delay>("Delay", optArg("Nivel_1_10", std::int32_t{2})));
    // The text and flag defaults mirror the ProgressBar declaration in the header; the same holds
    // for STIProgressBar and ProgressShow below.
    t.push_back(bindMethod<&VantorDLL::ProgressBar>(
        "ProgressBar", refArg("Valor"), refArg("Min"), refArg("Max"), optArg("VerRegistro", ""),
        optArg("Titulo", "Procesando ..."), optArg("Regresa_a_0", false),
        optArg("Efecto_Salida", false)));
    t.push_back(bindMethod<&VantorDLL::STIProgressBar>(
        "STIProgressBar", refArg("ipercentage"), optArg("sMessage", ""),
        optArg("sTitle", "Procesando ..."), optArg("Regresa_a_0", false),
        optArg("Efecto_Salida", false)));
    t.push_back(bindMethod<&VantorDLL::ProgressShow>(
        "ProgressShow", refArg("Reg1"), refArg("Reg2"), optArg("sTexto1", ""),
        optArg("sTexto2", ""), optArg("sTitle", "Procesando ..."), optArg("Regresa_a_0", false),
        optArg("Efecto_Salida", false)));
}

void addDateEntry(std::vector<Member>& t) {
    // Fecha is optional and has no listed default, although FechaTxtBox takes the date by
    // reference.
    t.push_back(
        bindMethod<&VantorDLL::FechaTxtBox>("FechaTxtBox", refArg("Modo"), optRefArg("Fecha")));
    t.push_back(bindMethod<&VantorDLL::HrsNumericas>("HrsNumericas", refArg("sHrs")));
    t.push_back(bindMethod<&VantorDLL::FechaValida>("FechaValida", refArg("Fec"), refArg("Cont"),
                                                    refArg("Forma")));
}

void addConfiguration(std::vector<Member>& t) {
    // Archivo defaults to an empty text, which WrINI resolves to the library's own file. As a
    // reference argument it is the variable through which the resolved path can reach the caller.
    t.push_back(bindMethod<&VantorDLL::WrINI>("WrINI", refArg("Seccion"), refArg("Llave"),
                                              refArg("Valor"), optRefArg("Archivo", ""),
                                              optArg("Extension", "INI")));
    t.push_back(bindMethod<&VantorDLL::RdINIInt>(
        "RdINIInt", refArg("Seccion"), refArg("Llave"), optRefArg("filename", ""),
        optArg("Valor", std::int32_t{0}), optArg("Extension", "INI")));
    t.push_back(bindMethod<&VantorDLL::RdINIStr>(
        "RdINIStr", refArg("SectionName"), refArg("KeyName"), optRefArg("filename", ""),
        optArg("DefaultValue", ""), optArg("Extension", "INI")));
}

void addSplashAndLog(std::vector<Member>& t) {
    t.push_back(bindMethod<&VantorDLL::sSplash>("sSplash", refArg("Company"), refArg("CopyRight"),
                                                refArg("Version"), refArg("Producto")));
    t.push_back(bindMethod<&VantorDLL::ArchStay>("ArchStay", refArg("sRuta"), refArg("NomFile"),
                                                 refArg("Version")));
    // The mode is a byte: outside 0..255 it does not fit (overflow).
    t.push_back(bindMethod<&VantorDLL::Log>(
        "Log", refArg("Modo123"), refArg("Modulo"), optRefArg("Empleado"), optRefArg("FecIni"),
        optRefArg("FecFin"), optRefArg("Comentario"), optArg("LogFileOp", ""),
        optArg("gsUserCode", ""), optArg("Version", "")));
}

std::vector<Member> buildTable() {
    std::vector<Member> t;
    // Class_Initialize comes first and the groups follow in this call order, which makes the
    // vector's order the interface order.
    t.push_back(bindMethod<&VantorDLL::Class_Initialize>("Class_Initialize"));
    addHours(t);
    addProgress(t);
    addDateEntry(t);
    addConfiguration(t);
    addSplashAndLog(t);
    return t;
}

}  // namespace

const com::MemberTable& VantorDLL::memberTable() const {
    // Built once, on the first call from any instance, as a function-local static, whose
    // initialisation C++ makes thread-safe; every instance then shares the same table.
    static const com::MemberTable table(buildTable());
    return table;
}

}  // namespace corwin::hours
