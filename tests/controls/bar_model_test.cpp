/*
 * Tests for BarModel, which keeps Max, Min and Value in range, works out the fill width and cap
 * pictures of a horizontal bar, and saves its design to a property bag. Each write is clamped as
 * it happens, so the order of writes changes the result, and every moved property is reported to
 * the change listener. The width of the drawn fill and which caps are lit both follow from Value
 * and Max, and they are redrawn on resize. Reading a design restores the defaults for absent names
 * but skips entries it cannot read.
 */
#include "controls/core/bar_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace corwin::controls {
namespace {

// One clamping case: the writes are applied to a new BarModel, and the three numbers are what Max,
// Min and Value must read afterwards.
struct RuleCase {
    const char* what;
    std::function<void(BarModel&)> writes;
    std::int32_t max, min, value;
};

// Lets gtest print a case by its label instead of dumping the std::function member.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.what;
}

class BarRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BarRule, EveryWriteKeepsTheRange) {
    const RuleCase& c = GetParam();
    BarModel bar;
    c.writes(bar);
    EXPECT_EQ(bar.Max(), c.max);
    EXPECT_EQ(bar.Min(), c.min);
    EXPECT_EQ(bar.Value(), c.value);
}

// A new bar starts at Max 100, Min 0, Value 50. Max is held to at least Min + 1 and at least 1, so
// Min 10 and Max 5 give 11. Min is held to at most Max - 1 and at least 0, so Min 100 gives 99.
// Value follows whichever bound moves past it.
INSTANTIATE_TEST_SUITE_P(
    Clamping, BarRule,
    ::testing::Values(
        RuleCase{"new", [](BarModel&) {}, 100, 0, 50},
        RuleCase{"value above max", [](BarModel& b) { b.setValue(150); }, 100, 0, 100},
        RuleCase{"value below min", [](BarModel& b) { b.setValue(-5); }, 100, 0, 0},
        RuleCase{"value below a raised min",
                 [](BarModel& b) {
                     b.setMin(20);
                     b.setValue(5);
                 },
                 100, 20, 20},
        RuleCase{"max 0", [](BarModel& b) { b.setMax(0); }, 1, 0, 1},
        RuleCase{"max negative", [](BarModel& b) { b.setMax(-7); }, 1, 0, 1},
        RuleCase{"max lowered below value", [](BarModel& b) { b.setMax(40); }, 40, 0, 40},
        RuleCase{"max not above min",
                 [](BarModel& b) {
                     b.setMin(10);
                     b.setMax(5);
                 },
                 11, 10, 11},
        RuleCase{"min at max", [](BarModel& b) { b.setMin(100); }, 100, 99, 99},
        RuleCase{"min above max", [](BarModel& b) { b.setMin(5000); }, 100, 99, 99},
        RuleCase{"min negative", [](BarModel& b) { b.setMin(-3); }, 100, 0, 50},
        RuleCase{"min at max 1",
                 [](BarModel& b) {
                     b.setMax(1);
                     b.setMin(1);
                 },
                 1, 0, 1}),
    [](const auto& test) {
        std::string name = test.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A write that drags Value along reports "Value" before its own name. Here setMax(40) moves 50 to
// 40, and setMin(30) moves 10 up to 30.
TEST(BarRule, WritesMarkTheirPropertyAndTheValueTheyMove) {
    BarModel bar;
    std::vector<std::string> marked;
    bar.setChangeListener([&](std::string_view name) { marked.emplace_back(name); });
    bar.setMax(40);  // lowers Value with it
    bar.setValue(10);
    bar.setMin(30);  // raises Value to the new Min
    EXPECT_EQ(marked, (std::vector<std::string>{"Value", "Max", "Value", "Value", "Min"}));
    EXPECT_EQ(bar.Value(), 30);
}

// The fill is width * Value / Max, rounded half to even: 1000 * 1 / 16 = 62.5 gives 62, and 1500 *
// 1 / 1000 = 1.5 gives 2. At Value 0 a sliver of 15 is drawn instead. The left cap lights from 1
// and the right one only at Max.
TEST(BarDraw, FillWidthAndCaps) {
    struct Case {
        double width;
        std::int32_t max, value;
        double mainWidth;
        BarPicture left, right;
    };
    using enum BarPicture;
    for (const Case& c : std::vector<Case>{
             {3000, 100, 0, 15, leftoff, rightoff},  // empty: a sliver, both dark
             {3000, 100, 1, 30, lefton, rightoff},   // the left cap lights at 1
             {3000, 100, 50, 1500, lefton, rightoff},
             {3000, 100, 99, 2970, lefton, rightoff},
             {3000, 100, 100, 3000, lefton, righton},  // the right one at Max
             {1000, 3, 1, 333, lefton, rightoff},      // 333.33
             {1000, 3, 2, 667, lefton, rightoff},      // 666.67
             {1000, 16, 1, 62, lefton, rightoff},      // 62.5: halves to even
             {1000, 16, 3, 188, lefton, rightoff},     // 187.5
             {1500, 1000, 1, 2, lefton, rightoff},     // below the empty sliver, still the fill
             {4500, 1, 1, 4500, lefton, righton}}) {
        BarModel bar;
        bar.resize(c.width);
        bar.setMax(c.max);
        bar.setValue(c.value);
        EXPECT_EQ(bar.mainWidth(), c.mainWidth) << c.value << " of " << c.max;
        EXPECT_EQ(bar.leftPicture(), c.left) << c.value << " of " << c.max;
        EXPECT_EQ(bar.rightPicture(), c.right) << c.value << " of " << c.max;
        const BarLayout layout = bar.layout();
        EXPECT_EQ(layout.fill.left, 0);
        EXPECT_EQ(layout.fill.width, c.mainWidth);
        EXPECT_EQ(layout.left, c.left);
        EXPECT_EQ(layout.right, c.right);
    }
}

// With the default width, Value 0 leaves the 15-wide sliver that an empty bar draws.
TEST(BarDraw, DrainingDarkensTheRightCapFirstAndTheLeftAtZero) {
    BarModel bar;
    bar.setValue(100);
    std::vector<std::pair<BarPicture, BarPicture>> seen;
    for (std::int32_t v : {100, 99, 50, 1, 0}) {
        bar.setValue(v);
        seen.emplace_back(bar.leftPicture(), bar.rightPicture());
    }
    using enum BarPicture;
    EXPECT_EQ(seen, (std::vector<std::pair<BarPicture, BarPicture>>{{lefton, righton},
                                                                    {lefton, rightoff},
                                                                    {lefton, rightoff},
                                                                    {lefton, rightoff},
                                                                    {leftoff, rightoff}}));
    EXPECT_EQ(bar.mainWidth(), 15);
}

TEST(BarDraw, PictureNames) {
    EXPECT_STREQ(pictureName(BarPicture::lefton), "lefton");
    EXPECT_STREQ(pictureName(BarPicture::leftoff), "leftoff");
    EXPECT_STREQ(pictureName(BarPicture::righton), "righton");
    EXPECT_STREQ(pictureName(BarPicture::rightoff), "rightoff");
}

// The height stays at 225 whatever the container. The width follows it, with the right cap moved
// to the new right edge and the fill redrawn, so 4500 * 50 / 100 = 2250.
TEST(BarResize, HeightFixedWidthFollowsTheContainer) {
    BarModel bar;
    bar.resize(4500);
    EXPECT_EQ(bar.height(), 225);
    EXPECT_EQ(bar.width(), 4500);
    BarLayout layout = bar.layout();
    EXPECT_EQ(layout.back, (Rect{0, 0, 4500, 225}));
    EXPECT_EQ(layout.rightCap.right(), 4500);  // kept at the right edge
    EXPECT_EQ(layout.leftCap.left, 0);
    EXPECT_EQ(bar.mainWidth(), 2250);  // redrawn for the new width

    bar.resize(1200);
    layout = bar.layout();
    EXPECT_EQ(layout.back.width, 1200);
    EXPECT_EQ(layout.rightCap.right(), 1200);
    EXPECT_EQ(bar.mainWidth(), 600);

    // A width no picture can take leaves the strip as it was.
    bar.resize(-30);
    EXPECT_EQ(bar.layout().back.width, 1200);
    EXPECT_EQ(bar.height(), 225);
}

// An empty bag resets all three properties to their defaults rather than keeping the values set
// before. A bar at its defaults then writes nothing back.
TEST(BarDesign, AnEmptyDesignOpensWithTheDefaults) {
    BarModel bar;
    bar.setMax(500);
    bar.setMin(7);
    bar.setValue(300);
    bar.ReadProperties(PropertyBag{});
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Value(), 50);

    PropertyBag saved;
    bar.WriteProperties(saved);
    EXPECT_TRUE(saved.empty());
}

TEST(BarDesign, ReadsMaxBeforeMinAndValue) {
    // Read in the other order these would be clamped to the default Max of 100.
    PropertyBag bag;
    bag.WriteProperty("Value", Variant(std::int32_t{180}));
    bag.WriteProperty("Min", Variant(std::int32_t{150}));
    bag.WriteProperty("Max", Variant(std::int32_t{200}));
    BarModel bar;
    bar.ReadProperties(bag);
    EXPECT_EQ(bar.Max(), 200);
    EXPECT_EQ(bar.Min(), 150);
    EXPECT_EQ(bar.Value(), 180);
}

// An entry that fails to convert keeps the current value, not the default: Min stays at the 5 set
// before the read. Text holding a number is converted.
TEST(BarDesign, AValueThatCannotBeReadIsSkipped) {
    PropertyBag bag;
    bag.WriteProperty("Max", Variant(1e12));    // overflow
    bag.WriteProperty("Min", Variant("poco"));  // no number
    bag.WriteProperty("Value", Variant("75"));  // a number as text reads fine
    BarModel bar;
    bar.setMin(5);
    bar.ReadProperties(bag);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Min(), 5);
    EXPECT_EQ(bar.Value(), 75);
}

// Only properties that differ from the defaults are stored, always in the order Max, Min, Value.
// Opening over a bar whose Value is 3 shows that a name left out restores its default, so the
// {100, 20, 50} case reads back Value 50.
TEST(BarDesign, RoundTrip) {
    struct Case {
        std::int32_t max, min, value;
        std::vector<std::string> stored;
    };
    for (const Case& c : std::vector<Case>{{200, 10, 150, {"Max", "Min", "Value"}},
                                           {100, 0, 0, {"Value"}},
                                           {100, 20, 50, {"Min"}},
                                           {1, 0, 1, {"Max", "Value"}}}) {
        BarModel bar;
        bar.setMax(c.max);
        bar.setMin(c.min);
        bar.setValue(c.value);
        PropertyBag bag;
        bar.WriteProperties(bag);
        std::vector<std::string> names;
        for (const auto& [name, value] : bag.values()) names.push_back(name);
        EXPECT_EQ(names, c.stored);

        BarModel opened;
        opened.setValue(3);
        opened.ReadProperties(bag);
        EXPECT_EQ(opened.Max(), c.max);
        EXPECT_EQ(opened.Min(), c.min);
        EXPECT_EQ(opened.Value(), c.value);
    }
}

}  // namespace
}  // namespace corwin::controls
