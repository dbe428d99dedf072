// The exporter's windows without a screen: the main window's opening, its
// close rule and final close, what the observer shows, the notice window and
// the session's wait for it.

#include "exporter/qt/frm_main.h"

#include <QCloseEvent>
#include <QColor>
#include <QListWidget>
#include <QScreen>
#include <QWindow>

#include "exporter/qt/frm_mensaje.h"
#include "exporter/qt/window_observer.h"
#include "exporter/qt/window_session.h"
#include "ui/qt/qt_platform.h"
#include "window_test_support.h"

namespace corwin::exporter::testing {
namespace {

using windows::MainForm;
using windows::WindowObserver;

// Records every height a widget is given.
class HeightRecorder : public QObject {
  public:
    std::vector<int> heights;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize)
            heights.push_back(static_cast<QResizeEvent*>(e)->size().height());
        return false;
    }
};

class MainFormTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ui::qt::install();
    }
    double twips(const char* property) { return CDbl(frm_.window().property(property)); }

    MainForm frm_;
};

TEST_F(MainFormTest, OpensFromHeightZeroGrowingStepByStepToItsFullHeightCentredOnTheScreen) {
    EXPECT_EQ(frm_.windowTitle(), "  Pakto e-Mail");
    EXPECT_EQ(twips("Height"), 0.0);
    EXPECT_EQ(frm_.bar->Value(), 0);
    for (const auto& [name, kind] : std::vector<std::pair<const char*, const char*>>{
             {"List1", "ListBox"}, {"QNSGauge1", "QNSGauge"}, {"BarraVista1", "BarraVista"}}) {
        ASSERT_NE(frm_.window().control(name), nullptr) << name;
        EXPECT_EQ(frm_.window().control(name)->kind(), kind);
    }

    HeightRecorder recorder;
    frm_.installEventFilter(&recorder);
    frm_.open();
    EXPECT_TRUE(frm_.isVisible());
    EXPECT_EQ(twips("Height"), 2625.0);
    ASSERT_GT(recorder.heights.size(), 100u);
    EXPECT_TRUE(std::is_sorted(recorder.heights.begin(), recorder.heights.end()));
    EXPECT_EQ(recorder.heights.back(), 175);

    const ui::ScreenMetrics screen = ui::screen();
    EXPECT_NEAR(twips("Left"), (screen.widthTwips() - twips("Width")) / 2, 15);
    EXPECT_NEAR(twips("Top"), (screen.heightTwips() - 2625) / 2, 15);
}

TEST_F(MainFormTest, TheListIsDrawnItsFullHeightAndTheDialAndTheBarShowInTheOpenWindow) {
    frm_.open();
    const auto controlTwips = [&](const char* name, const char* property) {
        return CDbl(frm_.window().control(name)->property(property));
    };
    // 15 twips a pixel: a control's twips come back within a pixel.
    EXPECT_NEAR(controlTwips("List1", "Height"), 4935.0, 15);
    for (const char* name : {"QNSGauge1", "BarraVista1"}) {
        EXPECT_LE(controlTwips(name, "Top") + controlTwips(name, "Height"), twips("Height"))
            << name;
        EXPECT_TRUE(frm_.rect().contains(frm_.findChild<QWidget*>(name)->geometry())) << name;
    }
}

TEST_F(MainFormTest, EveryCloseRequestIsRefusedWhileCanCloseIsFalse) {
    frm_.open();
    MainWindowState state;
    state.canClose = false;
    EXPECT_FALSE(frm_.close());
    EXPECT_FALSE(frm_.windowHandle()->close());  // the close box
    EXPECT_FALSE(frm_.closeForRun(state));
    WindowObserver(frm_).closeWindow(state);

    EXPECT_TRUE(frm_.isVisible());
    EXPECT_EQ(twips("Height"), 2625.0);
    EXPECT_FALSE(fs::exists(at("Log/e-Mail_LOG.Log")));
}

TEST_F(MainFormTest, TheFinalCloseShrinksTheWindowWritesTheEndLineOnceAndClosesIt) {
    frm_.open();
    MainWindowState state;
    state.canClose = true;
    // A close request that arrives while the window shrinks, sent straight
    // to the window.
    bool requestedDuringShrink = false;
    bool requestAccepted = true;
    QMetaObject::invokeMethod(
        &frm_,
        [&] {
            requestedDuringShrink = frm_.isVisible();
            QCloseEvent request;
            QCoreApplication::sendEvent(&frm_, &request);
            requestAccepted = request.isAccepted();
        },
        Qt::QueuedConnection);

    WindowObserver(frm_).closeWindow(state);

    EXPECT_TRUE(requestedDuringShrink);
    EXPECT_FALSE(requestAccepted);
    EXPECT_FALSE(frm_.isVisible());
    EXPECT_EQ(twips("Height"), 0.0);
    EXPECT_EQ(logLines(), (std::vector<std::string>{S("Finalizando el LOG del e-Mail ..."),
                                                    std::string(107, '-')}));
}

TEST_F(MainFormTest, TheObserverShowsTheListTheCurrentTerminalTheGaugeAndTheBar) {
    WindowObserver observer(frm_);
    observer.terminalsListed({"127.0.0.1 Entrada", "127.0.0.2 Salida"});
    ASSERT_EQ(frm_.terminalList->count(), 2);
    EXPECT_EQ(frm_.terminalList->item(1)->text(), "127.0.0.2 Salida");
    EXPECT_TRUE(frm_.isVisible());
    EXPECT_EQ(twips("Height"), 2625.0);

    observer.terminalStarted(2, 2, "127.0.0.2");
    EXPECT_EQ(frm_.terminalList->currentRow(), 1);

    Gauge gauge;
    gauge.setMin(0);
    gauge.setMax(5);
    gauge.setValue(3);
    observer.gaugeChanged(gauge);
    EXPECT_EQ(frm_.gauge->Min(), 0.0f);
    EXPECT_EQ(frm_.gauge->Max(), 5.0f);
    EXPECT_EQ(frm_.gauge->Value(), 3.0f);
    // The closing animation's last range: Max 0 after Value 100.
    gauge.setMax(0);
    observer.gaugeChanged(gauge);
    EXPECT_EQ(frm_.gauge->Max(), 0.0f);
    EXPECT_EQ(frm_.gauge->Value(), 0.0f);

    Bar bar;
    for (const std::int32_t v : {40, 100, 0}) {
        bar.setValue(v);
        observer.barChanged(bar);
        EXPECT_EQ(frm_.bar->Value(), v);
    }
}

// The bar's drain and the gauge's closing animation play on the window's
// timer: the observer returns at once with the values at their end, the
// window shows the first step and reaches the last one on its own; a new
// value stops an animation under way.
TEST_F(MainFormTest, TheAnimationsPlayOnTheWindowsTimerAndANewValueStopsThem) {
    WindowObserver observer(frm_);
    observer.terminalsListed({"127.0.0.1 Entrada"});

    Bar bar;
    bar.setValue(60);
    observer.barChanged(bar);
    observer.drainBar(bar);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_EQ(frm_.bar->Value(), 60);
    Gauge gauge;
    gauge.setMin(0);
    gauge.setMax(1);
    gauge.setValue(1);
    observer.gaugeChanged(gauge);
    observer.closingAnimation(gauge);
    EXPECT_EQ(gauge.Max(), 0.0f);
    EXPECT_EQ(gauge.Value(), 0.0f);
    EXPECT_EQ(frm_.gauge->Max(), 100.0f);
    EXPECT_EQ(frm_.gauge->Value(), 100.0f);

    observer.finishAnimations();
    EXPECT_EQ(frm_.bar->Value(), 0);
    EXPECT_EQ(frm_.gauge->Min(), 0.0f);
    EXPECT_EQ(frm_.gauge->Max(), 0.0f);
    EXPECT_EQ(frm_.gauge->Value(), 0.0f);

    // The next terminal's records move the bar while it still drains.
    bar.setValue(40);
    observer.drainBar(bar);
    bar.setValue(75);
    observer.barChanged(bar);
    observer.finishAnimations();
    EXPECT_EQ(frm_.bar->Value(), 75);
}

TEST_F(MainFormTest, TheNoticeOfASentMailShowsItsTextCentredAndClosesItselfWhenItsTimerFires) {
    WindowObserver observer(frm_);
    EXPECT_EQ(observer.notice(), nullptr);
    observer.mailSent();
    windows::MessageForm* notice = observer.notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((notice->geometry().center() - centre).manhattanLength(), 1);

    ui::qt::QtWindow window(notice);
    EXPECT_EQ(window.control("Label1")->property("Caption"), Variant("Envío de eMail Correcto !"));
    EXPECT_EQ(notice->label->font().family(), "Arial");
    EXPECT_EQ(window.control("Image1")->kind(), "Image");
    EXPECT_EQ(window.control("Timer1")->property("Interval"), Variant(std::int32_t{30000}));
    EXPECT_EQ(window.control("Timer1")->property("Enabled"), Variant(true));

    QMetaObject::invokeMethod(notice->timer, "timeout");
    EXPECT_FALSE(notice->isVisible());
}

using WindowSessionTest = WindowTest;

// A run where the second terminal refuses the connection: its line carries
// the mark and the outcome to the end, the first line none, and the list and
// the notice say how many were not read.
TEST_F(WindowSessionTest, ATerminalThatWasNotReadKeepsItsMarkAndTheRunSaysHowMany) {
    writeConfig();
    writeList({"10.0.0.1 Entrada", "10.0.0.2 Salida"});
    FakeLink device;
    device.terminals.push_back(
        fakeTerminal("10.0.0.1", 1, "SHORTMODEL", {shortRecord(7, "01/02/2024 08:00:00")}));
    FakeTerminal refusing = fakeTerminal("10.0.0.2", 2, "SHORTMODEL");
    refusing.accepts = false;
    refusing.refusal = "el reloj no contesta";
    refusing.refusalCause = LinkCause::NoAnswer;
    device.terminals.push_back(refusing);
    RecordingMailer mailer;
    std::ostringstream diagnostics;

    windows::WindowSession session;
    EXPECT_EQ(session.run(device, mailer, diagnostics, {}), ExitStatus::Incomplete);
    const QListWidget& list = *session.mainWindow().terminalList;
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(0)->text(), "10.0.0.1 Entrada");
    EXPECT_TRUE(list.item(0)->toolTip().isEmpty());
    EXPECT_EQ(list.item(1)->text(), QString::fromUtf8("✗ 10.0.0.2 Salida"));
    EXPECT_EQ(list.item(1)->foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(list.item(1)->toolTip().startsWith("NO contesta"))
        << list.item(1)->toolTip().toStdString();
    EXPECT_EQ(list.item(2)->text(), QString::fromUtf8("1 reloj no se leyó: vea el LOG"));

    windows::MessageForm* notice = session.observer().notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->label->text(), QString::fromUtf8("Envío de eMail Correcto !"));
    EXPECT_TRUE(notice->unreadLine->isVisibleTo(notice));
    EXPECT_EQ(notice->unreadLine->text(), QString::fromUtf8("1 reloj no se leyó: vea el LOG"));
    EXPECT_TRUE(notice->rect().contains(notice->unreadLine->geometry()));
    notice->close();
}

TEST(UnreadTerminals, TheCountReadsInTheSuitesWords) {
    EXPECT_EQ(windows::unreadText(1), "1 reloj no se leyó: vea el LOG");
    EXPECT_EQ(windows::unreadText(2), "2 relojes no se leyeron: vea el LOG");
}

TEST_F(MainFormTest, ARunWhereEveryTerminalWasReadAddsNoMarkAndNoLine) {
    WindowObserver observer(frm_);
    observer.terminalsListed({"127.0.0.1 Entrada", "127.0.0.2 Salida"});
    TerminalReport read;
    read.outcome = TerminalOutcome::Read;
    read.name = "127.0.0.1";
    read.records = 3;
    observer.terminalFinished(1, 2, read);
    read.name = "127.0.0.2";
    read.records = 0;
    observer.terminalFinished(2, 2, read);
    observer.terminalsDone();
    observer.mailSent();
    ASSERT_EQ(frm_.terminalList->count(), 2);
    EXPECT_EQ(frm_.terminalList->item(1)->text(), "127.0.0.2 Salida");
    EXPECT_FALSE(observer.notice()->unreadLine->isVisibleTo(observer.notice()));
    EXPECT_FALSE(observer.notice()->details->isVisibleTo(observer.notice()));
    EXPECT_TRUE(observer.notice()->rect().contains(observer.notice()->button->geometry()));
    observer.notice()->close();
}

TEST_F(WindowSessionTest, TheSessionWaitsWhileTheNoticeStandsUntilItsTimerOrAPersonClosesIt) {
    struct Case {
        const char* closedBy;
        void (*close)(windows::MessageForm&);
    };
    for (const Case& c : std::vector<Case>{
             {"its timer",
              [](windows::MessageForm& n) { QMetaObject::invokeMethod(n.timer, "timeout"); }},
             {"a person", [](windows::MessageForm& n) { n.windowHandle()->close(); }}}) {
        SCOPED_TRACE(c.closedBy);
        windows::WindowSession session;
        session.waitForNotice();  // no notice: returns at once

        session.observer().mailSent();
        windows::MessageForm& notice = *session.observer().notice();
        bool closeCame = false;
        QTimer::singleShot(0, &notice, [&] {
            closeCame = notice.isVisible();
            c.close(notice);
        });
        session.waitForNotice();
        EXPECT_TRUE(closeCame);
        EXPECT_FALSE(notice.isVisible());
    }
}

}  // namespace
}  // namespace corwin::exporter::testing
