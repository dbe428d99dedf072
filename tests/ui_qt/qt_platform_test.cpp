// The Qt platform: message boxes, their timeout, pending events, the screen.

#include "ui/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <thread>

#include "qt_test_application.h"
#include "ui/qt/gui_thread.h"

namespace corwin::ui::qt::testing {
namespace {

// The message box standing, wherever it is: the active modal one, else any
// visible one (so a test never leaves a waiting box behind).
QMessageBox* shownBox() {
    // The active modal widget is tried first; the scan of top-level windows also finds a box that
    // is visible but not the active modal widget.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// SetUp makes sure the application exists before installing the Qt platform and keeps a handle to
// it. TearDown clears the platform so no later test reaches this one.
class QtPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        platform_ = install();
    }
    void TearDown() override { setPlatform(nullptr); }

    std::shared_ptr<QtPlatform> platform_;
};

TEST_F(QtPlatformTest, AMessageBecomesADialogWithItsTitleLinesIconAndButtons) {
    const auto box =
        makeMessageBox(Message{"NO existe AscFile de Control: [/r/CorSetUp.Ini].\r\n\r\n"
                               "Desea Generarlo ahorita ?",
                               "ERROR 38. [AscFile]",
                               Buttons::YesNo,
                               Icon::Critical,
                               {}});
    EXPECT_EQ(box->windowTitle(), "ERROR 38. [AscFile]");
    // Each "\r\n" in the message becomes "\n" in the box's text, and with plain-text format the
    // brackets are shown literally.
    EXPECT_EQ(box->text(),
              "NO existe AscFile de Control: [/r/CorSetUp.Ini].\n\nDesea Generarlo ahorita ?");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));

    struct Case {
        Buttons buttons;
        Icon icon;
        QMessageBox::StandardButtons shown;
        QMessageBox::Icon shownIcon;
    };
    // Each button set maps to its Qt standard buttons and each icon to a Qt icon; Exclamation is
    // shown as Qt's Warning.
    for (const Case& c : std::vector<Case>{
             {Buttons::OK, Icon::None, QMessageBox::Ok, QMessageBox::NoIcon},
             {Buttons::OKCancel, Icon::Question, QMessageBox::Ok | QMessageBox::Cancel,
              QMessageBox::Question},
             {Buttons::AbortRetryIgnore, Icon::Exclamation,
              QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Warning},
             {Buttons::YesNoCancel, Icon::Information,
              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Information},
             {Buttons::RetryCancel, Icon::Critical, QMessageBox::Retry | QMessageBox::Cancel,
              QMessageBox::Critical}}) {
        const auto b = makeMessageBox(Message{"x", "t", c.buttons, c.icon, {}, {}});
        EXPECT_EQ(b->standardButtons(), c.shown);
        EXPECT_EQ(b->icon(), c.shownIcon);
    }
}

TEST_F(QtPlatformTest, TheClickedButtonIsTheAnswer) {
    // A zero-delay timer fires only once the box's modal loop is running events, so the lambda
    // finds the box as the active modal widget and clicks No, which messageBox then returns.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(messageBox("¿Seguir?", Buttons::YesNo, Icon::Question, "Pregunta"), Answer::No);
}

// Every distinct text a box showed: the message and the line below it, read
// each tenth of a second while the box stands.
struct ShownTexts {
    QString text;
    std::vector<QString> countdown;
    QTimer poll;

    ShownTexts() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QMessageBox* box = shownBox();
            if (!box) return;
            text = box->text();
            // Only changes are appended, so a countdown line seen on several polls, for example "2
            // segundos" through its whole second, is recorded once.
            if (countdown.empty() || countdown.back() != box->informativeText())
                countdown.push_back(box->informativeText());
        });
        // Polling starts at construction, so a ShownTexts must exist before the box is asked for.
        poll.start(100);
    }
};

TEST_F(QtPlatformTest, ABoxNobodyAnswersClosesAfterItsTimeoutWithTheUnattendedAnswer) {
    struct Case {
        Message message;
        Answer answer;
    };
    for (const Case& c : std::vector<Case>{
             {Message{"¿Seguir?", "Pregunta", Buttons::YesNo, Icon::Question, {}, {}}, Answer::No},
             {Message{"¿Guardar?", "Pregunta", Buttons::YesNoCancel, Icon::Question, {}, {}},
              Answer::Cancel},
             {Message{
                  "¿Remplazarla?", "Precaución", Buttons::YesNo, Icon::Information, Answer::No, {}},
              Answer::No},
             {Message{"¿Generarlo?", "ERROR 38.", Buttons::YesNo, Icon::Critical, Answer::No, {}},
              Answer::No},
             {Message{"Reintentar", "Envío", Buttons::RetryCancel, Icon::None, {}, {}},
              Answer::Retry}}) {
        SCOPED_TRACE(c.message.text);
        // Each case gets a fresh platform with a one-second timeout. The box closes itself, and
        // showMessage returns the unattended answer; where the message carries Answer::No as its
        // own unattended answer, the result is the same.
        install(std::chrono::seconds(1));
        EXPECT_EQ(platform().showMessage(c.message), c.answer);
        // The box is gone after the timeout and leaves no modal widget behind.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(QtPlatformTest, ABoxCountsTheSecondsDownBelowItsOwnText) {
    // A two-second timeout gives exactly two countdown lines, plural then singular, and then the
    // box closes with OK.
    install(std::chrono::seconds(2));
    ShownTexts shown;
    EXPECT_EQ(messageBox("Reloj: {XYZ-900}, NO Registrado", Buttons::OK, Icon::Critical,
                         "RELOJ NO REGISTRADO"),
              Answer::OK);
    EXPECT_EQ(shown.text, "Reloj: {XYZ-900}, NO Registrado");
    EXPECT_EQ(shown.countdown,
              (std::vector<QString>{"Esta ventana se cierra sola en 2 segundos ...",
                                    "Esta ventana se cierra sola en 1 segundo ..."}));
}

// A box that waits for a person stands well past the second it would have
// counted down, without a countdown line, until the person answers.
TEST_F(QtPlatformTest, ABoxWaitsForThePersonWithoutATimeoutOrBesideAnAttendedWindow) {
    struct Case {
        const char* what;
        DialogTimeout timeout;
        bool attendedWindow;
    };
    for (const Case& c :
         std::vector<Case>{{"a library's session", libraryDialogTimeout(nullptr), false},
                           {"a window a person works in", std::chrono::seconds(1), true}}) {
        SCOPED_TRACE(c.what);
        install(c.timeout);
        QWidget window;
        if (c.attendedWindow) markAttended(&window);
        window.show();
        bool stillAsking = false;
        QString countdown = "<no box>";
        // A timer of the test's own: gone with the test if the box never waited.
        QTimer look;
        look.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QMessageBox* box = shownBox();
            if (!box) return;
            stillAsking = box->isVisible();
            countdown = box->informativeText();
            // The caller's unattended answer is No, so a Yes result proves that this click, not a
            // timeout, answered the box.
            box->button(QMessageBox::Yes)->click();
        });
        // 2.5 seconds is past the one-second timeout. Had the box closed itself, shownBox would
        // find nothing, stillAsking would stay false and the answer would be No.
        look.start(std::chrono::milliseconds(2500));
        EXPECT_EQ(messageBox("¿Remplazarla?", Buttons::YesNo, Icon::Information, "Precaución",
                             Answer::No),
                  Answer::Yes);
        EXPECT_TRUE(stillAsking);
        // An empty informative text means no countdown line was shown.
        EXPECT_EQ(countdown, "");
    }
    // Once that window is gone the boxes count down again.
    install(std::chrono::seconds(1));
    // The window made in each loop round was destroyed at the end of that round, so no attended
    // window remains and a one-second box answers No by itself.
    EXPECT_FALSE(attendedWindowShown());
    EXPECT_EQ(messageBox("¿Seguir?", Buttons::YesNo, Icon::Question, "Pregunta"), Answer::No);
}

TEST_F(QtPlatformTest, TheTimeoutIsSixtySecondsUnlessTheEnvironmentGivesWholeSecondsAboveZero) {
    using std::chrono::seconds;
    // The fixture installed the platform with the timeout read from the environment.
    EXPECT_EQ(platform_->timeout(), dialogTimeout());
    // Only whole seconds above zero are accepted. Empty, negative, fractional, suffixed,
    // space-led, non-numeric and overflowing settings all give 60.
    EXPECT_EQ(dialogTimeout(nullptr), seconds(60));
    for (const auto& [setting, timeout] :
         std::vector<std::pair<const char*, seconds>>{{"2", seconds(2)},
                                                      {"600", seconds(600)},
                                                      {"", seconds(60)},
                                                      {"0", seconds(60)},
                                                      {"-5", seconds(60)},
                                                      {"1.5", seconds(60)},
                                                      {"5s", seconds(60)},
                                                      {" 5", seconds(60)},
                                                      {"cinco", seconds(60)},
                                                      {"99999999999999999999", seconds(60)}})
        EXPECT_EQ(dialogTimeout(setting), timeout) << setting;
    EXPECT_EQ(countdownText(seconds(60)), "Esta ventana se cierra sola en 60 segundos ...");
    // A library's boxes wait unless the environment asks for a timeout.
    for (const auto& [setting, timeout] :
         std::vector<std::pair<const char*, DialogTimeout>>{{nullptr, kWaitForPerson},
                                                            {"", kWaitForPerson},
                                                            {"0", kWaitForPerson},
                                                            {"cinco", kWaitForPerson},
                                                            {"5", seconds(5)}})
        EXPECT_EQ(libraryDialogTimeout(setting), timeout) << (setting ? setting : "unset");
}

TEST_F(QtPlatformTest, ABoxClosedWithoutAClickNeverAnswersGoAhead) {
    struct Case {
        Buttons offered;
        Answer answer;
    };
    for (const Case& c : std::vector<Case>{{Buttons::OK, Answer::OK},
                                           {Buttons::OKCancel, Answer::Cancel},
                                           {Buttons::YesNo, Answer::No},
                                           {Buttons::YesNoCancel, Answer::Cancel},
                                           {Buttons::AbortRetryIgnore, Answer::Abort},
                                           {Buttons::RetryCancel, Answer::Cancel}}) {
        // NoButton stands for a box closed without a click. The answer is the one that does not go
        // ahead, except that an OK-only box can only answer OK.
        EXPECT_EQ(answerFor(QMessageBox::NoButton, c.offered), c.answer);
    }
    EXPECT_EQ(answerFor(QMessageBox::Ignore, Buttons::AbortRetryIgnore), Answer::Ignore);
    EXPECT_EQ(static_cast<int>(answerFor(QMessageBox::Yes, Buttons::YesNo)), 6);
}

TEST_F(QtPlatformTest, PendingEventsRunAndTheScreenIsMeasuredInTwips) {
    bool ran = false;
    // The zero-delay timer is only queued; processEvents must run it.
    QTimer::singleShot(0, [&] { ran = true; });
    processEvents();
    EXPECT_TRUE(ran);

    const ScreenMetrics m = screen();
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(m.widthPixels, g.width());
    EXPECT_EQ(m.heightPixels, g.height());
    // Each pixel counts as 15 twips, so a 1024-pixel-wide screen measures 15360 twips.
    EXPECT_EQ(m.twipsPerPixelX, 15.0);
    EXPECT_EQ(m.widthTwips(), g.width() * 15.0);
    // Unscaled, the display's pixels are the laid-out ones.
    EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    // Device pixels equal laid-out pixels only at a ratio of 1, which is checked first.
    EXPECT_EQ(m.deviceWidthPixels, g.width());
    EXPECT_EQ(m.deviceHeightPixels, g.height());
}

// Runs `work` on a thread of its own while this thread runs its events, as a
// windowed session does, until the work is done.
void onWorker(const std::function<void()>& work) {
    QEventLoop events;
    std::thread worker([&] {
        work();
        // The quit is posted to the event loop's thread only after the work is done, so exec keeps
        // running events, including any the work depends on, until then.
        postTo(&events, [&events] { events.quit(); });
    });
    events.exec();
    // The worker is joined after the loop ends, so it has finished before the captured variables
    // go out of scope.
    worker.join();
}

// A worker's box is shown by the windows' thread, which the worker waits on:
// a click answers it, and nobody answering still gives the unattended answer
// after the timeout.
TEST_F(QtPlatformTest, ABoxAskedForByAWorkerIsShownOnTheWindowsThreadAndAnsweredThere) {
    struct Case {
        const char* what;
        bool click;
        Answer answer;
    };
    for (const Case& c : std::vector<Case>{{"clicked No", true, Answer::No},
                                           {"nobody answers", false, Answer::No}}) {
        SCOPED_TRACE(c.what);
        install(std::chrono::seconds(1));
        bool shownOnWindowsThread = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = shownBox();
            if (!box) return;
            // The poll timer runs on the test's thread, so the box counts as shown on the windows'
            // thread only if its thread matches and onGuiThread agrees.
            shownOnWindowsThread = box->thread() == QThread::currentThread() && onGuiThread();
            if (c.click) box->button(QMessageBox::No)->click();
        });
        poll.start(10);
        // The answer starts at Yes, so a No result shows that the box's answer reached the worker.
        Answer answer = Answer::Yes;
        ScreenMetrics measured;
        onWorker([&] {
            answer = messageBox("¿Seguir?", Buttons::YesNo, Icon::Question, "Pregunta");
            // screen() called from the worker must measure the same primary screen as the windows'
            // thread sees.
            measured = screen();
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(shownOnWindowsThread);
        EXPECT_EQ(measured.widthPixels, QGuiApplication::primaryScreen()->geometry().width());
    }
}

TEST(GuiThread, ACallFromAWorkerRunsOnTheWindowsThreadAndItsFailureComesBack) {
    application();
    bool ranThere = false;
    std::string failure;
    onWorker([&] {
        // runOnGuiThread runs the call on the windows' thread and returns after it, so ranThere is
        // already set when the worker goes on.
        runOnGuiThread([&] { ranThere = onGuiThread(); });
        try {
            // The exception thrown on the windows' thread comes back to the worker as a
            // runtime_error with the same message.
            runOnGuiThread([] { throw std::runtime_error("sin ventana"); });
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    });
    EXPECT_TRUE(ranThere);
    EXPECT_EQ(failure, "sin ventana");
}

}  // namespace
}  // namespace corwin::ui::qt::testing
