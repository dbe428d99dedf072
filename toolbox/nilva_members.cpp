// The late-bound interfaces of Nilva and APIs: every member in interface order, with its
// parameters as clients declare them.

#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "toolbox/nilva.h"
#include "ui/window.h"

namespace corwin::CORWIN_NILVA_NS {

namespace {

using com::in;
using com::Member;
using com::MemberKind;
using com::method;
using com::opt;
using com::optRef;
using com::Param;
using com::ref;
using Args = std::vector<Variant>;

Nilva& self(com::Dispatch& d) {
    return static_cast<Nilva&>(d);
}

const std::string& text(const Args& a, size_t i) {
    return a[i].asString();
}
std::int16_t integer(const Args& a, size_t i) {
    return a[i].asInteger();
}
std::int32_t lng(const Args& a, size_t i) {
    return a[i].asLong();
}

// A text argument passed by reference: the call works on a copy and the new
// value goes back into the argument list.
template <typename F>
Variant withRefText(Args& a, size_t i, F&& f) {
    std::string value = a[i].isEmpty() ? std::string() : CStr(a[i]);
    Variant result = f(value);
    a[i] = Variant(value);
    return result;
}

template <auto FieldPtr>
void addField(std::vector<Member>& t, const char* name, VarType type) {
    t.push_back(Member{name, MemberKind::PropertyGet, {}, type, [](com::Dispatch& d, Args&) {
                           return Variant(self(d).*FieldPtr);
                       }});
    t.push_back(Member{name,
                       MemberKind::PropertyPut,
                       {in("value", type)},
                       VarType::Empty,
                       [](com::Dispatch& d, Args& a) {
                           using T = std::remove_reference_t<decltype(self(d).*FieldPtr)>;
                           if constexpr (std::is_same_v<T, ObjectRef>) {
                               self(d).*FieldPtr =
                                   a[0].type() == VarType::Object ? a[0].asObject() : ObjectRef{};
                           } else if constexpr (std::is_same_v<T, bool>) {
                               self(d).*FieldPtr = a[0].asBool();
                           } else {
                               self(d).*FieldPtr = a[0].asString();
                           }
                           return Variant();
                       }});
}

bool flag(const Args& a, size_t i) {
    return a[i].asBool();
}

// Object arguments: a client's window, or one of its controls.
template <typename T>
T& objectArg(const Args& a, size_t i) {
    auto object = std::dynamic_pointer_cast<T>(a[i].asObject());
    if (!object) raise(err::TypeMismatch);
    return *object;
}
ui::Window& window(const Args& a, size_t i) {
    return objectArg<ui::Window>(a, i);
}

Variant none() {
    return Variant();
}

void addWindowWalkers(std::vector<Member>& t) {
    t.push_back(method("Efx",
                       {ref("Min", VarType::Integer), ref("Max", VarType::Integer),
                        in("Modo", VarType::Boolean), in("xForma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Efx(integer(a, 0), integer(a, 1), flag(a, 2), window(a, 3));
                           return none();
                       }));
    t.push_back(method("Botones", {ref("Opcion", VarType::Boolean), in("Forma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Botones(flag(a, 0), window(a, 1));
                           return none();
                       }));
    t.push_back(method(
        "Objetos",
        {ref("Ctrl", VarType::String), in("Var", VarType::Boolean), in("xForma", VarType::Object)},
        VarType::Empty, [](com::Dispatch& d, Args& a) {
            self(d).Objetos(text(a, 0), flag(a, 1), window(a, 2));
            return none();
        }));
    t.push_back(method(
        "ObjetosValor",
        {in("Ctrl", VarType::String), in("Var", VarType::Variant), in("xForma", VarType::Object)},
        VarType::Empty, [](com::Dispatch& d, Args& a) {
            self(d).ObjetosValor(text(a, 0), a[1], window(a, 2));
            return none();
        }));
    t.push_back(method("Limpia_Textos",
                       {in("Campo", VarType::String), in("xForma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Limpia_Textos(text(a, 0), window(a, 1));
                           return none();
                       }));
}

void addSpinnerBarAndStamp(std::vector<Member>& t) {
    t.push_back(method("Movidiux", {in("Num", VarType::Long), in("Frm", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Movidiux(lng(a, 0), window(a, 1));
                           return none();
                       }));
    t.push_back(method("Bar2Zero", {in("Objeto", VarType::Object)}, VarType::Empty,
                       [](com::Dispatch& d, Args& a) {
                           self(d).Bar2Zero(objectArg<ui::Control>(a, 0));
                           return none();
                       }));
    t.push_back(method("ArchStay",
                       {ref("sRuta", VarType::String), ref("NomFile", VarType::String),
                        ref("Version", VarType::String)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).ArchStay(text(a, 0), text(a, 1), text(a, 2));
                           return none();
                       }));
}

void addCalendarAndHours(std::vector<Member>& t) {
    t.push_back(method("Bisiesto", {opt("Año", VarType::Variant)}, VarType::Boolean,
                       [](com::Dispatch& d, Args& a) { return Variant(self(d).Bisiesto(a[0])); }));
    t.push_back(method("DiasMes", {in("Mes", VarType::Integer), in("Ano", VarType::Integer)},
                       VarType::Integer, [](com::Dispatch& d, Args& a) {
                           return Variant(self(d).DiasMes(integer(a, 0), integer(a, 1)));
                       }));
    const std::vector<Param> nameParams{in("dFecha", VarType::Date),
                                        in("bLenguaje", VarType::Boolean),
                                        in("bLarCor", VarType::Boolean)};
    t.push_back(method("sDias", nameParams, VarType::String, [](com::Dispatch& d, Args& a) {
        return Variant(self(d).sDias(a[0], flag(a, 1), flag(a, 2)));
    }));
    t.push_back(method("Meses", nameParams, VarType::String, [](com::Dispatch& d, Args& a) {
        return Variant(self(d).Meses(a[0], flag(a, 1), flag(a, 2)));
    }));
    t.push_back(
        method("Lapso", {in("FecIni", VarType::Date), in("FecFin", VarType::Date)}, VarType::String,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).Lapso(a[0], a[1])); }));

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
    const std::vector<Param> twoHours{in("Hora1", VarType::Variant), in("Hora2", VarType::Variant)};
    t.push_back(method("SumaHoras", twoHours, VarType::String, [](com::Dispatch& d, Args& a) {
        return Variant(self(d).SumaHoras(a[0], a[1]));
    }));
    t.push_back(method("RestaHoras", twoHours, VarType::String, [](com::Dispatch& d, Args& a) {
        return Variant(self(d).RestaHoras(a[0], a[1]));
    }));
    t.push_back(
        method("MasDeUnDia", {in("Segundos", VarType::Long)}, VarType::Boolean,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).MasDeUnDia(lng(a, 0))); }));

    t.push_back(method(
        "DiasFechas", {in("FecIni", VarType::Date), in("FecFin", VarType::Date)}, VarType::Currency,
        [](com::Dispatch& d, Args& a) { return Variant(self(d).DiasFechas(a[0], a[1])); }));
    t.push_back(
        method("CalcFDias",
               {in("d", VarType::Currency), in("M", VarType::Currency), in("y", VarType::Currency)},
               VarType::Currency, [](com::Dispatch& d, Args& a) {
                   return Variant(
                       self(d).CalcFDias(a[0].asCurrency(), a[1].asCurrency(), a[2].asCurrency()));
               }));
    t.push_back(method(
        "Edad",
        {in("FecIni", VarType::Date), in("FecFin", VarType::Date),
         optRef("ModoTexto", VarType::String, "L"), opt("QuitaZeros", VarType::Boolean, true),
         opt("MuestraDias", VarType::Boolean, false)},
        VarType::String, [](com::Dispatch& d, Args& a) {
            return withRefText(a, 2, [&](std::string& mode) {
                return Variant(self(d).Edad(a[0], a[1], mode, flag(a, 3), flag(a, 4)));
            });
        }));
    if constexpr (!kOlderBuild) {
        t.push_back(
            method("EdadG", {in("Nacio", VarType::Variant), opt("FecActual", VarType::Variant)},
                   VarType::String,
                   [](com::Dispatch& d, Args& a) { return Variant(self(d).EdadG(a[0], a[1])); }));
    }
    t.push_back(
        method("FechaTrans", {in("Nacio", VarType::Variant), opt("FecActual", VarType::Variant)},
               VarType::String,
               [](com::Dispatch& d, Args& a) { return Variant(self(d).FechaTrans(a[0], a[1])); }));
}

// Fotografia_Esp, Fotografia and NOFoto; the older build has the two-argument
// Fotografia only.
void addPhotoDisplay(std::vector<Member>& t) {
#if defined(CORWIN_QUENDASYS)
    t.push_back(method("Fotografia",
                       {ref("Archivo", VarType::String), in("xForma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Fotografia(text(a, 0), window(a, 1));
                           return none();
                       }));
#else
    t.push_back(method("Fotografia_Esp",
                       {ref("Archivo", VarType::String), in("xForma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Fotografia_Esp(text(a, 0), objectArg<ui::Control>(a, 1));
                           return none();
                       }));
    t.push_back(method("Fotografia",
                       {ref("Dir_Pictures", VarType::String), ref("Archivo", VarType::String),
                        in("xForma", VarType::Object)},
                       VarType::Empty, [](com::Dispatch& d, Args& a) {
                           self(d).Fotografia(text(a, 0), text(a, 1), window(a, 2));
                           return none();
                       }));
#endif
    t.push_back(method("NOFoto", {in("xForma", VarType::Object)}, VarType::Empty,
                       [](com::Dispatch& d, Args& a) {
                           self(d).NOFoto(window(a, 0));
                           return none();
                       }));
}

void addDateTextsAndAmounts(std::vector<Member>& t) {
    t.push_back(
        method("Fechador",
               {opt("sFecha", VarType::Variant), opt("sLenguaje", VarType::Variant),
                opt("sCiudad", VarType::Variant), opt("bTextoLargo", VarType::Boolean, true),
                opt("bDispHora", VarType::Boolean, false)},
               VarType::String, [](com::Dispatch& d, Args& a) {
                   return Variant(self(d).Fechador(a[0], a[1], a[2], flag(a, 3), flag(a, 4)));
               }));
    t.push_back(method("Saludos", {in("bFecha", VarType::Boolean), in("bHora", VarType::Boolean)},
                       VarType::String, [](com::Dispatch& d, Args& a) {
                           return Variant(self(d).Saludos(flag(a, 0), flag(a, 1)));
                       }));
    t.push_back(method("FechaTxtBox",
                       {in("Modo", VarType::Boolean), optRef("Fecha", VarType::String, "")},
                       VarType::String, [](com::Dispatch& d, Args& a) {
                           return withRefText(a, 1, [&](std::string& date) {
                               return Variant(self(d).FechaTxtBox(flag(a, 0), date));
                           });
                       }));
    t.push_back(method(
        "HrsNumericas", {ref("sHrs", VarType::String)}, VarType::Currency,
        [](com::Dispatch& d, Args& a) { return Variant(self(d).HrsNumericas(text(a, 0))); }));
    t.push_back(method(
        "Letras",
        {ref("Cantidad", VarType::Currency), opt("bEsDinero", VarType::Boolean, true),
         opt("sSimbolo", VarType::String, "$"), opt("sQueMoneda", VarType::String, "Peso"),
         opt("sEsMonedaNal", VarType::String, "M.N."), opt("bEnMayusculas", VarType::Boolean, true),
         opt("bParentesis", VarType::Boolean, false),
         opt("bMuestraImporte", VarType::Boolean, false),
         opt("bImporteAdentro", VarType::Boolean, false)},
        VarType::String, [](com::Dispatch& d, Args& a) {
            return Variant(self(d).Letras(a[0].asCurrency(), flag(a, 1), text(a, 2), text(a, 3),
                                          text(a, 4), flag(a, 5), flag(a, 6), flag(a, 7),
                                          flag(a, 8)));
        }));
    t.push_back(method(
        "NumRomano", {ref("Valor_1_a_3999", VarType::Integer)}, VarType::String,
        [](com::Dispatch& d, Args& a) { return Variant(self(d).NumRomano(integer(a, 0))); }));
    addPhotoDisplay(t);
    t.push_back(method(
        "FechaValida",
        {ref("Fec", VarType::String), ref("Cont", VarType::String), in("Forma", VarType::Object)},
        VarType::Boolean, [](com::Dispatch& d, Args& a) {
            auto window = std::dynamic_pointer_cast<ui::Window>(a[2].asObject());
            if (!window) raise(err::TypeMismatch);
            return withRefText(a, 1, [&](std::string& cont) {
                return Variant(self(d).FechaValida(text(a, 0), cont, *window));
            });
        }));
    t.push_back(method("Derecho",
                       {in("nPosicion", VarType::Integer), in("sDerechos", VarType::String),
                        opt("Mensaje", VarType::Boolean, false), opt("Modulo", VarType::Variant)},
                       VarType::Boolean, [](com::Dispatch& d, Args& a) {
                           // The position is a byte: outside 0..255 it does not fit.
                           const std::int16_t position = integer(a, 0);
                           if (position < 0 || position > 255) raise(err::Overflow);
                           return Variant(self(d).Derecho(static_cast<std::uint8_t>(position),
                                                          text(a, 1), flag(a, 2), a[3]));
                       }));
    t.push_back(method("PhotoWay", {ref("Nombre", VarType::String), ref("Ruta", VarType::String)},
                       VarType::String, [](com::Dispatch& d, Args& a) {
                           return Variant(self(d).PhotoWay(text(a, 0), text(a, 1)));
                       }));
    if constexpr (!kOlderBuild) {
        t.push_back(method("Access", {in("sDer", VarType::String), ref("iModu", VarType::Integer)},
                           VarType::Boolean, [](com::Dispatch& d, Args& a) {
                               return Variant(self(d).Access(text(a, 0), integer(a, 1)));
                           }));
    }
}

void addSystemInformation(std::vector<Member>& t) {
    t.push_back(method(
        "System", {opt("bModal", VarType::Variant, true), opt("Nuevo", VarType::Boolean, true)},
        VarType::Empty, [](com::Dispatch& d, Args& a) {
            self(d).System(a[0], flag(a, 1));
            return none();
        }));
    auto folderOrVersion = [&t](const char* name, std::string (Nilva::*fn)()) {
        t.push_back(method(name, {}, VarType::String,
                           [fn](com::Dispatch& d, Args&) { return Variant((self(d).*fn)()); }));
    };
    folderOrVersion("WinVer", &Nilva::WinVer);
    folderOrVersion("ProcVer", &Nilva::ProcVer);
    folderOrVersion("SysDirectory", &Nilva::SysDirectory);
    folderOrVersion("WinDirectory", &Nilva::WinDirectory);
}

std::vector<Member> buildTable() {
    std::vector<Member> t;
    addField<&Nilva::Control>(t, "Control", VarType::Object);
    addField<&Nilva::Ap>(t, "Ap", VarType::Object);
    addField<&Nilva::Si_Password>(t, "Si_Password", VarType::Boolean);
    addField<&Nilva::Es_Supervisor>(t, "Es_Supervisor", VarType::Boolean);
    addField<&Nilva::gsUserCode>(t, "gsUserCode", VarType::String);
    addField<&Nilva::gsUserRights>(t, "gsUserRights", VarType::String);
    addField<&Nilva::Version>(t, "Version", VarType::String);
    addField<&Nilva::Systema>(t, "Systema", VarType::String);
    addField<&Nilva::Name>(t, "Name", VarType::String);

    t.push_back(
        {"DebugID", MemberKind::PropertyGet, {}, VarType::Long, [](com::Dispatch& d, Args&) {
             return Variant(self(d).DebugID());
         }});
    t.push_back(
        {"ReverseName", MemberKind::Method, {}, VarType::Empty, [](com::Dispatch& d, Args&) {
             self(d).ReverseName();
             return Variant();
         }});
    addSystemInformation(t);

    if constexpr (!kOlderBuild) {
        t.push_back({"WriteINI",
                     MemberKind::Method,
                     {in("Seccion", VarType::String), in("LLAVE", VarType::String),
                      in("Valor", VarType::String), optRef("Archivo", VarType::String, ""),
                      opt("Extension", VarType::String, "INI")},
                     VarType::Empty,
                     [](com::Dispatch& d, Args& a) {
                         return withRefText(a, 3, [&](std::string& file) {
                             self(d).WriteINI(text(a, 0), text(a, 1), text(a, 2), file, text(a, 4));
                             return Variant();
                         });
                     }});
        t.push_back({"ReadINIInt",
                     MemberKind::Method,
                     {in("SectionName", VarType::String), in("KeyName", VarType::String),
                      optRef("FileName", VarType::String, ""),
                      opt("DefaultValue", VarType::Long, std::int32_t{0}),
                      opt("Extension", VarType::String, "INI")},
                     VarType::Double,
                     [](com::Dispatch& d, Args& a) {
                         return withRefText(a, 2, [&](std::string& file) {
                             return Variant(self(d).ReadINIInt(text(a, 0), text(a, 1), file,
                                                               lng(a, 3), text(a, 4)));
                         });
                     }});
        t.push_back(
            {"ReadINIStr",
             MemberKind::Method,
             {in("SectionName", VarType::String), in("KeyName", VarType::String),
              optRef("FileName", VarType::String, ""), opt("DefaultValue", VarType::String, ""),
              opt("Extension", VarType::String, "INI")},
             VarType::String,
             [](com::Dispatch& d, Args& a) {
                 return withRefText(a, 2, [&](std::string& file) {
                     return Variant(
                         self(d).ReadINIStr(text(a, 0), text(a, 1), file, text(a, 3), text(a, 4)));
                 });
             }});
    }

    t.push_back({"Centra_Textos",
                 MemberKind::Method,
                 {in("Texto", VarType::String), in("Longitud", VarType::Integer)},
                 VarType::String,
                 [](com::Dispatch& d, Args& a) {
                     return Variant(self(d).Centra_Textos(text(a, 0), integer(a, 1)));
                 }});
    addWindowWalkers(t);
    t.push_back({"StrZero",
                 MemberKind::Method,
                 {in("sDat", VarType::String), in("iLen", VarType::Integer),
                  opt("sFill", VarType::Variant)},
                 VarType::String,
                 [](com::Dispatch& d, Args& a) {
                     return Variant(self(d).StrZero(text(a, 0), integer(a, 1), a[2]));
                 }});

    // Number-base conversions and the field cipher take a text and give a text.
    auto textToText = [&t](const char* name, const char* param,
                           std::string (Nilva::*fn)(std::string_view)) {
        t.push_back(
            {name,
             MemberKind::Method,
             {in(param, VarType::String)},
             VarType::String,
             [fn](com::Dispatch& d, Args& a) { return Variant((self(d).*fn)(text(a, 0))); }});
    };
    auto amountToText = [&t](const char* name, std::string (Nilva::*fn)(Currency)) {
        t.push_back({name,
                     MemberKind::Method,
                     {in("Numero", VarType::Currency)},
                     VarType::String,
                     [fn](com::Dispatch& d, Args& a) {
                         return Variant((self(d).*fn)(a[0].asCurrency()));
                     }});
    };
    textToText("Encripta", "Campo", &Nilva::Encripta);
    textToText("DesEncripta", "Campo", &Nilva::DesEncripta);
    amountToText("DecBin", &Nilva::DecBin);
    amountToText("DecOct", &Nilva::DecOct);
    textToText("DecHex", "xNum3", &Nilva::DecHex);
    textToText("BinDec", "xNum2", &Nilva::BinDec);
    textToText("BinOct", "xNum", &Nilva::BinOct);
    textToText("BinHex", "xNum", &Nilva::BinHex);
    textToText("OctBin", "xNum", &Nilva::OctBin);
    textToText("HexDec", "xNum5", &Nilva::HexDec);
    textToText("HexBin", "xNum", &Nilva::HexBin);
    t.push_back({"EsNumeroPar",
                 MemberKind::Method,
                 {ref("Num", VarType::Integer)},
                 VarType::Boolean,
                 [](com::Dispatch& d, Args& a) {
                     std::int16_t n = integer(a, 0);
                     const bool even = self(d).EsNumeroPar(n);
                     a[0] = Variant(n);
                     return Variant(even);
                 }});
    addCalendarAndHours(t);
    addDateTextsAndAmounts(t);
    if constexpr (!kOlderBuild) addSpinnerBarAndStamp(t);
    return t;
}

}  // namespace

const com::MemberTable& Nilva::memberTable() const {
    static const com::MemberTable table(buildTable());
    return table;
}

namespace {

std::vector<Member> buildApisTable() {
    std::vector<Member> t;
    t.push_back(method("RebootSystem", {}, VarType::Boolean, [](com::Dispatch& d, Args&) {
        return Variant(static_cast<APIs&>(d).RebootSystem());
    }));
    auto folder = [&t](const char* name, std::string (APIs::*fn)()) {
        t.push_back(method(name, {}, VarType::String, [fn](com::Dispatch& d, Args&) {
            return Variant((static_cast<APIs&>(d).*fn)());
        }));
    };
    folder("WinDir", &APIs::WinDir);
    folder("Sys32Dir", &APIs::Sys32Dir);
    folder("SysDir", &APIs::SysDir);
    folder("TempDir", &APIs::TempDir);
    return t;
}

}  // namespace

const com::MemberTable& APIs::memberTable() const {
    static const com::MemberTable table(buildApisTable());
    return table;
}

}  // namespace corwin::CORWIN_NILVA_NS
