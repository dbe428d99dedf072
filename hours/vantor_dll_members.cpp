// The late-bound interface of VantorDLL: every member in interface order, with
// its parameters as clients declare them.

#include "hours/vantor_dll.h"
#include "runtime/convert.h"
#include "runtime/vb_error.h"

namespace corwin::hours {

namespace {

using com::Member;
using com::MemberKind;
using com::method;
using com::opt;
using com::optRef;
using com::Param;
using com::ref;
using Args = std::vector<Variant>;

VantorDLL& self(com::Dispatch& d) {
    return static_cast<VantorDLL&>(d);
}

// Omitted optional texts arrive as Empty: they read as empty text.
std::string text(const Args& a, size_t i) {
    return a[i].isEmpty() ? std::string() : a[i].asString();
}
std::int32_t lng(const Args& a, size_t i) {
    return a[i].isEmpty() ? 0 : a[i].asLong();
}
bool flag(const Args& a, size_t i) {
    return !a[i].isEmpty() && a[i].asBool();
}

// A text argument passed by reference: the call works on a copy and the new
// value goes back into the argument list.
template <typename F>
Variant withRefText(Args& a, size_t i, F&& f) {
    std::string value = text(a, i);
    Variant result = f(value);
    a[i] = Variant(value);
    return result;
}

ui::Window& window(const Args& a, size_t i) {
    auto w = a[i].type() == VarType::Object ? std::dynamic_pointer_cast<ui::Window>(a[i].asObject())
                                            : nullptr;
    if (!w) raise(err::TypeMismatch);
    return *w;
}

void addHours(std::vector<Member>& t) {
    t.push_back(method("Hrs2Seg", {ref("Horas", VarType::Variant)}, VarType::Long,
                       [](com::Dispatch& d, Args& a) { return Variant(self(d).Hrs2Seg(a[0])); }));
    t.push_back(
        method("Seg2Hrs", {ref("Segundos", VarType::Long)}, VarType::String,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).Seg2Hrs(lng(a, 0))); }));
    t.push_back(method("Fillhours", {ref("vhours", VarType::String)}, VarType::String,
                       [](com::Dispatch& d, Args& a) {
                           return withRefText(
                               a, 0, [&](std::string& h) { return Variant(self(d).Fillhours(h)); });
                       }));
    t.push_back(method("SumaHoras",
                       {ref("Hora1", VarType::Variant), ref("Hora2", VarType::Variant),
                        optRef("Hora3", VarType::Variant), optRef("Hora4", VarType::Variant),
                        optRef("Hora5", VarType::Variant), optRef("Hora6", VarType::Variant)},
                       VarType::String, [](com::Dispatch& d, Args& a) {
                           return Variant(self(d).SumaHoras(a[0], a[1], a[2], a[3], a[4], a[5]));
                       }));
    t.push_back(
        method("RestaHoras", {ref("Hora1", VarType::Variant), ref("Hora2", VarType::Variant)},
               VarType::String,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).RestaHoras(a[0], a[1])); }));
    t.push_back(
        method("MasDeUnDia", {ref("Segundos", VarType::Long)}, VarType::Boolean,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).MasDeUnDia(lng(a, 0))); }));
}

void addProgress(std::vector<Member>& t) {
    t.push_back(method("Delay", {opt("Nivel_1_10", VarType::Long, std::int32_t{2})}, VarType::Empty,
                       [](com::Dispatch& d, Args& a) {
                           self(d).Delay(lng(a, 0));
                           return Variant();
                       }));
    t.push_back(method("ProgressBar",
                       {ref("Valor", VarType::Currency), ref("Min", VarType::Currency),
                        ref("Max", VarType::Currency), opt("VerRegistro", VarType::String, ""),
                        opt("Titulo", VarType::String, "Procesando ..."),
                        opt("Regresa_a_0", VarType::Boolean, false),
                        opt("Efecto_Salida", VarType::Boolean, false)},
                       VarType::Variant, [](com::Dispatch& d, Args& a) {
                           Currency valor = a[0].asCurrency(), min = a[1].asCurrency(),
                                    max = a[2].asCurrency();
                           Variant result = self(d).ProgressBar(valor, min, max, text(a, 3),
                                                                text(a, 4), flag(a, 5), flag(a, 6));
                           a[0] = Variant(valor);
                           a[1] = Variant(min);
                           a[2] = Variant(max);
                           return result;
                       }));
    t.push_back(method("STIProgressBar",
                       {ref("ipercentage", VarType::Integer), opt("sMessage", VarType::String, ""),
                        opt("sTitle", VarType::String, "Procesando ..."),
                        opt("Regresa_a_0", VarType::Boolean, false),
                        opt("Efecto_Salida", VarType::Boolean, false)},
                       VarType::Variant, [](com::Dispatch& d, Args& a) {
                           std::int16_t percentage = a[0].asInteger();
                           Variant result = self(d).STIProgressBar(
                               percentage, text(a, 1), text(a, 2), flag(a, 3), flag(a, 4));
                           a[0] = Variant(percentage);
                           return result;
                       }));
    t.push_back(method("ProgressShow",
                       {ref("Reg1", VarType::Double), ref("Reg2", VarType::Double),
                        opt("sTexto1", VarType::String, ""), opt("sTexto2", VarType::String, ""),
                        opt("sTitle", VarType::String, "Procesando ..."),
                        opt("Regresa_a_0", VarType::Boolean, false),
                        opt("Efecto_Salida", VarType::Boolean, false)},
                       VarType::Variant, [](com::Dispatch& d, Args& a) {
                           double reg1 = a[0].asDouble(), reg2 = a[1].asDouble();
                           Variant result =
                               self(d).ProgressShow(reg1, reg2, text(a, 2), text(a, 3), text(a, 4),
                                                    flag(a, 5), flag(a, 6));
                           a[0] = Variant(reg1);
                           a[1] = Variant(reg2);
                           return result;
                       }));
}

void addDateEntry(std::vector<Member>& t) {
    t.push_back(method("FechaTxtBox",
                       {ref("Modo", VarType::Boolean), optRef("Fecha", VarType::String)},
                       VarType::String, [](com::Dispatch& d, Args& a) {
                           return withRefText(a, 1, [&](std::string& date) {
                               return Variant(self(d).FechaTxtBox(flag(a, 0), date));
                           });
                       }));
    t.push_back(method(
        "HrsNumericas", {ref("sHrs", VarType::String)}, VarType::Currency,
        [](com::Dispatch& d, Args& a) { return Variant(self(d).HrsNumericas(text(a, 0))); }));
    t.push_back(method(
        "FechaValida",
        {ref("Fec", VarType::String), ref("Cont", VarType::String), ref("Forma", VarType::Object)},
        VarType::Boolean, [](com::Dispatch& d, Args& a) {
            ui::Window& forma = window(a, 2);
            return withRefText(a, 1, [&](std::string& cont) {
                return Variant(self(d).FechaValida(text(a, 0), cont, forma));
            });
        }));
}

void addConfiguration(std::vector<Member>& t) {
    t.push_back(method("WrINI",
                       {ref("Seccion", VarType::String), ref("Llave", VarType::String),
                        ref("Valor", VarType::String), optRef("Archivo", VarType::String, ""),
                        opt("Extension", VarType::String, "INI")},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           return withRefText(a, 3, [&](std::string& file) {
                               self(d).WrINI(text(a, 0), text(a, 1), text(a, 2), file, text(a, 4));
                               return Variant();
                           });
                       }));
    t.push_back(method(
        "RdINIInt",
        {ref("Seccion", VarType::String), ref("Llave", VarType::String),
         optRef("filename", VarType::String, ""), opt("Valor", VarType::Long, std::int32_t{0}),
         opt("Extension", VarType::String, "INI")},
        VarType::Double, [](com::Dispatch& d, Args& a) {
            return withRefText(a, 2, [&](std::string& file) {
                return Variant(
                    self(d).RdINIInt(text(a, 0), text(a, 1), file, lng(a, 3), text(a, 4)));
            });
        }));
    t.push_back(
        method("RdINIStr",
               {ref("SectionName", VarType::String), ref("KeyName", VarType::String),
                optRef("filename", VarType::String, ""), opt("DefaultValue", VarType::String, ""),
                opt("Extension", VarType::String, "INI")},
               VarType::String, [](com::Dispatch& d, Args& a) {
                   return withRefText(a, 2, [&](std::string& file) {
                       return Variant(
                           self(d).RdINIStr(text(a, 0), text(a, 1), file, text(a, 3), text(a, 4)));
                   });
               }));
}

void addSplashAndLog(std::vector<Member>& t) {
    t.push_back(method("sSplash",
                       {ref("Company", VarType::Variant), ref("CopyRight", VarType::Variant),
                        ref("Version", VarType::Variant), ref("Producto", VarType::Variant)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).sSplash(a[0], a[1], a[2], a[3]);
                           return Variant();
                       }));
    t.push_back(method("ArchStay",
                       {ref("sRuta", VarType::String), ref("NomFile", VarType::String),
                        ref("Version", VarType::String)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).ArchStay(text(a, 0), text(a, 1), text(a, 2));
                           return Variant();
                       }));
    t.push_back(
        method("Log",
               {ref("Modo123", VarType::Integer), ref("Modulo", VarType::String),
                optRef("Empleado", VarType::Variant), optRef("FecIni", VarType::Variant),
                optRef("FecFin", VarType::Variant), optRef("Comentario", VarType::Variant),
                opt("LogFileOp", VarType::String, ""), opt("gsUserCode", VarType::String, ""),
                opt("Version", VarType::String, "")},
               VarType::Empty, [](com::Dispatch& d, Args& a) {
                   // The mode is a byte: outside 0..255 it does not fit.
                   const std::int16_t mode = a[0].asInteger();
                   if (mode < 0 || mode > 255) raise(err::Overflow);
                   self(d).Log(static_cast<std::uint8_t>(mode), text(a, 1), a[2], a[3], a[4], a[5],
                               text(a, 6), text(a, 7), text(a, 8));
                   return Variant();
               }));
}

std::vector<Member> buildTable() {
    std::vector<Member> t;
    t.push_back(method("Class_Initialize", {}, VarType::Empty, [](com::Dispatch& d, Args&) {
        self(d).Class_Initialize();
        return Variant();
    }));
    addHours(t);
    addProgress(t);
    addDateEntry(t);
    addConfiguration(t);
    addSplashAndLog(t);
    return t;
}

}  // namespace

const com::MemberTable& VantorDLL::memberTable() const {
    static const com::MemberTable table(buildTable());
    return table;
}

}  // namespace corwin::hours
