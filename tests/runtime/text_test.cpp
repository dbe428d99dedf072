/*
 * Checks the runtime's string helpers, which take and return UTF-8, count characters rather than
 * bytes and number positions from 1, along with the Windows-1252 and UTF-8 checks they rest on.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include "runtime/vb_error.h"

namespace corwin {
namespace {

// "México" is seven bytes but six characters. InStr returns a character position, or 0 when the
// text is absent; starting at 4 in "abcabc" skips the first c and finds the one at 6.
TEST(TextHelpers, CountCharactersNotBytes) {
    EXPECT_EQ(Len("México"), 6);
    EXPECT_EQ(Left("Miércoles", 3), "Mié");
    EXPECT_EQ(Right("Sábado", 4), "bado");
    EXPECT_EQ(Mid("Añoñuevo", 2, 3), "ñoñ");
    EXPECT_EQ(Mid("abc", 5), "");
    EXPECT_EQ(Mid("abc", 2), "bc");
    EXPECT_EQ(InStr("añob", "b"), 4);
    EXPECT_EQ(InStr("abcabc", "c", 4), 6);
    EXPECT_EQ(InStr("abc", "z"), 0);
}

// Case mapping covers accented letters and ñ. String(3, "*x") repeats only the first character.
TEST(TextHelpers, CaseAndBlanks) {
    EXPECT_EQ(UCase("ñandú élan"), "ÑANDÚ ÉLAN");
    EXPECT_EQ(LCase("ÁRBOL Ñ"), "árbol ñ");
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(LTrim("  a "), "a ");
    EXPECT_EQ(RTrim("  a "), "  a");
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // only blanks are trimmed
    EXPECT_TRUE(equalsNoCase("SetUp.System", "setup.SYSTEM"));
    EXPECT_TRUE(equalsNoCase("Opción", "OPCIÓN"));
    EXPECT_FALSE(equalsNoCase("abc", "abd"));
    EXPECT_EQ(StrReverse("año"), "oña");
    EXPECT_EQ(String(3, "*x"), "***");
}

TEST(TextHelpers, BadArgumentsRaiseInvalidProcedureCall) {
    // The unary plus turns each lambda that captures nothing into a function pointer, so the
    // braced list has one element type.
    for (auto call : {+[] { Mid("abc", 0); }, +[] { Left("abc", -1); }, +[] { String(2, ""); },
                      +[] { Chr(256); }}) {
        try {
            call();
            FAIL() << "no error raised";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), err::InvalidProcedureCall);
        }
    }
}

// Each single byte becomes valid UTF-8 and converts back to the same byte, and Chr and Asc agree
// with both directions.
TEST(Cp1252, EveryByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string text = cp1252ToUtf8(byte);
        EXPECT_TRUE(isValidUtf8(text)) << b;
        EXPECT_EQ(utf8ToCp1252(text), byte) << b;
        EXPECT_EQ(Chr(b), text);
        EXPECT_EQ(Asc(text), b);
    }
}

TEST(Cp1252, KnownCharactersAndUnmappable) {
    EXPECT_EQ(cp1252ToUtf8("\x80\xF1\xE9"), "€ñé");
    EXPECT_EQ(utf8ToCp1252("€ñé"), "\x80\xF1\xE9");
    // U+4E2D has no Windows-1252 byte and becomes "?".
    EXPECT_EQ(utf8ToCp1252("a\u4E2Db"), "a?b");
}

TEST(Utf8, Validity) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Opción"));
    // A lone F3 byte is not UTF-8, a lone C3 is a truncated sequence, and ED A0 80 encodes a
    // surrogate.
    EXPECT_FALSE(isValidUtf8("Opci\xF3n"));
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_TRUE(isAscii("abc"));
    EXPECT_FALSE(isAscii("ñ"));
}

}  // namespace
}  // namespace corwin
