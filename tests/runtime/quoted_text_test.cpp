// Quoting file text: control characters and broken bytes become '?', and a
// long text is cut at a character, never inside one.

#include "runtime/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corwin {
namespace {

TEST(QuotedText, ShowsControlsAndBrokenBytesAsQuestionMarksAndCutsLongText) {
    const std::string a79(79, 'a');
    const std::string a80(80, 'a');
    const std::string enye79 = [] {
        std::string s;
        for (int i = 0; i < 79; ++i) s += "ñ";
        return s;
    }();
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", ""},
        {"192.168.1.10 Caseta de vigilancia", "192.168.1.10 Caseta de vigilancia"},
        {"Año €5 «ok» 日本", "Año €5 «ok» 日本"},
        {"a\tb\rc\nd\x1b[2Je\x7f", "a?b?c?d?[2Je?"},
        {"C1 \xC2\x80 \xC2\x9B \xC2\x9F, not C1 \xC2\xA0.", "C1 ? ? ?, not C1 \xC2\xA0."},
        {std::string("nul\0nul", 7), "nul?nul"},
        // Stray, overlong, surrogate and cut-short sequences: one '?' per byte.
        {"x\xFFy\x80z", "x?y?z"},
        {"\xC0\xAF", "??"},
        {"\xED\xA0\x80", "???"},
        {"end\xE2\x82", "end??"},
        {"\xF4\x90\x80\x80", "????"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // 80 characters stay whole; 81 keep 79 and the ellipsis.
        {a80, a80},
        {a80 + "b", a79 + "…"},
        {enye79 + "ñ", enye79 + "ñ"},
        {enye79 + "ññ", enye79 + "…"},
        {a79 + "\x01\x02", a79 + "…"},
        {std::string(16 << 20, '\xFF'), std::string(79, '?') + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        EXPECT_EQ(quotedText(c.text), c.quoted);
    }
    EXPECT_EQ(quotedText("abcdef", 4), "abc…");
}

}  // namespace
}  // namespace corwin
