// Every window of the suite, filled with the longest values it can show,
// draws each text whole, wrapped or shortened inside its control, and keeps
// every control inside the window; a second run does the same on a desktop
// scaled to 150 % (tests/window_fit/CMakeLists.txt). With CORWIN_FIT_SCREENS naming a folder,
// each window is also saved there as a picture for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "hours/core/progress_displays.h"
#include "hours/core/progress_windows.h"
#include "hours/core/splash.h"
#include "hours/core/thread_state.h"
#include "runtime/currency.h"
#include "tests/hours_progress/fake_utility.h"
#include "tests/support/window_fit.h"
#include "tests/toolbox_windows/fake_figures.h"
#include "toolbox/qt/frm_pc_info.h"
#include "toolbox/qt/frm_splash_sys.h"
#include "ui/qt/design_font.h"
#include "ui/qt/fitted_label.h"
#include "ui/qt/library_session.h"
#include "ui/qt/qt_window.h"

namespace corwin {
namespace {

// Each test calls this before it touches a widget. The function-local statics build one
// QApplication on the first call and return the same one afterwards. argc and argv are static
// because QApplication needs them to stay valid for its whole life.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_window_fit";
    static char* argv[] = {name, nullptr};
    // Never destroyed: windows of failed tests may outlive any scope.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Every byte count the windows show takes its widest form from this. The quotients used below
// (kHuge / 3, / 5, / 7, / 9) still have 19 digits while differing from it.
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();  // 20 digits
// These texts are longer than any field of the windows, so each one has to be wrapped or shortened
// to fit.
const std::string kLongSystem =
    "Debian GNU/Linux 12 (bookworm) con actualizaciones de seguridad y paquetes retroimportados";
const std::string kLongMessage =
    "Procesando el registro 18,446,744,073,709,551,615 de la tabla de empleados del "
    "departamento de recursos humanos, sucursal Guadalajara Poniente";
const std::string kLongProduct = "Control de Asistencia y Nómina Corvana Edición Empresarial";
const std::string kLongCompany =
    "Corporación Industrial de Manufacturas y Servicios Administrativos del Noroeste";

// The text boxes drawn whole: their text needs no scrolling, and each side of
// their border shows in the window's picture (the text's area drawn over the
// border hides a side at fractional scales). Looked for at the middle of each
// side, in its two outermost pixels: something of neither the box's colour
// nor the window's.
std::vector<std::string> textBoxFaults(QWidget* window) {
    std::vector<std::string> faults;
    const QImage picture = window->grab().toImage();
    // The grab is in device pixels, while widget geometry is logical. device() rounds a logical
    // coordinate to the nearest device pixel: at a ratio of 1.5, an edge at x = 7 lands on
    // lround(10.5) = 11.
    const double ratio = picture.devicePixelRatio();
    const auto device = [ratio](int logical) {
        return static_cast<int>(std::lround(logical * ratio));
    };
    const QColor around = window->palette().color(QPalette::Window);
    for (const QPlainTextEdit* box : window->findChildren<QPlainTextEdit*>()) {
        // Hidden boxes are skipped because they are not in the picture, so their border could
        // never be found there.
        if (!box->isVisibleTo(window)) continue;
        const std::string name = testing::describe(box);
        // A scroll bar maximum above zero means the text is larger than the viewport in that
        // direction.
        if (box->verticalScrollBar()->maximum() > 0 || box->horizontalScrollBar()->maximum() > 0)
            faults.push_back(name + ": its text needs scrolling");
        // The box's rectangle in the window's coordinates; mapTo follows the parent chain, so a
        // nested box lands where it is drawn.
        const QRect at(box->mapTo(window, QPoint(0, 0)), box->size());
        const int left = device(at.left()), top = device(at.top());
        // Right and bottom are the last device pixel inside the box: the far edge's device
        // position minus one. A box 100 wide at x = 0 with a ratio of 1.5 spans pixels 0 to 149.
        const int right = device(at.left() + at.width()) - 1;
        const int bottom = device(at.top() + at.height()) - 1;
        const int midX = (left + right) / 2, midY = (top + bottom) / 2;
        const QColor inside = box->palette().color(QPalette::Base);
        // A side counts as drawn if either of its two outermost pixels is neither the box's base
        // colour nor the window's. This allows for a border that rounding has shifted by one
        // pixel.
        const auto drawn = [&](QPoint outer, QPoint inner) {
            for (const QPoint p : {outer, inner}) {
                const QColor c = picture.pixelColor(p);
                if (c != inside && c != around) return true;
            }
            return false;
        };
        const struct {
            const char* side;
            QPoint outer, inner;
        } sides[] = {{"top", {midX, top}, {midX, top + 1}},
                     {"bottom", {midX, bottom}, {midX, bottom - 1}},
                     {"left", {left, midY}, {left + 1, midY}},
                     {"right", {right, midY}, {right - 1, midY}}};
        // Each missing side is its own fault, so one box can add up to four faults.
        for (const auto& s : sides)
            if (!drawn(s.outer, s.inner))
                faults.push_back(name + ": its border's " + s.side + " side is not drawn");
    }
    return faults;
}

// Gives the Qt widget behind a window handle, or null when the handle is not a QtWindow; the test
// then reports that the window did not open as a Qt window.
QWidget* widgetOf(const ui::WindowRef& w) {
    const auto* qt = dynamic_cast<const ui::qt::QtWindow*>(w.get());
    return qt ? qt->widget() : nullptr;
}

// Returns the first visible top-level widget with this object name, or null; a hidden widget of
// the same name is passed over.
QWidget* topLevelNamed(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// An open window and how to put it away.
struct OpenWindow {
    QWidget* widget = nullptr;
    // Called at the end of the test, after every check, to undo whatever open did.
    std::function<void()> close;
};

// One parameter of the suite. Its name also names the test, and open shows the window filled with
// long values.
struct WindowCase {
    const char* name;
    std::function<OpenWindow()> open;
    // Fixed captions the design font shows whole: none of them may need "…".
    std::vector<std::string> wholeWithDesignFont;
};

// The names toolbox::gridCellName gives to column 0 of rows 0 to rows − 1.
std::vector<std::string> gridCaptions(int rows) {
    std::vector<std::string> names;
    for (int r = 0; r < rows; ++r) names.push_back(toolbox::gridCellName(r, 0));
    return names;
}

OpenWindow pcInfo() {
    // The returned closer owns the form: it is shown here and deleted when the test calls close.
    auto* form = new toolbox::qt::PcInfoForm;
    form->show();
    return {form, [form] { delete form; }};
}

OpenWindow systemSplash() {
    auto* form = new toolbox::qt::SystemSplashForm;
    // start() puts this form up; the same delete takes it away.
    form->start();
    return {form, [form] { delete form; }};
}

OpenWindow progressBar() {
    // A value of 199 in a range of 0 to 200, together with the long message and product name.
    Currency value = Currency::fromWhole(199), minimum{}, maximum = Currency::fromWhole(200);
    hours::ProgressBar(value, minimum, maximum, kLongMessage, kLongProduct, false, false);
    return {widgetOf(hours::progressBarWindow()),
            [] { hours::unloadProgressWindow(hours::ProgressWindowKind::Bar); }};
}

OpenWindow progressShow() {
    // The largest nine-digit numbers, so every figure the window shows for them is at its widest.
    double first = 999999999, second = 999999999;
    hours::ProgressShow(first, second, kLongMessage, kLongCompany, kLongProduct, false, false);
    return {widgetOf(hours::progressShowWindow()),
            [] { hours::unloadProgressWindow(hours::ProgressWindowKind::Show); }};
}

OpenWindow hoursSplash() {
    // This interval is global, so the closer sets it back to zero after closing the splash to keep
    // it from carrying over into other tests.
    hours::setSplashInterval(std::chrono::hours(1));
    hours::sSplash(Variant(kLongCompany), Variant("(c) " + kLongCompany + ", " + kLongCompany),
                   Variant("Versión 18446744073709551615.18446744073709551615"),
                   Variant(kLongProduct));
    // sSplash gives back no handle, so the window is found by object name among the visible
    // top-level widgets.
    return {topLevelNamed("Frm_Splash"), [] {
                hours::closeSplash(hours::SplashClose::Ok);
                hours::setSplashInterval(std::chrono::milliseconds(0));
            }};
}

// Built once on first use and returned by reference. The caption lambdas in each entry run at that
// moment.
const std::vector<WindowCase>& windows() {
    static const std::vector<WindowCase> table{
        {"FrmPCInfo", pcInfo, [] {
             auto names = gridCaptions(toolbox::pcinfo::kRows);
             // Memory, drive C and drive D each have four caption labels, so 12 names are added to
             // the grid's rows.
             for (const char* p : {"Mem", "C", "D"})
                 for (const char* part : {"TotalTit", "OcupadaTit", "LibreTit", "Escala"})
                     names.push_back(std::string("lbl") + p + part);
             return names;
         }()},
        {"frmSplashSys", systemSplash,
         [] {
             auto names = gridCaptions(toolbox::splash::kRows);
             names.insert(names.end(), {"lblDiscoTit", "lblDiscoEscala", "lblMemoria1",
                                        "lblMemoria2", "lblMemoria3"});
             return names;
         }()},
        {"FrmProgressBar", progressBar, {}},
        {"FrmProgShow", progressShow, {}},
        {"Frm_Splash", hoursSplash, {"Label3", "Label4", "Label5", "Label6", "Label7"}},
    };
    return table;
}

class WindowFit : public toolbox::testing::WithFakeFigures,
                  public ::testing::WithParamInterface<WindowCase> {
  protected:
    // useDesignFont's result is kept because the whole-caption checks run only when it is true.
    // The session must exist first, or the test stops at the ASSERT.
    void SetUp() override {
        WithFakeFigures::SetUp();
        application();
        // The session the suite's windows get, with its font.
        ASSERT_TRUE(ui::qt::ensureWindowSession());
        designFont_ = ui::qt::useDesignFont();
        auto& f = fake();
        // The largest 32-bit signed value for each version number, with the long system name, so
        // the version text is at its widest.
        f.versionRecord = toolbox::VersionRecord{2147483647, 2147483647, 2147483647, 2, kLongSystem};
        // Every size is kHuge or a 19-digit fraction of it, so each memory figure prints at full
        // width.
        f.memoryStatus = {100, kHuge, kHuge / 3, kHuge, kHuge / 7, kHuge, kHuge / 9};
        f.disks = {{'C', toolbox::DiskFigures{kHuge, kHuge / 3, kHuge / 3}},
                   {'D', toolbox::DiskFigures{kHuge, 1, 1}},
                   {0, toolbox::DiskFigures{kHuge, kHuge / 5, kHuge / 5}}};
        // Extreme screen figures, and a pointer at the most negative 32-bit value that still has a
        // positive counterpart, so coordinates print with 11 characters.
        f.screenFigures = {32767, 32767, 1, 32};
        f.pointerPosition = {{-2147483647, -2147483647}};
        // Hours windows reach their utility through this global instance; TearDown sets it back to
        // null so it does not reach later tests.
        hours::setUtilityInstance(utility_);
    }
    void TearDown() override {
        hours::setUtilityInstance(nullptr);
        WithFakeFigures::TearDown();
    }

    // True only when SetUp could switch to the design font.
    bool designFont_ = false;
    std::shared_ptr<hours::testing::FakeUtility> utility_ =
        std::make_shared<hours::testing::FakeUtility>();
};

TEST_P(WindowFit, EveryTextFitsItsControlAndEveryControlTheWindow) {
    const WindowCase& c = GetParam();
    const OpenWindow open = c.open();
    ASSERT_TRUE(open.widget) << c.name << " did not open as a Qt window";
    // Lets pending layout and show events run, so sizes are settled before the labels are refitted
    // and measured.
    QApplication::processEvents();
    // Refits the window's labels to the layout as it now stands, so the checks below see the final
    // captions.
    ui::qt::refitLabels(open.widget);

    // An unset or empty variable means no pictures are saved.
    if (const char* folder = std::getenv("CORWIN_FIT_SCREENS"); folder && *folder) {
        QDir().mkpath(folder);
        // The picture is named after the case, for example FrmPCInfo.png inside the given folder.
        open.widget->grab().save(QString("%1/%2.png").arg(folder, c.name));
    }

    // ADD_FAILURE instead of an assertion, so every fault of the window is reported and close
    // still runs.
    for (const std::string& fault : testing::fitFaults(open.widget)) ADD_FAILURE() << fault;
    for (const std::string& fault : textBoxFaults(open.widget)) ADD_FAILURE() << fault;
    // Captions must show whole only under the design font; with another font they may be
    // shortened.
    if (designFont_) {
        for (const std::string& name : c.wholeWithDesignFont) {
            const auto* label =
                dynamic_cast<ui::qt::FittedLabel*>(open.widget->findChild<QLabel*>(name.c_str()));
            ASSERT_TRUE(label) << name;
            // shownText is what the label draws after fitting; if it equals text, nothing was cut.
            EXPECT_EQ(label->shownText().toStdString(), label->text().toStdString()) << name;
        }
    }
    open.close();
}

// The name generator makes each test's name the window's name, for example
// AllWindows/WindowFit.FrmProgShow.
INSTANTIATE_TEST_SUITE_P(AllWindows, WindowFit, ::testing::ValuesIn(windows()),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The shortening itself: whole when it fits, else lines within the box and
// the last one cut with "…".
TEST(FitText, KeepsWrapsAndShortens) {
    // Needed first, because QApplication::font and QFontMetrics require an application.
    application();
    QFont font = QApplication::font();
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const QString words = QString::fromStdString(kLongMessage);
    // Box heights are whole multiples of one line's spacing, so each case allows exactly its
    // number of lines.
    const int line = metrics.lineSpacing();
    struct Case {
        QSize box;
        bool wrap;
        int lines;
    } cases[] = {
        {{100000, line}, false, 1},  // fits whole
        {{120, line}, false, 1},     // one line, shortened
        {{120, 3 * line}, true, 3},  // wrapped, the third line shortened
        {{8, line}, false, 1},       // narrower than "…": nothing but what fits
    };
    for (const Case& c : cases) {
        // The wrap flag decides whether the text may break over lines; the result uses '\n'
        // between lines.
        const QString shown = ui::qt::fitText(words, font, c.box, c.wrap);
        const QStringList lines = shown.split('\n');
        EXPECT_EQ(lines.size(), c.lines) << shown.toStdString();
        for (const QString& l : lines)
            EXPECT_LE(metrics.horizontalAdvance(l), c.box.width()) << l.toStdString();
        // Only the first case is wide enough for the whole text. Every other case must end in "…",
        // or be empty when even the ellipsis does not fit.
        if (c.box.width() == 100000)
            EXPECT_EQ(shown, words);
        else
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)) || shown.isEmpty()) << shown.toStdString();
    }
}

}  // namespace
}  // namespace corwin
