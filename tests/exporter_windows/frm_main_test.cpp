// The exporter's windows without a screen: the main window's opening, its
// close rule and final close, what the observer shows (the lines' states, the
// marked line, the caption), the notice window and the session's wait for it.

#include "exporter/qt/frm_main.h"

#include <QCloseEvent>
#include <QColor>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QWindow>
#include <map>
#include <thread>

#include "exporter/qt/frm_mensaje.h"
#include "exporter/qt/queued_observer.h"
#include "exporter/qt/terminal_lines.h"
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

TEST_F(MainFormTest, TheListTheDialTheBarAndTheCaptionLieWholeInTheOpenWindow) {
    frm_.open();
    const auto controlTwips = [&](const char* name, const char* property) {
        return CDbl(frm_.window().control(name)->property(property));
    };
    // The list ends where the bar ends: a line scrolled into view is seen.
    EXPECT_NEAR(controlTwips("List1", "Top") + controlTwips("List1", "Height"),
                controlTwips("BarraVista1", "Top") + controlTwips("BarraVista1", "Height"), 15);
    for (const char* name : {"List1", "QNSGauge1", "BarraVista1", "Leyenda"}) {
        const QWidget* control = frm_.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(frm_.rect().contains(control->geometry())) << name;
    }
    EXPECT_GE(frm_.caption->height(), frm_.caption->fontMetrics().height());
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
    EXPECT_EQ(windows::markedLine(*frm_.terminalList), 1);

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

// The words beside each line, from the wait to the visit's end.
TEST(TerminalLineStates, EachStageAndOutcomeReadsInAFewWords) {
    using Stage = windows::TerminalLineState::Stage;
    struct Case {
        windows::TerminalLineState state;
        const char* text;
    };
    const auto done = [](TerminalOutcome outcome, std::int64_t records) {
        windows::TerminalLineState state;
        state.stage = Stage::Done;
        state.outcome = outcome;
        state.records = records;
        return state;
    };
    windows::TerminalLineState reading;
    reading.stage = Stage::Reading;
    reading.received = 120;
    reading.announced = 500;
    windows::TerminalLineState received = reading;
    received.received = 500;
    windows::TerminalLineState connecting;
    connecting.stage = Stage::Connecting;
    for (const Case& c : std::vector<Case>{
             {windows::TerminalLineState{}, "en espera"},
             {connecting, "conectando"},
             {reading, "leyendo 120 de 500"},
             {received, "recibido (500 registros)"},
             {done(TerminalOutcome::Read, 120), "leído (120 registros)"},
             {done(TerminalOutcome::Read, 1), "leído (1 registro)"},
             {done(TerminalOutcome::NotCleared, 3), "no borrado (3 registros)"},
             {done(TerminalOutcome::NoAnswer, 0), "falló: no contesta"},
             {done(TerminalOutcome::Refused, 0), "falló: rechazó la conexión"},
             {done(TerminalOutcome::LinkFailed, 0), "falló: error de conexión"},
             {done(TerminalOutcome::InvalidAddress, 0), "falló: dirección no válida"},
             {done(TerminalOutcome::NotVisited, 0), "no se visitó"},
         }) {
        EXPECT_EQ(windows::terminalStateText(c.state), c.text);
    }
}

TEST(WindowCaption, SaysWhichTerminalOfHowManyAndWhereTheMailGoes) {
    TerminalReport terminal;
    terminal.name = "127.0.0.2";
    EXPECT_EQ(windows::terminalCaption(2, 5, terminal), "Reloj 2 de 5: 127.0.0.2");
    terminal.description = "Salida";
    EXPECT_EQ(windows::terminalCaption(2, 5, terminal), "Reloj 2 de 5: Salida");
    EXPECT_EQ(windows::mailCaption("smtp.example.com"), "Enviando correo a smtp.example.com…");
    EXPECT_EQ(windows::mailCaption(""), "Enviando correo…");
}

// Twelve terminals and more: the marked line and the summary line are
// scrolled into view; the user can neither select a line nor move the mark;
// a line cut at the list's edge shows its whole text in its tip.
TEST_F(MainFormTest, TheMarkedLineAndTheSummaryAreScrolledIntoViewAndTheUserCannotMoveTheMark) {
    WindowObserver observer(frm_);
    std::vector<std::string> lines;
    for (int i = 1; i <= 14; ++i) lines.push_back("127.0.0." + std::to_string(i) + " Reloj");
    lines[13] += " de la puerta de carga del almacén del fondo, junto al comedor";
    observer.terminalsListed(lines);
    QListWidget& list = *frm_.terminalList;
    const auto seen = [&](int row) {
        const QRect line = list.visualItemRect(list.item(row));
        const QRect view = list.viewport()->rect();
        return line.top() >= view.top() && line.bottom() <= view.bottom();
    };
    ASSERT_FALSE(seen(13));
    EXPECT_EQ(windows::lineState(list, 13), QString::fromUtf8("en espera"));

    TerminalReport terminal;
    terminal.name = "127.0.0.14";
    terminal.description = "Reloj";
    observer.terminalAwaited(14, 14, terminal);
    EXPECT_EQ(windows::markedLine(list), 13);
    EXPECT_TRUE(seen(13));
    EXPECT_EQ(frm_.caption->text(), "Reloj 14 de 14: Reloj");

    // Keys and clicks change nothing: no focus, no selection.
    EXPECT_EQ(list.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::NoSelection);
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &up);
    EXPECT_EQ(windows::markedLine(list), 13);
    EXPECT_TRUE(list.selectedItems().isEmpty());

    // The long line is cut: its tip holds it whole with its state; a short one,
    // with its longest state, has none.
    observer.terminalTransfer(13, 14, 1636, 50000);
    EXPECT_EQ(windows::lineState(list, 12), QString::fromUtf8("leyendo 1636 de 50000"));
    EXPECT_EQ(windows::lineTip(list, 13), windows::lineWholeText(list, 13));
    EXPECT_TRUE(windows::lineTip(list, 13).startsWith(QString::fromStdString(lines[13])));
    EXPECT_TRUE(windows::lineTip(list, 13).endsWith(QString::fromUtf8("en espera")));
    EXPECT_TRUE(windows::lineTip(list, 12).isEmpty());

    // A terminal not read: the summary line comes last and is seen.
    terminal.outcome = TerminalOutcome::NoAnswer;
    observer.terminalFinished(14, 14, terminal);
    EXPECT_EQ(windows::lineState(list, 13), QString::fromUtf8("falló: no contesta"));
    list.scrollToTop();
    observer.terminalsDone();
    EXPECT_EQ(windows::markedLine(list), -1);
    // The run stopped before the others.
    EXPECT_EQ(windows::lineState(list, 0), QString::fromUtf8("no se visitó"));
    EXPECT_EQ(windows::lineState(list, 13), QString::fromUtf8("falló: no contesta"));
    ASSERT_EQ(list.count(), 15);
    EXPECT_TRUE(seen(14));
    EXPECT_EQ(list.item(14)->text(), QString::fromUtf8("1 reloj no se leyó: vea el LOG"));
}

// The transfer of the terminal the run waits on fills the bar; one the run
// does not wait on yet changes only its line.
TEST_F(MainFormTest, TheBarShowsTheTransferOfTheTerminalTheRunWaitsOn) {
    WindowObserver observer(frm_);
    observer.terminalsListed({"127.0.0.1 Entrada", "127.0.0.2 Salida"});
    TerminalReport first;
    first.name = "127.0.0.1";
    first.description = "Entrada";
    observer.terminalAwaited(1, 2, first);
    observer.terminalConnecting(1, 2);
    observer.terminalConnecting(2, 2);
    observer.terminalTransfer(2, 2, 300, 400);
    EXPECT_EQ(frm_.bar->Value(), 0);
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 0), QString::fromUtf8("conectando"));
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 1), QString::fromUtf8("leyendo 300 de 400"));
    observer.terminalTransfer(1, 2, 120, 500);
    EXPECT_EQ(frm_.bar->Value(), 24);
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 0), QString::fromUtf8("leyendo 120 de 500"));

    first.outcome = TerminalOutcome::Read;
    first.records = 500;
    observer.terminalFinished(1, 2, first);
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 0), QString::fromUtf8("leído (500 registros)"));
    EXPECT_EQ(frm_.terminalList->item(0)->text(), "127.0.0.1 Entrada");
    // The next terminal's transfer, under way already, shows at once.
    TerminalReport second;
    second.name = "127.0.0.2";
    observer.terminalAwaited(2, 2, second);
    EXPECT_EQ(frm_.bar->Value(), 75);
    EXPECT_EQ(frm_.caption->text(), "Reloj 2 de 2: 127.0.0.2");
}

// Counts the transfer figures that reach the window.
class CountingWindowObserver : public WindowObserver {
  public:
    using WindowObserver::WindowObserver;
    void terminalTransfer(int i, int n, std::int32_t received, std::int32_t announced) override {
        ++calls[i];
        WindowObserver::terminalTransfer(i, n, received, announced);
    }
    std::map<int, int> calls;
};

// A large transfer told record by record from another thread does not flood
// the window: each terminal's figures wait as one call, which shows the
// latest of them.
TEST_F(MainFormTest, TransferFiguresFromAnotherThreadReachTheWindowCoalescedAndLatest) {
    CountingWindowObserver window(frm_);
    window.terminalsListed({"127.0.0.1 Entrada", "127.0.0.2 Salida"});
    windows::QueuedObserver queued(window);
    std::thread worker([&] {
        for (std::int32_t r = 0; r <= 20000; ++r) {
            queued.terminalTransfer(1, 2, r, 20000);
            queued.terminalTransfer(2, 2, r / 2, 20000);
        }
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, (std::map<int, int>{{1, 1}, {2, 1}}));
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 0), "recibido (20000 registros)");
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 1), "leyendo 10000 de 20000");
    // Once shown, the next figures go as a new call.
    queued.terminalTransfer(1, 2, 5, 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls[1], 2);
    EXPECT_EQ(windows::lineState(*frm_.terminalList, 0), "leyendo 5 de 7");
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
