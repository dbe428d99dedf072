/*
 * Tests PropertyBag, which keeps named Variants and answers a read with the stored value or with
 * the default the caller passes, and the float formatting helpers. Names match without regard to
 * case, a write equal to its default removes the entry, and entries keep the order and spelling of
 * their first write. singleText and singleStr print a float to seven significant digits; singleStr
 * puts a space before a non-negative number.
 */
#include "controls/core/property_bag.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/core/single_text.h"

namespace corwin::controls {
namespace {

TEST(PropertyBag, ReadGivesTheStoredValueOrTheDefault) {
    PropertyBag bag;
    // With nothing stored, a read returns the default passed in, or an empty Variant when no
    // default is passed.
    EXPECT_EQ(bag.ReadProperty("Max", Variant(std::int32_t{100})), Variant(std::int32_t{100}));
    EXPECT_TRUE(bag.ReadProperty("Max").isEmpty());
    // The third argument is the default; 250 differs from it, so it is stored.
    bag.WriteProperty("Max", Variant(std::int32_t{250}), Variant(std::int32_t{100}));
    EXPECT_EQ(bag.ReadProperty("Max", Variant(std::int32_t{100})), Variant(std::int32_t{250}));
    // Names without regard to case.
    EXPECT_EQ(bag.ReadProperty("MAX"), Variant(std::int32_t{250}));
    EXPECT_TRUE(bag.contains("max"));
}

TEST(PropertyBag, AValueEqualToItsDefaultIsNotStored) {
    PropertyBag bag;
    bag.WriteProperty("value", Variant(2.5), Variant(2.5));
    EXPECT_TRUE(bag.empty());
    // Numbers compare by value whatever their kind.
    bag.WriteProperty("Min", Variant(0.0), Variant(std::int32_t{0}));
    EXPECT_TRUE(bag.empty());
    bag.WriteProperty("Min", Variant(std::int32_t{3}), Variant(std::int32_t{0}));
    EXPECT_TRUE(bag.contains("Min"));
    // Writing the default again forgets what was stored.
    bag.WriteProperty("min", Variant(std::int32_t{0}), Variant(std::int32_t{0}));
    // The lower-case write matched the stored "Min" and removed it.
    EXPECT_FALSE(bag.contains("Min"));
    // A text is not a number equal to the default.
    bag.WriteProperty("Min", Variant("0"), Variant(std::int32_t{0}));
    EXPECT_TRUE(bag.contains("Min"));
}

TEST(PropertyBag, KeepsTheOrderOfFirstWriting) {
    PropertyBag bag;
    bag.WriteProperty("Max", Variant(std::int32_t{1}));
    bag.WriteProperty("Min", Variant(std::int32_t{2}));
    // This matches "Max" without regard to case, so it overwrites the first entry in place: there
    // are still two entries, and the first keeps the spelling "Max" but now holds 3.
    bag.WriteProperty("max", Variant(std::int32_t{3}));
    ASSERT_EQ(bag.values().size(), 2u);
    EXPECT_EQ(bag.values()[0].first, "Max");
    EXPECT_EQ(bag.values()[0].second, Variant(std::int32_t{3}));
    EXPECT_EQ(bag.values()[1].first, "Min");
}

TEST(SingleText, SevenSignificantDigits) {
    struct Case {
        float value;
        const char* text;
        const char* str;
    };
    // 12345678 has eight digits, so it goes to exponent form rounded to seven: 1.234568E+07. -0
    // prints as 0, with the leading space of a non-negative number.
    for (const Case& c : std::vector<Case>{{0, "0", " 0"},
                                           {-0.0f, "0", " 0"},
                                           {100, "100", " 100"},
                                           {-5, "-5", "-5"},
                                           {0.1f, "0.1", " 0.1"},
                                           {1.15f, "1.15", " 1.15"},
                                           {-37.5f, "-37.5", "-37.5"},
                                           {1234567, "1234567", " 1234567"},
                                           {12345678, "1.234568E+07", " 1.234568E+07"},
                                           {0.0001f, "0.0001", " 0.0001"},
                                           {0.00001f, "1E-05", " 1E-05"}}) {
        EXPECT_EQ(singleText(c.value), c.text);
        EXPECT_EQ(singleStr(c.value), c.str);
    }
    // A plain float-to-double conversion of 0.1f is not exactly 0.1, so these equalities hold only
    // because singleValue returns the double of the short decimal.
    EXPECT_EQ(singleValue(0.1f), 0.1);
    EXPECT_EQ(singleValue(1.15f), 1.15);
    EXPECT_EQ(singleValue(37.5f), 37.5);
}

}  // namespace
}  // namespace corwin::controls
