// The late-bound interface of Nilva: every member in interface order, with its
// parameters as clients declare them.

#include "runtime/convert.h"
#include "toolbox/nilva.h"

namespace corwin::CORWIN_NILVA_NS {

namespace {

using com::Member;
using com::MemberKind;
using com::Param;
using Args = std::vector<Variant>;

Nilva& self(com::Dispatch& d) { return static_cast<Nilva&>(d); }

Param in(const char* name, VarType type) { return Param{name, type, false, {}, false}; }
Param opt(const char* name, VarType type, Variant def = {}) { return Param{name, type, true, std::move(def), false}; }
Param ref(const char* name, VarType type) { return Param{name, type, false, {}, true}; }
Param optRef(const char* name, VarType type, Variant def = {}) {
    return Param{name, type, true, std::move(def), true};
}

const std::string& text(const Args& a, size_t i) { return a[i].asString(); }
std::int16_t integer(const Args& a, size_t i) { return a[i].asInteger(); }
std::int32_t lng(const Args& a, size_t i) { return a[i].asLong(); }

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
    t.push_back(Member{name, MemberKind::PropertyGet, {}, type,
                       [](com::Dispatch& d, Args&) { return Variant(self(d).*FieldPtr); }});
    t.push_back(Member{name, MemberKind::PropertyPut, {in("value", type)}, VarType::Empty,
                       [](com::Dispatch& d, Args& a) {
                           using T = std::remove_reference_t<decltype(self(d).*FieldPtr)>;
                           if constexpr (std::is_same_v<T, ObjectRef>) {
                               self(d).*FieldPtr = a[0].type() == VarType::Object ? a[0].asObject() : ObjectRef{};
                           } else if constexpr (std::is_same_v<T, bool>) {
                               self(d).*FieldPtr = a[0].asBool();
                           } else {
                               self(d).*FieldPtr = a[0].asString();
                           }
                           return Variant();
                       }});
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

    t.push_back({"DebugID", MemberKind::PropertyGet, {}, VarType::Long,
                 [](com::Dispatch& d, Args&) { return Variant(self(d).DebugID()); }});
    t.push_back({"ReverseName", MemberKind::Method, {}, VarType::Empty, [](com::Dispatch& d, Args&) {
                     self(d).ReverseName();
                     return Variant();
                 }});

    if constexpr (!kOlderBuild) {
        t.push_back({"WriteINI", MemberKind::Method,
                     {in("Seccion", VarType::String), in("LLAVE", VarType::String),
                      in("Valor", VarType::String), optRef("Archivo", VarType::String, ""),
                      opt("Extension", VarType::String, "INI")},
                     VarType::Empty, [](com::Dispatch& d, Args& a) {
                         return withRefText(a, 3, [&](std::string& file) {
                             self(d).WriteINI(text(a, 0), text(a, 1), text(a, 2), file, text(a, 4));
                             return Variant();
                         });
                     }});
        t.push_back({"ReadINIInt", MemberKind::Method,
                     {in("SectionName", VarType::String), in("KeyName", VarType::String),
                      optRef("FileName", VarType::String, ""),
                      opt("DefaultValue", VarType::Long, std::int32_t{0}),
                      opt("Extension", VarType::String, "INI")},
                     VarType::Double, [](com::Dispatch& d, Args& a) {
                         return withRefText(a, 2, [&](std::string& file) {
                             return Variant(self(d).ReadINIInt(text(a, 0), text(a, 1), file, lng(a, 3),
                                                               text(a, 4)));
                         });
                     }});
        t.push_back({"ReadINIStr", MemberKind::Method,
                     {in("SectionName", VarType::String), in("KeyName", VarType::String),
                      optRef("FileName", VarType::String, ""),
                      opt("DefaultValue", VarType::String, ""),
                      opt("Extension", VarType::String, "INI")},
                     VarType::String, [](com::Dispatch& d, Args& a) {
                         return withRefText(a, 2, [&](std::string& file) {
                             return Variant(self(d).ReadINIStr(text(a, 0), text(a, 1), file, text(a, 3),
                                                               text(a, 4)));
                         });
                     }});
    }

    t.push_back({"Centra_Textos", MemberKind::Method,
                 {in("Texto", VarType::String), in("Longitud", VarType::Integer)}, VarType::String,
                 [](com::Dispatch& d, Args& a) {
                     return Variant(self(d).Centra_Textos(text(a, 0), integer(a, 1)));
                 }});
    t.push_back({"StrZero", MemberKind::Method,
                 {in("sDat", VarType::String), in("iLen", VarType::Integer), opt("sFill", VarType::Variant)},
                 VarType::String, [](com::Dispatch& d, Args& a) {
                     return Variant(self(d).StrZero(text(a, 0), integer(a, 1), a[2]));
                 }});

    // Number-base conversions.
    auto textToText = [&t](const char* name, const char* param,
                           std::string (Nilva::*fn)(std::string_view)) {
        t.push_back({name, MemberKind::Method, {in(param, VarType::String)}, VarType::String,
                     [fn](com::Dispatch& d, Args& a) { return Variant((self(d).*fn)(text(a, 0))); }});
    };
    auto amountToText = [&t](const char* name, std::string (Nilva::*fn)(Currency)) {
        t.push_back({name, MemberKind::Method, {in("Numero", VarType::Currency)}, VarType::String,
                     [fn](com::Dispatch& d, Args& a) { return Variant((self(d).*fn)(a[0].asCurrency())); }});
    };
    amountToText("DecBin", &Nilva::DecBin);
    amountToText("DecOct", &Nilva::DecOct);
    textToText("DecHex", "xNum3", &Nilva::DecHex);
    textToText("BinDec", "xNum2", &Nilva::BinDec);
    textToText("BinOct", "xNum", &Nilva::BinOct);
    textToText("BinHex", "xNum", &Nilva::BinHex);
    textToText("OctBin", "xNum", &Nilva::OctBin);
    textToText("HexDec", "xNum5", &Nilva::HexDec);
    textToText("HexBin", "xNum", &Nilva::HexBin);
    t.push_back({"EsNumeroPar", MemberKind::Method, {ref("Num", VarType::Integer)}, VarType::Boolean,
                 [](com::Dispatch& d, Args& a) {
                     std::int16_t n = integer(a, 0);
                     const bool even = self(d).EsNumeroPar(n);
                     a[0] = Variant(n);
                     return Variant(even);
                 }});
    return t;
}

}  // namespace

const com::MemberTable& Nilva::memberTable() const {
    static const com::MemberTable table(buildTable());
    return table;
}

const com::MemberTable& APIs::memberTable() const {
    static const com::MemberTable table;
    return table;
}

}  // namespace corwin::CORWIN_NILVA_NS
