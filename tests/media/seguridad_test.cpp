// The two-stage field cipher of QNS_DLL_3 and the text transform it creates,
// both reached as clients reach them: created by name or class id.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/vb_error.h"
#include "tests/support/registry_copy.h"
#include "tests/support/test_support.h"

namespace corwin::media {
namespace {

using test_support::errorOf;

// The class id through which the text transform is created.
constexpr const char* kTransformClassId = "{502EF6DE-88B8-4AFA-9D79-E23C4CDF51E9}";

std::string call(com::Dispatch& object, const char* member, const std::string& text) {
    std::vector<Variant> args{Variant(text)};
    return object.invoke(member, args).asString();
}

// Calls a member by its position rather than its name; here position 1 is the forward transform
// and position 2 the reverse.
std::string callAt(com::Dispatch& object, std::size_t position, const std::string& text) {
    std::vector<Variant> args{Variant(text)};
    return com::invokeAt(object, position, args).asString();
}

TEST(TextTransform, ForwardIsBase64OfTheUtf8BytesAndReverseUndoesIt) {
    const auto transform = com::createObject(kTransformClassId);
    const struct {
        std::string text;
        std::string forward;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"Año", "QcOxbw=="},
        {"Año Ñandú", "QcOxbyDDkWFuZMO6"},
    };
    for (const auto& c : cases) {
        // For example, "Año" is the UTF-8 bytes 41 C3 B1 6F, which base64 writes as QcOxbw
        // followed by two pad characters.
        EXPECT_EQ(callAt(*transform, 1, c.text), c.forward) << c.text;
        EXPECT_EQ(callAt(*transform, 2, c.forward), c.text) << c.forward;
    }
    // Texts the forward transform cannot have produced are refused.
    for (const char* bad : {"QQ=", "Q===", "QR==", "/w==", "YQ==YQ==x", "no es base64", "Y=Q="}) {
        EXPECT_EQ(errorOf([&] { callAt(*transform, 2, bad); }), err::InvalidProcedureCall) << bad;
    }
}

TEST(Seguridad, DecipheringGivesTheTextBackAndSealingIsTheUtilityCipherOfTheTransform) {
    const auto seguridad = com::createObject("QNS_DLL_3.Seguridad");
    const auto nilva = com::createObject("QuendaSys.Nilva");
    const auto transform = com::createObject(kTransformClassId);
    const std::vector<std::string> texts{"", "x", "Año Ñandú", "Contraseña con acentos: áéíóú ü ¿?",
                                         std::string(300, 'z')};
    // Sealing has two stages: the transform first turns the text into base64, then the Nilva
    // object enciphers that. The loop checks this composition and the round trip back, for empty,
    // accented and long texts.
    for (const std::string& text : texts) {
        const std::string sealed = call(*seguridad, "Encripta", text);
        EXPECT_EQ(sealed, call(*nilva, "Encripta", callAt(*transform, 1, text))) << text;
        EXPECT_EQ(call(*seguridad, "DesEncripta", sealed), text);
    }
    // A text that was never sealed does not unseal into some other text.
    EXPECT_NE(errorOf([&] { call(*seguridad, "DesEncripta", "texto cualquiera"); }), 0);
}

TEST(Seguridad, WithoutTheOlderUtilityBuildEveryCallFailsAsItCannotCreateIt) {
    const auto seguridad = com::createObject("QNS_DLL_3.Seguridad");
    const test_support::TempFolder folder("seguridad");
    // For the life of this object, the registry copy hides the entries under the utility's prefix
    // and under the listed class id.
    const test_support::RegistryWithout registry(folder.path(),
                                                 {"QuendaSys.", "{57A4ACD9-4758-4829-A4A8-91F5309DA956}"});
    // Seguridad was created before the registry was narrowed, so the utility is created only when
    // a member runs. Every member, Sistema included, therefore raises CantCreateObject.
    EXPECT_EQ(errorOf([&] { call(*seguridad, "Encripta", "clave"); }), err::CantCreateObject);
    EXPECT_EQ(errorOf([&] { call(*seguridad, "DesEncripta", "clave"); }), err::CantCreateObject);
    std::vector<Variant> none;
    EXPECT_EQ(errorOf([&] { seguridad->invoke("Sistema", none); }), err::CantCreateObject);
}

}  // namespace
}  // namespace corwin::media
