/*
 * Checks the toolbox's window helpers against headless windows: the control walkers, the Efx
 * height animation, the Movidiux indicator and the Bar2Zero countdown. Walkers run on a form of
 * mixed controls, and the result is compared by snapshots of Enabled, Value and Text, so both the
 * controls that must change and the ones that must not are checked. Each walker also gets an
 * ObjectRef field; it must be null afterwards, even when a walk stops with the
 * member-not-supported error. The timed helpers run on a CountingPlatform that counts event
 * passes, and they get pause callbacks so the pauses can be counted too.
 */
#include "toolbox/core/window_utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "runtime/convert.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"
#include "tests/support/watching_window.h"
#include "ui/headless.h"

namespace corwin::toolbox {
namespace {

using ui::headless::HeadlessControl;
using ui::headless::HeadlessWindow;

using test_support::errorOf;

// Counts what the operations ask of the window system.
class CountingPlatform : public ui::Platform {
  public:
    // Answers every message with OK; only processEvents calls are counted.
    ui::Answer showMessage(const ui::Message&) override { return ui::Answer::OK; }
    void processEvents() override { ++processed; }
    int processed = 0;
};

class WithCountingPlatform : public testing::Test {
  protected:
    // The counting platform is installed for each test. TearDown puts the headless platform back,
    // so later tests do not run against this counter.
    void SetUp() override { ui::setPlatform(platform_); }
    void TearDown() override { ui::headless::install(); }
    std::shared_ptr<CountingPlatform> platform_ = std::make_shared<CountingPlatform>();
};

// ---------------------------------------------------------------------------
// The control walkers

// A capture form with buttons, text boxes, check boxes and a label. Text boxes
// start with a text and everything starts enabled, so every change shows.
struct Form {
    Form() {
        // The names differ in case and length so matching can be checked. Guardar is a button with
        // neither prefix, Tx has fewer than three characters, and lblTitulo is a label no walker's
        // prefix in these cases reaches.
        for (const auto& [name, kind] :
             std::vector<std::pair<const char*, const char*>>{{"cmdGuardar", "CommandButton"},
                                                              {"BtnSalir", "CommandButton"},
                                                              {"Guardar", "CommandButton"},
                                                              {"TxtNombre", "TextBox"},
                                                              {"txtDireccion", "TextBox"},
                                                              {"TXTDIR2", "TextBox"},
                                                              {"Tx", "TextBox"},
                                                              {"chkActivo", "CheckBox"},
                                                              {"CHKBaja", "CheckBox"},
                                                              {"lblTitulo", "Label"}}) {
            auto c = window.add(name, kind);
            if (c->hasProperty("Text")) c->setProperty("Text", Variant("algo"));
        }
    }
    HeadlessWindow window{"FrmCaptura"};
};

// Every property a walker may set, as it stands on each control.
using Snapshot = std::map<std::string, std::map<std::string, Variant>>;

// Records only the three properties walkers set, and each only where the control has it. Comparing
// two snapshots therefore shows every change a walk made and nothing else.
Snapshot snapshot(const ui::Window& window) {
    Snapshot s;
    for (const ui::ControlRef& c : window.controls())
        for (const char* p : {"Enabled", "Value", "Text"})
            if (c->hasProperty(p)) s[c->name()][p] = c->property(p);
    return s;
}

// changed names the controls whose property must become value; every other control must keep its
// snapshot.
struct WalkCase {
    const char* what;
    std::function<void(ui::Window&, ObjectRef&)> run;
    std::string property;
    Variant value;
    std::set<std::string> changed;
};

// gtest finds this by argument lookup and prints the description in failure messages instead of
// the raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.what;
}

class WalkerMatching : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkerMatching, SetsThePropertyOnExactlyTheMatchingControls) {
    const WalkCase& c = GetParam();
    Form form;
    // The expected snapshot is the starting one with only the listed controls changed. The ASSERT
    // catches a case that names a control the form lacks.
    Snapshot expected = snapshot(form.window);
    for (const std::string& name : c.changed) {
        ASSERT_TRUE(expected.count(name)) << name;
        expected[name][c.property] = c.value;
    }
    // The field held a control before the call; the walk leaves it empty.
    ObjectRef field = form.window.control("lblTitulo");
    c.run(form.window, field);
    EXPECT_EQ(snapshot(form.window), expected);
    EXPECT_EQ(field, nullptr);
}

// Worked matching from the cases: Objetos("tx") compares three characters, so only "Tx" equals it
// when case is ignored, while "TxtNombre" yields "Txt". Objetos("txtNombre") can never equal a
// three-character start. Limpia_Textos("TX") compares as many characters as the prefix has, so all
// four text boxes match.
INSTANTIATE_TEST_SUITE_P(
    WindowUtils, WalkerMatching,
    testing::Values(WalkCase{"Botones disables CMD and BTN buttons only",
                             [](ui::Window& w, ObjectRef& f) { Botones(false, w, f); },
                             "Enabled",
                             Variant(false),
                             {"cmdGuardar", "BtnSalir"}},
                    WalkCase{"Objetos by a lower-case prefix",
                             [](ui::Window& w, ObjectRef& f) { Objetos("txt", false, w, f); },
                             "Enabled",
                             Variant(false),
                             {"TxtNombre", "txtDireccion", "TXTDIR2"}},
                    WalkCase{"Objetos by an upper-case prefix",
                             [](ui::Window& w, ObjectRef& f) { Objetos("TXT", false, w, f); },
                             "Enabled",
                             Variant(false),
                             {"TxtNombre", "txtDireccion", "TXTDIR2"}},
                    WalkCase{"Objetos with a longer Ctrl matches nothing",
                             [](ui::Window& w, ObjectRef& f) { Objetos("txtNombre", false, w, f); },
                             "Enabled",
                             Variant(false),
                             {}},
                    WalkCase{"Objetos with a shorter Ctrl compares three characters",
                             [](ui::Window& w, ObjectRef& f) { Objetos("tx", false, w, f); },
                             "Enabled",
                             Variant(false),
                             {"Tx"}},
                    WalkCase{"ObjetosValor sets any value",
                             [](ui::Window& w, ObjectRef& f) {
                                 // "Chk" matches both chkActivo and CHKBaja despite their case.
                                 ObjetosValor("Chk", Variant(std::int16_t{1}), w, f);
                             },
                             "Value",
                             Variant(std::int16_t{1}),
                             {"chkActivo", "CHKBaja"}},
                    WalkCase{"Limpia_Textos by a prefix of any length",
                             [](ui::Window& w, ObjectRef& f) { Limpia_Textos("txtDir", w, f); },
                             "Text",
                             Variant(""),
                             {"txtDireccion", "TXTDIR2"}},
                    WalkCase{"Limpia_Textos by a short prefix",
                             [](ui::Window& w, ObjectRef& f) { Limpia_Textos("TX", w, f); },
                             "Text",
                             Variant(""),
                             {"TxtNombre", "txtDireccion", "TXTDIR2", "Tx"}}));

// Disabling and then enabling through the same walkers must leave every control enabled, including
// the label, which no walk here matches.
TEST(WindowUtilsWalkers, TheFlagIsPassedThroughBothWays) {
    Form form;
    ObjectRef field;
    Botones(false, form.window, field);
    Objetos("txt", false, form.window, field);
    Botones(true, form.window, field);
    Objetos("TXT", true, form.window, field);
    for (const ui::ControlRef& c : form.window.controls())
        EXPECT_EQ(c->property("Enabled"), Variant(true)) << c->name();
}

// A matched control without the property stops the walk with 438; what was
// changed before stays changed, what comes after is untouched.
struct FailureCase {
    const char* what;
    std::function<void(ui::Window&, ObjectRef&)> run;
    // Added in this order, so changedBefore comes before the control without the property and
    // untouchedAfter comes after it.
    std::vector<std::pair<const char*, const char*>> controls;  // name, kind
    std::string property;
    Variant initial;
    Variant value;
    const char* changedBefore;
    const char* untouchedAfter;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

class WalkerFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(WalkerFailure, StopsAtTheControlWithoutTheProperty) {
    const FailureCase& c = GetParam();
    HeadlessWindow window("Frm");
    for (const auto& [name, kind] : c.controls) {
        auto control = window.add(name, kind);
        // Only controls that have the property get the initial value; the control in the middle
        // has no such property.
        if (control->hasProperty(c.property)) control->setProperty(c.property, c.initial);
    }
    // field starts non-null, so the test shows that the failed walk still empties it.
    ObjectRef field = window.controls().front();
    EXPECT_EQ(errorOf([&] { c.run(window, field); }), err::ObjectDoesntSupportMember);
    EXPECT_EQ(window.control(c.changedBefore)->property(c.property), c.value);
    EXPECT_EQ(window.control(c.untouchedAfter)->property(c.property), c.initial);
    EXPECT_EQ(field, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    WindowUtils, WalkerFailure,
    testing::Values(FailureCase{"Limpia_Textos with an empty Campo reaches a label",
                                [](ui::Window& w, ObjectRef& f) { Limpia_Textos("", w, f); },
                                {{"txtA", "TextBox"}, {"lblB", "Label"}, {"txtC", "TextBox"}},
                                "Text",
                                Variant("algo"),
                                Variant(""),
                                "txtA",
                                "txtC"},
                    FailureCase{
                        "ObjetosValor reaches a text box",
                        [](ui::Window& w, ObjectRef& f) {
                            // The prefix chk also matches ChkTexto, a text box with no Value, so
                            // the walk stops there after changing chkA.
                            ObjetosValor("chk", Variant(std::int16_t{1}), w, f);
                        },
                        {{"chkA", "CheckBox"}, {"ChkTexto", "TextBox"}, {"chkC", "CheckBox"}},
                        "Value",
                        Variant(std::int16_t{0}),
                        Variant(std::int16_t{1}),
                        "chkA",
                        "chkC"}));

using test_support::WatchedWindow;
using test_support::WatchingControl;

// cmdUno and CmdDos match every walker's prefix in either case. Both controls must report
// sawItself, and the field must be null once the walk ends.
TEST(WindowUtilsWalkers, TheFieldRefersToTheVisitedControlDuringTheWalk) {
    const std::vector<std::pair<const char*, std::function<void(ui::Window&, ObjectRef&)>>> walkers{
        {"Botones", [](ui::Window& w, ObjectRef& f) { Botones(false, w, f); }},
        {"Objetos", [](ui::Window& w, ObjectRef& f) { Objetos("cmd", false, w, f); }},
        {"ObjetosValor",
         [](ui::Window& w, ObjectRef& f) { ObjetosValor("CMD", Variant(std::int16_t{1}), w, f); }},
        {"Limpia_Textos", [](ui::Window& w, ObjectRef& f) { Limpia_Textos("cmd", w, f); }}};
    for (const auto& [name, run] : walkers) {
        SCOPED_TRACE(name);
        ObjectRef field;
        WatchedWindow window("Frm");
        auto first = std::make_shared<WatchingControl>("cmdUno", field);
        auto second = std::make_shared<WatchingControl>("CmdDos", field);
        window.list = {first, second};
        run(window, field);
        EXPECT_TRUE(first->sawItself);
        EXPECT_TRUE(second->sawItself);
        EXPECT_EQ(field, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Efx

struct EfxCase {
    std::int16_t min;
    std::int16_t max;
    bool grow;
    std::vector<std::int16_t> heights;
};

void PrintTo(const EfxCase& c, std::ostream* os) {
    *os << c.min << ".." << c.max << (c.grow ? " growing" : " shrinking");
}

class EfxSteps : public testing::TestWithParam<EfxCase> {};

TEST_P(EfxSteps, StepByFiveWithinTheBounds) {
    const EfxCase& c = GetParam();
    EXPECT_EQ(EfxHeights(c.min, c.max, c.grow), c.heights);
}

// Worked cases: 1000..1012 growing gives 1000, 1005 and 1010, since 1015 would pass 1012.
// Shrinking starts at the max and gives 1012, 1007 and 1002, stopping short of 1000. Near the
// limit, 32760 + 5 = 32765, and the next step, 32770, would pass 32767.
INSTANTIATE_TEST_SUITE_P(
    WindowUtils, EfxSteps,
    testing::Values(EfxCase{1000, 1012, true, {1000, 1005, 1010}},
                    EfxCase{1000, 1012, false, {1012, 1007, 1002}},
                    EfxCase{1000, 1010, true, {1000, 1005, 1010}},
                    EfxCase{1000, 1010, false, {1010, 1005, 1000}},
                    EfxCase{2000, 2000, true, {2000}}, EfxCase{2000, 2000, false, {2000}},
                    // Bounds the wrong way round change nothing.
                    EfxCase{1012, 1000, true, {}}, EfxCase{1012, 1000, false, {}},
                    // The steps stop at the 16-bit limits instead of overflowing.
                    EfxCase{32760, 32767, true, {32760, 32765}},
                    EfxCase{-32768, -32761, false, {-32761, -32766}}));

// A window that records every height it is given.
class RecordingWindow : public HeadlessWindow {
  public:
    using HeadlessWindow::HeadlessWindow;
    void setProperty(std::string_view property, const Variant& value) override {
        // Only Height values are kept, and the set still goes through to the base so the property
        // changes.
        if (property == "Height") heights.push_back(value);
        HeadlessWindow::setProperty(property, value);
    }
    std::vector<Variant> heights;
};

using WindowUtilsEfx = WithCountingPlatform;

TEST_F(WindowUtilsEfx, SetsEachHeightProcessingEventsAndPausingAfterEachStep) {
    RecordingWindow window("FrmSplash");
    std::int16_t min = 1000;
    std::int16_t max = 1012;
    int pauses = 0;
    // An event handler that moves the bound meanwhile does not change the steps.
    Efx(min, max, true, window, [&] {
        EXPECT_EQ(platform_->processed, pauses + 1);
        ++pauses;
        max = 2000;
    });
    EXPECT_EQ(window.heights,
              (std::vector<Variant>{Variant(1000.0), Variant(1005.0), Variant(1010.0)}));
    EXPECT_EQ(pauses, 3);
    EXPECT_EQ(platform_->processed, 3);
    // min comes back unchanged from the call.
    EXPECT_EQ(min, 1000);
}

TEST_F(WindowUtilsEfx, WrongBoundsLeaveTheWindowAlone) {
    RecordingWindow window("FrmSplash");
    // The height starts away from both bounds and the record is cleared, so only Efx's own calls
    // are counted.
    window.setProperty("Height", Variant(3000.0));
    window.heights.clear();
    Efx(1012, 1000, true, window);
    Efx(1000, 1012, false, window);  // shrinking from 1012: this one does move
    Efx(1012, 1000, false, window);
    EXPECT_EQ(window.heights,
              (std::vector<Variant>{Variant(1012.0), Variant(1007.0), Variant(1002.0)}));
}

// ---------------------------------------------------------------------------
// Movidiux

using WindowUtilsMovidiux = WithCountingPlatform;

TEST_F(WindowUtilsMovidiux, ShowsTheIndicatorForTheCount) {
    HeadlessWindow window("FrmProceso");
    window.add("txtOtro", "TextBox");
    auto label = window.add("lblCIRCUS", "Label");
    // These cases expect the caption to follow the count's remainder by 6, for example 7 → "+", 11
    // → "\", 12 → "-", and 2147483647 → "+". Zero, -1 and -7 show an empty caption, while -6 shows
    // "-".
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {0, ""},  {1, "+"},   {2, "|"},  {3, "/"}, {4, "X"},  {5, "\\"}, {6, "-"},
        {7, "+"}, {11, "\\"}, {12, "-"}, {-1, ""}, {-6, "-"}, {-7, ""},  {2147483647, "+"},
    };
    int processed = 0;
    for (const auto& [count, shown] : cases) {
        // The caption is reset before each call, so an expected empty caption proves Movidiux
        // wrote it.
        label->setProperty("Caption", Variant("previo"));
        Movidiux(count, window);
        EXPECT_EQ(label->property("Caption"), Variant(shown)) << count;
        // Each call processes events exactly once.
        EXPECT_EQ(platform_->processed, ++processed) << count;
    }
}

TEST_F(WindowUtilsMovidiux, AWindowWithoutTheLabelFails) {
    HeadlessWindow window("FrmProceso");
    window.add("lblOtro", "Label");
    EXPECT_EQ(errorOf([&] { Movidiux(1, window); }), err::ObjectDoesntSupportMember);
    // A control of that name that cannot show a caption fails the same way.
    window.add("LblCircus", "TextBox");
    // LblCircus counts as the same name despite its case, but as a TextBox it has no Caption.
    EXPECT_EQ(errorOf([&] { Movidiux(1, window); }), err::ObjectDoesntSupportMember);
}

// ---------------------------------------------------------------------------
// Bar2Zero

// A bar that records every value it is given.
class RecordingBar : public HeadlessControl {
  public:
    explicit RecordingBar(Variant start) : HeadlessControl("PrgAvance", "ProgressBar") {
        addProperty("Value", std::move(start));
    }
    // Every set is recorded, whatever the property, so any stray write would show.
    void setProperty(std::string_view property, const Variant& value) override {
        values.push_back(value);
        HeadlessControl::setProperty(property, value);
    }
    std::vector<Variant> values;
};

using WindowUtilsBar2Zero = WithCountingPlatform;

TEST_F(WindowUtilsBar2Zero, CountsDownToZeroOneStepAtATime) {
    struct Case {
        Variant start;
        std::vector<std::int16_t> steps;
    };
    // Each step costs two event passes and one pause. A start of 3, for example, gives four
    // writes, eight passes and four pauses.
    const std::vector<Case> cases{
        {Variant(std::int16_t{3}), {3, 2, 1, 0}},
        {Variant(2.6), {3, 2, 1, 0}},  // read as a whole number, rounded
        {Variant("2"), {2, 1, 0}},
        {Variant(std::int32_t{0}), {0}},
        {Variant(std::int16_t{-2}), {}},  // a negative value is left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CStr(c.start));
        RecordingBar bar(c.start);
        platform_->processed = 0;
        int pauses = 0;
        Bar2Zero(bar, [&] { ++pauses; });
        std::vector<Variant> expected;
        for (std::int16_t v : c.steps) expected.emplace_back(v);
        EXPECT_EQ(bar.values, expected);
        EXPECT_EQ(platform_->processed, 2 * static_cast<int>(c.steps.size()));
        EXPECT_EQ(pauses, static_cast<int>(c.steps.size()));
        // A negative start is never written, so Value keeps its original Variant; otherwise the
        // bar ends at a 16-bit zero.
        EXPECT_EQ(bar.property("Value"), c.steps.empty() ? c.start : Variant(std::int16_t{0}));
    }
}

TEST_F(WindowUtilsBar2Zero, AValueThatIsNoSmallNumberFails) {
    const std::vector<std::pair<Variant, int>> cases{
        {Variant("lleno"), err::TypeMismatch},
        {Variant(std::int32_t{40000}), err::Overflow},
    };
    for (const auto& [start, error] : cases) {
        RecordingBar bar(start);
        EXPECT_EQ(errorOf([&] { Bar2Zero(bar); }), error) << CStr(start);
        // Both failures happen before any value is written.
        EXPECT_TRUE(bar.values.empty());
    }
    HeadlessControl label("lblAvance", "Label");
    // A label has no Value to count down.
    EXPECT_EQ(errorOf([&] { Bar2Zero(label); }), err::ObjectDoesntSupportMember);
}

}  // namespace
}  // namespace corwin::toolbox
