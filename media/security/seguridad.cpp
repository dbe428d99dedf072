/*
 * Exposes Seguridad's three methods to late-bound callers through one static member table, whose
 * entries cast the Dispatch back to Seguridad and pass on the first argument. Encripta runs the
 * field forward through the text transform (interface position 1) and then through Nilva's
 * Encripta, called by name. DesEncripta undoes this in reverse order: Nilva's DesEncripta first,
 * then the transform's position 2. Each call creates the components it needs by class id and holds
 * them only in locals for that call.
 */
#include "media/security/seguridad.h"

#include <vector>

namespace corwin::media {

const char* const Seguridad::kProgId = "QNS_DLL_3.Seguridad";
const char* const Seguridad::kClassId = "{6E57D208-7611-4E29-BB8A-39088F0FCD00}";
const char* const Seguridad::kInterfaceId = "{F512BE19-1CB1-42AF-A923-0257A8471E68}";

namespace {

// One text through a call that takes one text and returns one.
std::string textCall(com::Dispatch& object, const char* member, const std::string& text) {
    // Calls the member by name. textCallAt below calls by interface position instead.
    std::vector<Variant> args{Variant(text)};
    return object.invoke(member, args).asString();
}

std::string textCallAt(com::Dispatch& object, std::size_t position, const std::string& text) {
    std::vector<Variant> args{Variant(text)};
    return com::invokeAt(object, position, args).asString();
}

}  // namespace

std::string Seguridad::Encripta(const std::string& field) {
    const auto nilva = com::createObject(kQuendaSysNilvaClassId);
    const auto transform = com::createObject(kTransformClassId);
    // The inner call runs first, so Nilva receives the transform's Base64 text rather than the raw
    // field.
    return textCall(*nilva, "Encripta", textCallAt(*transform, 1, field));
}

std::string Seguridad::DesEncripta(const std::string& field) {
    const auto nilva = com::createObject(kQuendaSysNilvaClassId);
    const auto transform = com::createObject(kTransformClassId);
    // This is the mirror of Encripta: Nilva's cipher is undone first, then transform position 2
    // turns the text back.
    return textCallAt(*transform, 2, textCall(*nilva, "DesEncripta", field));
}

void Seguridad::Sistema() {
    const auto nilva = com::createObject(kQuendaSysNilvaClassId);
    // Both arguments are passed as true, and the result of System is discarded.
    std::vector<Variant> args{Variant(true), Variant(true)};
    nilva->invoke("System", args);
}

const com::MemberTable& Seguridad::memberTable() const {
    using com::Member;
    using com::MemberKind;
    using com::Param;
    // This function-local static is built once, on first use, and shared by every Seguridad
    // object.
    static const com::MemberTable table({
        Member{"Encripta",
               MemberKind::Method,
               {Param{"Campo", VarType::String, false, {}, false}},
               VarType::String,
               [](com::Dispatch& d, std::vector<Variant>& a) {
                   // The table declares exactly one String parameter, so only a[0] is read.
                   return Variant(static_cast<Seguridad&>(d).Encripta(a[0].asString()));
               }},
        Member{"DesEncripta",
               MemberKind::Method,
               {Param{"Campo", VarType::String, false, {}, false}},
               VarType::String,
               [](com::Dispatch& d, std::vector<Variant>& a) {
                   return Variant(static_cast<Seguridad&>(d).DesEncripta(a[0].asString()));
               }},
        Member{"Sistema",
               MemberKind::Method,
               {},
               VarType::Empty,
               [](com::Dispatch& d, std::vector<Variant>&) {
                   // Sistema returns nothing, so an empty Variant matches the declared
                   // VarType::Empty.
                   static_cast<Seguridad&>(d).Sistema();
                   return Variant();
               }},
    });
    return table;
}

}  // namespace corwin::media
