/*
 * Checks two rights lookups. Derecho reads one character of a rights text, counted from the right
 * end, and grants only on '1'; when asked, it shows a denial message, which the headless platform
 * records. Access reads one bit of a four-hex-digit mask sealed with Encripta. The RightsText
 * fixture installs a fresh headless platform for each test, so its list of shown messages proves
 * whether a call said anything. Failures are read through errorOf, which gives the runtime error
 * number a call raises, or 0 when it raises none.
 */
#include "toolbox/core/rights.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "toolbox/core/cipher.h"
#include "ui/headless.h"

namespace corwin::toolbox {
namespace {

using test_support::errorOf;

// Every denial message carries this title, and it is compared verbatim.
const std::string kTitle = "USUARIO SIN DERECHO DE ACCESO";

// The expected body keeps the CRLF breaks, and the module text is placed between them exactly as
// given, blanks included.
std::string messageFor(const std::string& module) {
    return "Atenci\u00F3n Usuario:\r\n\r\nUsted NO tiene Derecho para Accesar:\r\n" + module +
           "\r\nFavor de Verificar, Gracias ...\r\n";
}

class RightsText : public testing::Test {
  protected:
    // A platform is installed per test, so each test starts with an empty shown list.
    std::shared_ptr<ui::headless::HeadlessPlatform> platform_ = ui::headless::install();
};

TEST_F(RightsText, PositionsCountFromTheRightEnd) {
    struct Case {
        int position;
        std::string rights;
        bool granted;
    };
    // The only '1' sits at index 43. With the length taken as 44, position 1 reads index 43, the
    // '1'. Position 44 reads index 0, a '0', and position 45 lies beyond. The 256 ones count as
    // length 0, so nothing is granted.
    const std::string longText = std::string(43, '0') + "1" + std::string(256, '0');
    const std::vector<Case> cases = {
        {1, "0101", true},        {2, "0101", false},    {3, "0101", true},
        {4, "0101", false},       {0, "0101", false},                      // no position 0
        {5, "0101", false},                                                // beyond the text
        {255, "0101", false},     {1, "", false},        {1, "2", false},  // any digit but 1 denies
        {1, "9", false},          {1, "ab1", true},     // only the character read matters
        {4, "\u00F11000", true},                        // characters, not bytes, are counted
        {4, "\u00F10001", false}, {1, longText, true},  // 300 characters count as 300 - 256 = 44
        {44, longText, false},    {45, longText, false}, {1, std::string(256, '1'), false},
    };
    // None of these calls passes the ask flag, so the check after the loop expects no message at
    // all.
    for (const auto& c : cases) {
        EXPECT_EQ(Derecho(static_cast<std::uint8_t>(c.position), c.rights), c.granted)
            << c.position << " in " << c.rights;
    }
    EXPECT_TRUE(platform_->shown().empty());
}

TEST_F(RightsText, CharacterReadMustBeADigit) {
    // Each call reads one non-digit character: 'a' at position 1, the blank at position 2, and at
    // position 2 the ñ, which is one character.
    EXPECT_EQ(errorOf([] { Derecho(1, "01a"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Derecho(2, "1 1"); }), err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Derecho(2, "\u00F11"); }), err::TypeMismatch);
    // The failure comes before any message.
    EXPECT_EQ(errorOf([] { Derecho(1, "0-", true); }), err::TypeMismatch);
    EXPECT_TRUE(platform_->shown().empty());
}

// Every case denies with the ask flag set. When the module is omitted or empty, the body uses "
// este Módulo " with its blanks. A numeric module is shown as its digits.
TEST_F(RightsText, DeniedRightIsToldWhenAsked) {
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string module;
    };
    const std::vector<Case> cases = {
        {"module named", [] { return Derecho(2, "0101", true, Variant("N\u00F3mina")); },
         "N\u00F3mina"},
        {"module omitted", [] { return Derecho(2, "0101", true); }, " este M\u00F3dulo "},
        {"module empty", [] { return Derecho(2, "0101", true, Variant("")); },
         " este M\u00F3dulo "},
        {"position zero", [] { return Derecho(0, "1111", true); }, " este M\u00F3dulo "},
        {"beyond the text", [] { return Derecho(9, "1111", true, Variant("Caja")); }, "Caja"},
        {"module number", [] { return Derecho(1, "0", true, Variant(std::int16_t{7})); }, "7"},
    };
    for (const auto& c : cases) {
        // The list is cleared per case so that the size check counts only this call's message.
        platform_->clear();
        EXPECT_FALSE(c.call()) << c.what;
        // An ASSERT is used so that front() is never read from an empty list.
        ASSERT_EQ(platform_->shown().size(), 1u) << c.what;
        const ui::Message& m = platform_->shown().front();
        EXPECT_EQ(m.text, messageFor(c.module)) << c.what;
        EXPECT_EQ(m.title, kTitle) << c.what;
        EXPECT_EQ(m.icon, ui::Icon::Critical) << c.what;
        EXPECT_EQ(m.buttons, ui::Buttons::OK) << c.what;
    }
}

// A granted right with the flag set and a denial without the flag both stay silent.
TEST_F(RightsText, NothingIsShownWhenGrantedOrNotAsked) {
    EXPECT_TRUE(Derecho(1, "0101", true, Variant("N\u00F3mina")));
    EXPECT_FALSE(Derecho(2, "0101", false, Variant("N\u00F3mina")));
    EXPECT_TRUE(platform_->shown().empty());
}

// A sealed mask of four hexadecimal digits.
std::string mask(const char* hex) {
    // Encripta seals the hexadecimal text. Access rejects a raw, unsealed mask with
    // InvalidProcedureCall, as the Failures cases expect.
    return Encripta(hex);
}

TEST(RightsMask, ModuleIsTheBitCountedFromTheLeastSignificant) {
    for (const char* hex : {"0001", "8000", "FFFF", "ffff", "0000", "A5C3", "1248"}) {
        // The expected bit is worked out separately: module m is bit m-1, so "A5C3" module 1 is
        // bit 0 of 0xA5C3, which is 1. Lower-case "ffff" must read the same as "FFFF".
        const unsigned value = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
        const std::string sealed = mask(hex);
        for (std::int16_t module = 1; module <= 16; ++module) {
            EXPECT_EQ(Access(sealed, module), ((value >> (module - 1)) & 1u) != 0)
                << hex << " module " << module;
        }
    }
}

TEST(RightsMask, Failures) {
    struct Case {
        const char* what;
        std::string sealed;
        std::int16_t module;
        int error;
    };
    // A module above 16 gives InvalidProcedureCall, while module 0, a negative module, and a
    // short, empty or non-hex mask all give TypeMismatch.
    const std::vector<Case> cases = {
        {"module 17 has no position", mask("FFFF"), 17, err::InvalidProcedureCall},
        {"large module", mask("FFFF"), 32767, err::InvalidProcedureCall},
        {"module 0 is beyond the digits", mask("FFFF"), 0, err::TypeMismatch},
        {"negative module", mask("FFFF"), -1, err::TypeMismatch},
        {"short mask", mask("FFF"), 1, err::TypeMismatch},
        {"empty mask", "", 1, err::TypeMismatch},
        {"not a hexadecimal digit", mask("00G1"), 1, err::TypeMismatch},
        {"mask never sealed", "0001", 1, err::InvalidProcedureCall},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { Access(c.sealed, c.module); }), c.error) << c.what;
}

}  // namespace
}  // namespace corwin::toolbox
