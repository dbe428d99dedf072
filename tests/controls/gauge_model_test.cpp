/*
 * Tests for GaugeModel, a fixed 1600-twip dial whose needle angle, needle tip, percentage reading
 * and scale labels all follow from Min, Max and Value. The needle turns 180 degrees across the
 * range, starting at 180 for Min. Writing Min or Max sends Value back to Min, and each write
 * reports its names to the change listener. A saved design holds only what differs from the
 * defaults. Reading it applies min, then max, then value through the same writers, and text that
 * is not a number raises a type mismatch.
 */
#include "controls/core/gauge_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/regional.h"
#include "runtime/vb_error.h"

namespace corwin::controls {
namespace {

// The needle's fixed end: the middle of the 1600-twip face, 22 twips up and left.
constexpr double kCentre = 778;

// One needle case: the range and value to set, and the expected angle in degrees, tip in twips and
// reading text.
struct NeedleCase {
    const char* what;
    float min, max, value;
    double angle;       // degrees
    double tipX, tipY;  // twips
    const char* reading;
};

void PrintTo(const NeedleCase& c, std::ostream* os) {
    *os << c.what << " (" << c.value << " on " << c.min << ".." << c.max << ")";
}

class GaugeNeedle : public ::testing::TestWithParam<NeedleCase> {};

// The angle is 180 + (Value - Min) * angleFactor(). The tip is the centre plus 600 * (cos, sin) of
// that angle, with y growing downwards, so at 270 it sits 600 above the centre. The face reuses
// the same tip and reading.
TEST_P(GaugeNeedle, AngleTipAndReading) {
    const NeedleCase& c = GetParam();
    GaugeModel g;
    g.setMin(c.min);
    g.setMax(c.max);
    g.setValue(c.value);
    EXPECT_NEAR(g.angle(), c.angle, 1e-4);
    EXPECT_NEAR(g.needleTip().x, c.tipX, 1e-3);
    EXPECT_NEAR(g.needleTip().y, c.tipY, 1e-3);
    EXPECT_EQ(g.reading(), c.reading);
    EXPECT_EQ(g.face().needle.to, g.needleTip());
    EXPECT_EQ(g.face().reading, c.reading);
}

// Worked case: on 0..100, 37.5 gives 180 + 37.5 * 1.8 = 247.5 degrees, and cos and sin of that
// angle, times 600, give the offsets -229.61 and -554.33. The reversed 10..0 range has factor -18,
// so 5 gives 180 + (5 - 10) * -18 = 270.
INSTANTIATE_TEST_SUITE_P(
    Sweep, GaugeNeedle,
    ::testing::Values(
        // Up in the middle, left at Min, right at Max.
        NeedleCase{"Up", 0, 100, 50, 270, kCentre, kCentre - 600, "50.0 %"},
        NeedleCase{"Left", 0, 100, 0, 180, kCentre - 600, kCentre, "0.0 %"},
        NeedleCase{"Right", 0, 100, 100, 360, kCentre + 600, kCentre, "100.0 %"},
        NeedleCase{"ThreeEighths", 0, 100, 37.5f, 247.5, kCentre - 229.6100767,
                   kCentre - 554.3277123, "37.5 %"},
        // No limiting: past Max the needle keeps turning and the reading is unchanged.
        NeedleCase{"PastMax", 0, 100, 150, 450, kCentre, kCentre + 600, "150.0 %"},
        NeedleCase{"ReadingRoundsHalfAway", 0, 1, 0.375f, 247.5, kCentre - 229.6100767,
                   kCentre - 554.3277123, "0.4 %"},
        // Equal ends: 180 degrees per unit.
        NeedleCase{"EqualEndsAtMin", 5, 5, 5, 180, kCentre - 600, kCentre, "5.0 %"},
        NeedleCase{"EqualEndsPastMin", 5, 5, 5.5f, 270, kCentre, kCentre - 600, "5.5 %"},
        // A range around zero, and a reversed one.
        NeedleCase{"AroundZero", -50, 50, -25, 225, kCentre - 424.2640687, kCentre - 424.2640687,
                   "-25.0 %"},
        NeedleCase{"Reversed", 10, 0, 5, 270, kCentre, kCentre - 600, "5.0 %"},
        // Single precision: 1.15f reads as 1.15 and rounds half away from zero.
        NeedleCase{"SinglePrecision", 0, 100, 1.15f, 182.07, kCentre - 599.6084661,
                   kCentre - 21.6722729, "1.2 %"},
        NeedleCase{"ReadingRoundsUp", 0, 1000, 999.95f, 359.9910093, kCentre + 599.9999926,
                   kCentre - 0.0941499, "1000.0 %"}),
    [](const auto& test) { return std::string(test.param.what); });

// The factor is 180 / (Max - Min), so a reversed range gives a negative factor. Equal ends,
// including 0..0, use 180 instead of dividing by zero.
TEST(GaugeFactor, DegreesPerUnit) {
    struct Case {
        float min, max, factor;
    };
    for (const Case& c : std::vector<Case>{{0, 100, 1.8f},
                                           {0, 1, 180},
                                           {5, 5, 180},
                                           {10, 0, -18},
                                           {-50, 50, 1.8f},
                                           {0, 0, 180}}) {
        GaugeModel g;
        g.setMax(c.max);
        g.setMin(c.min);
        EXPECT_FLOAT_EQ(g.angleFactor(), c.factor) << c.min << ".." << c.max;
    }
}

// The min label is black at x 9 and the max label red, both at y 53. Non-negative numbers carry a
// leading blank, and large ones use exponent form. The max label's x moves left as its text grows
// longer, down to 9 for the 13-character exponent text.
TEST(GaugeScale, LabelsAtTheEndsOfTheSweep) {
    struct Case {
        float min, max;
        const char* minText;
        const char* maxText;
        int maxX;
    };
    for (const Case& c : std::vector<Case>{{0, 100, " 0", " 100", 69},
                                           {0, 1, " 0", " 1", 83},
                                           {-5, 5, "-5", " 5", 83},
                                           {0, 1000, " 0", " 1000", 63},
                                           {0, 0.5f, " 0", " 0.5", 69},
                                           {5, 5, " 5", " 5", 83},
                                           {0, 12345678, " 0", " 1.234568E+07", 9}}) {
        GaugeModel g;
        g.setMin(c.min);
        g.setMax(c.max);
        const GaugeLabel expectedMin{c.minText, 9, 53, Color{0, 0, 0}};
        const GaugeLabel expectedMax{c.maxText, c.maxX, 53, Color{255, 0, 0}};
        EXPECT_EQ(g.minLabel(), expectedMin) << c.min << ".." << c.max;
        EXPECT_EQ(g.maxLabel(), expectedMax) << c.min << ".." << c.max;
        EXPECT_EQ(g.face().minLabel, expectedMin);
        EXPECT_EQ(g.face().maxLabel, expectedMax);
    }
}

// Each write of Max or Min reports its own name, then "value" as Value is put back to Min. That is
// why Value 40 becomes 0 after setMax(200), and becomes 10 with the needle at 180 after
// setMin(10).
TEST(GaugeRange, WritingMinOrMaxSetsValueBackToMin) {
    GaugeModel g;
    std::vector<std::string> marked;
    g.setChangeListener([&](std::string_view name) { marked.emplace_back(name); });

    g.setMax(100);
    g.setValue(40);
    EXPECT_EQ(g.Value(), 40);
    g.setMax(200);
    EXPECT_EQ(g.Value(), 0);
    g.setValue(40);
    g.setMin(10);
    EXPECT_EQ(g.Value(), 10);
    EXPECT_NEAR(g.angle(), 180, 1e-9);
    EXPECT_EQ(marked, (std::vector<std::string>{"max", "value", "value", "max", "value", "value",
                                                "min", "value"}));
}

TEST(GaugeRange, ANewGaugeShowsZeroOnZeroToOne) {
    GaugeModel g;
    EXPECT_EQ(g.Min(), 0);
    EXPECT_EQ(g.Max(), 1);
    EXPECT_EQ(g.Value(), 0);
    EXPECT_EQ(g.reading(), "0.0 %");
    EXPECT_EQ(g.centre(), (Point{kCentre, kCentre}));
}

// The settings are put back before the check, so a failing expectation cannot leave the comma
// decimal sign in place for later tests.
TEST(GaugeRange, ReadingUsesTheRegionalDecimalSign) {
    const RegionalSettings saved = regional();
    RegionalSettings comma = saved;
    comma.decimalSeparator = ",";
    comma.thousandsSeparator = ".";
    setRegional(comma);
    GaugeModel g;
    g.setMax(100);
    g.setValue(37.5f);
    const std::string reading = g.reading();
    setRegional(saved);
    EXPECT_EQ(reading, "37,5 %");
}

// Any requested size, zero included, is ignored and the face stays 1600 by 1600.
TEST(GaugeResize, KeepsItsFixedSize) {
    GaugeModel g;
    g.resize(500, 3000);
    EXPECT_EQ(g.width(), 1600);
    EXPECT_EQ(g.height(), 1600);
    g.resize(0, 0);
    EXPECT_EQ(g.width(), 1600);
    EXPECT_EQ(g.height(), 1600);
}

// Eleven marks are spread evenly over the half circle, so the sixth (index 5) points straight up
// from the centre.
TEST(GaugeFace, ScaleMarksSpanTheSweepAroundTheCentre) {
    GaugeModel g;
    const GaugeFace face = g.face();
    ASSERT_EQ(face.ticks.size(), 11u);
    // First mark on the left, the middle one straight up, the last on the right.
    EXPECT_NEAR(face.ticks.front().to.x, kCentre - face.scaleRadius, 1e-9);
    EXPECT_NEAR(face.ticks.front().to.y, kCentre, 1e-9);
    EXPECT_NEAR(face.ticks[5].to.x, kCentre, 1e-9);
    EXPECT_NEAR(face.ticks[5].to.y, kCentre - face.scaleRadius, 1e-9);
    EXPECT_NEAR(face.ticks.back().to.x, kCentre + face.scaleRadius, 1e-9);
    // Everything stays on the face.
    for (const Line& tick : face.ticks) {
        EXPECT_GE(tick.to.y, 0);
        EXPECT_LE(tick.to.x, face.background.right());
    }
    EXPECT_EQ(face.needle.from, g.centre());
    EXPECT_NEAR(face.hub.left + face.hub.width / 2, kCentre, 1e-9);
    EXPECT_LT(face.readingBox.bottom(), face.background.bottom());
}

TEST(GaugeDesign, AnEmptyDesignOpensWithTheDefaults) {
    GaugeModel g;
    g.setMax(100);
    g.setValue(50);
    g.ReadProperties(PropertyBag{});
    EXPECT_EQ(g.Min(), 0);
    EXPECT_EQ(g.Max(), 1);
    EXPECT_EQ(g.Value(), 0);

    PropertyBag saved;
    g.WriteProperties(saved);
    EXPECT_TRUE(saved.empty());
}

// With no stored value, Value becomes the Min just read (10), not the default 0. The order of
// reported names shows min, max and value each applied through its writer.
TEST(GaugeDesign, ValueDefaultsToTheMinJustRead) {
    PropertyBag bag;
    bag.WriteProperty("min", Variant(10.0));
    bag.WriteProperty("max", Variant(20.0));
    GaugeModel g;
    std::vector<std::string> marked;
    g.setChangeListener([&](std::string_view name) { marked.emplace_back(name); });
    g.ReadProperties(bag);
    EXPECT_EQ(g.Min(), 10);
    EXPECT_EQ(g.Max(), 20);
    EXPECT_EQ(g.Value(), 10);
    // Applied through the writers: Min, then Max, then Value.
    EXPECT_EQ(marked, (std::vector<std::string>{"min", "value", "max", "value", "value"}));
}

// Value's default is the current Min, so {10, 20, 10} stores no value. A Value of 2.5 past the
// 0..1 range is kept and read back, since the gauge does not clamp.
TEST(GaugeDesign, RoundTripStoresOnlyWhatDiffersFromTheDefaults) {
    struct Case {
        float min, max, value;
        std::vector<std::string> stored;
    };
    for (const Case& c :
         std::vector<Case>{{10, 20, 15, {"min", "max", "value"}},
                           {10, 20, 10, {"min", "max"}},  // Value at Min is its default
                           {0, 100, 62.5f, {"max", "value"}},
                           {0, 1, 2.5f, {"value"}},
                           {-3, 1, -3, {"min"}}}) {
        GaugeModel g;
        g.setMin(c.min);
        g.setMax(c.max);
        g.setValue(c.value);
        PropertyBag bag;
        g.WriteProperties(bag);
        std::vector<std::string> names;
        for (const auto& [name, value] : bag.values()) names.push_back(name);
        EXPECT_EQ(names, c.stored);

        GaugeModel opened;
        opened.ReadProperties(bag);
        EXPECT_EQ(opened.Min(), c.min);
        EXPECT_EQ(opened.Max(), c.max);
        EXPECT_EQ(opened.Value(), c.value);
    }
}

// Unlike a bar, which skips entries it cannot read, the gauge lets the conversion error escape
// from ReadProperties as a type mismatch.
TEST(GaugeDesign, AStoredTextThatIsNoNumberIsATypeMismatch) {
    PropertyBag bag;
    bag.WriteProperty("max", Variant("mucho"));
    GaugeModel g;
    try {
        g.ReadProperties(bag);
        FAIL() << "expected an error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), err::TypeMismatch);
    }
}

}  // namespace
}  // namespace corwin::controls
