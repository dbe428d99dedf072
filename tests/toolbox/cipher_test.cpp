#include "toolbox/core/cipher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/scope_guard.h"
#include "runtime/text.h"
#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::toolbox {
namespace {

namespace fs = std::filesystem;

using test_support::errorOf;

// Every printable ASCII character, codes 32 to 126.
std::string printable() {
    std::string s;
    for (char c = 32; c <= 126; ++c) s += c;
    return s;
}

// The shift pair is part of every sealed text already stored; these values
// pin it down.
TEST(CipherSealing, KnownTexts) {
    struct Case {
        std::string plain;
        std::string sealed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" ", "k"},
        {"  ", "kd"},
        {"AA", "\u0152\u2026"},  // 140 and 133: Œ …
        {"~~", "\u00C9\u00C2"},  // 201 and 194: É Â
        {"Hola", "\u201C\u00B3\u00B7\u00A5"},
        {"6LBY", "\u0081\u0090\u008D\u009D"},  // codes with no character
        {"D", "\u008F"},
        {"\u20AC", "\u00CB"},         // the euro sign has code 128
        {"\u00B4", "\u00FF"},         // 180 + 75 = 255, the last code
        {"a\u00BB", "\u00AC\u00FF"},  // 187 + 68 = 255 at an even position
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encripta(c.plain), c.sealed) << c.plain;
        EXPECT_EQ(DesEncripta(c.sealed), c.plain) << c.plain;
    }
}

TEST(CipherSealing, CharacterWithoutCodeIsSealedAsQuestionMark) {
    EXPECT_EQ(Encripta("\u03A9"), Encripta("?"));
    EXPECT_EQ(Encripta("x\u2603"), Encripta("x?"));
    EXPECT_EQ(Encripta("\U0001F600a"), Encripta("?a"));
    EXPECT_EQ(Encripta("\xFF"
                       "a"),
              Encripta("?a"));  // a stray byte is no character
}

TEST(CipherSealing, PositionDecidesTheShift) {
    const std::string twice = Encripta("AA");
    EXPECT_NE(Left(twice, 1), Right(twice, 1));
    // A part starting at an even position seals differently from the part alone.
    EXPECT_NE(Mid(Encripta("xHola"), 2), Encripta("Hola"));
    EXPECT_EQ(Mid(Encripta("xyHola"), 3), Encripta("Hola"));
}

TEST(CipherSealing, RoundTripOverEveryPrintableCodeAtBothParities) {
    for (const std::string& plain : {printable(), "x" + printable()}) {
        const std::string sealed = Encripta(plain);
        EXPECT_EQ(Len(sealed), Len(plain));
        EXPECT_NE(sealed, plain);
        EXPECT_EQ(DesEncripta(sealed), plain);
    }
    // Every character alone and after one other, so each code meets both shifts.
    for (char c = 32; c <= 126; ++c) {
        for (const std::string& plain : {std::string(1, c), std::string("-") + c}) {
            EXPECT_EQ(DesEncripta(Encripta(plain)), plain) << plain;
        }
    }
}

TEST(CipherSealing, ControlCodesRoundTrip) {
    std::string plain;
    for (char c = 0; c < 32; ++c) plain += c;
    EXPECT_EQ(DesEncripta(Encripta(plain)), plain);
}

class CipherFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corwin_cipher_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CipherFile, SealedLinesRoundTripByteForByte) {
    const std::vector<std::string> plain = {printable(), "x" + printable(),
                                            "6LBYD 0123456789 25/12/2023 07:59:59", "",
                                            "xe"};  // sealed, its bytes happen to be valid UTF-8
    std::vector<std::string> sealed;
    std::string expectedBytes;
    for (const std::string& p : plain) {
        sealed.push_back(Encripta(p));
        expectedBytes += utf8ToCp1252(sealed.back()) + "\r\n";
    }
    // The bytes straight from the plain text are the same, characters beyond
    // ASCII and a stray byte among them.
    for (const std::string& p : {plain[0], plain[1], plain[2], std::string("°C ±5 ™"),
                                 std::string("a\xFF") + "b€"}) {
        std::string appended = "ya";
        appendEncriptaCp1252(appended, p);
        EXPECT_EQ(appended, "ya" + utf8ToCp1252(Encripta(p))) << p;
    }
    const fs::path file = dir_ / "DIVerivi.Zkm";
    writeTextLines(file, sealed);

    // One byte per character on disk, the codes with no character included.
    const std::string bytes = readFileBytes(file);
    EXPECT_EQ(bytes, expectedBytes);
    EXPECT_NE(bytes.find("\x81\x90\x8D\x9D\x8F"), std::string::npos);

    const std::vector<std::string> back = readTextLines(file, FileEncoding::Windows1252);
    EXPECT_EQ(back, sealed);
    ASSERT_EQ(back.size(), plain.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(DesEncripta(back[i]), plain[i]);
}

TEST(CipherFailures, CodeOutsideTheSetIsAnInvalidArgument) {
    const std::vector<std::function<void()>> failing = {
        [] { Encripta("\u00B5"); },          // 181 + 75 = 256
        [] {
            std::string out = "ya";
            const auto kept = onScopeExit([&] { EXPECT_EQ(out, "ya"); });
            appendEncriptaCp1252(out, "ab\u00B5");  // the file's bytes: nothing added
        },
        [] { Encripta("a\u00BC"); },          // 188 + 68 = 256
        [] { Encripta("\u00E9"); },          // accented letters sit high in the set
        [] { Encripta("abc\u00F1"); }, [] { DesEncripta("J"); },  // 74 - 75
        [] { DesEncripta("KC"); },          // 67 - 68
        [] { DesEncripta("Hola"); },          // plain text that was never sealed
        [] { DesEncripta("\u03A9"); },          // '?' is too low to have been sealed
    };
    for (size_t i = 0; i < failing.size(); ++i)
        EXPECT_EQ(errorOf(failing[i]), err::InvalidProcedureCall) << "case " << i;
    // The lowest codes that still restore.
    EXPECT_EQ(DesEncripta("KD"), std::string(2, '\0'));
}

}  // namespace
}  // namespace corwin::toolbox
