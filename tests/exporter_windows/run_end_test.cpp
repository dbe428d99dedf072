// The end of a windowed run as a person reads it: the notice names what was
// sent and each terminal not read and why, a failed run ends with the same
// window naming what failed, the run's boxes open beside the main window,
// every notice and box closes with Esc and Enter and lets its text be
// copied, and a stop request ends every wait of the windows.

#include <signal.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "exporter/base/run_messages.h"
#include "exporter/base/stop_request.h"
#include "exporter/qt/frm_mensaje.h"
#include "exporter/qt/window_observer.h"
#include "exporter/qt/window_session.h"
#include "runtime/scope_guard.h"
#include "ui/qt/qt_platform.h"
#include "window_test_support.h"

namespace corwin::exporter::testing {
namespace {

using windows::MessageForm;

void press(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&target, &event);
}

// Calls `act` with each message box that opens while it is installed, once.
class BoxWatcher {
  public:
    explicit BoxWatcher(std::function<void(QMessageBox&)> act) : act_(std::move(act)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_) return;
            last_ = box;
            act_(*box);
        });
        timer_.start();
    }

  private:
    std::function<void(QMessageBox&)> act_;
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

TEST(RecordsSent, TheCountIsGroupedByThousandsWithAPoint) {
    const struct {
        std::int64_t records;
        const char* text;
    } cases[] = {
        {0, "Se enviaron 0 registros a nomina@example.com"},
        {1, "Se envió 1 registro a nomina@example.com"},
        {999, "Se enviaron 999 registros a nomina@example.com"},
        {1340, "Se enviaron 1.340 registros a nomina@example.com"},
        {1234567, "Se enviaron 1.234.567 registros a nomina@example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::recordsSentText(c.records, "nomina@example.com"), c.text);
    EXPECT_EQ(windows::groupedCount(-12000), "-12.000");
}

using RunEndTest = WindowTest;

// Two terminals that cannot be reached: with a mail sent, its notice names
// them and what went; with nothing to mail, the window of a failed run does.
TEST_F(RunEndTest, TheEndNamesEachTerminalNotReadWithItsReasonAndWhatWasSent) {
    struct Case {
        const char* name;
        bool withRecords;
        ExitStatus status;
        const char* first;
        std::vector<std::string> lead;
    };
    for (const Case& c : std::vector<Case>{
             {"a mail sent",
              true,
              ExitStatus::Incomplete,
              windows::kNoticeText,
              {"Se enviaron 2 registros a nomina@example.com"}},
             {"nothing to mail", false, ExitStatus::Incomplete, windows::kFailureText, {}}}) {
        SCOPED_TRACE(c.name);
        writeConfig();
        writeList({"10.0.0.1 Entrada", "10.0.0.2 Salida", "10.0.0.3 Comedor"});
        FakeLink device;
        device.terminals.push_back(fakeTerminal(
            "10.0.0.1", 1, "SHORTMODEL",
            c.withRecords ? std::vector<FakeRecord>{shortRecord(7, "01/02/2024 08:00:00"),
                                                    shortRecord(8, "01/02/2024 08:01:00")}
                          : std::vector<FakeRecord>{}));
        for (const auto& [address, cause] : std::vector<std::pair<std::string, LinkCause>>{
                 {"10.0.0.2", LinkCause::NoAnswer}, {"10.0.0.3", LinkCause::Refused}}) {
            FakeTerminal failing = fakeTerminal(address, 2, "SHORTMODEL");
            failing.accepts = false;
            failing.refusal = "el reloj no contesta";
            failing.refusalCause = cause;
            device.terminals.push_back(failing);
        }
        RecordingMailer mailer;
        std::ostringstream diagnostics;

        windows::WindowSession session;
        EXPECT_EQ(session.run(device, mailer, diagnostics, {}), c.status);
        EXPECT_EQ(mailer.sends, c.withRecords ? 1 : 0);
        MessageForm* notice = session.observer().notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->label->text(), QString::fromUtf8(c.first));
        EXPECT_EQ(notice->unreadLine->text(),
                  QString::fromUtf8("2 relojes no se leyeron: vea el LOG"));
        // Each failed line's reason, as its tip in the list says it.
        const QListWidget& list = *session.mainWindow().terminalList;
        QStringList expected;
        for (const std::string& line : c.lead) expected << QString::fromStdString(line);
        // (The tip's first line; the line's whole text follows it.)
        expected << "Reloj 2 (10.0.0.2 «Salida»): " + list.item(1)->toolTip().section('\n', 0, 0)
                 << "Reloj 3 (10.0.0.3 «Comedor»): " + list.item(2)->toolTip().section('\n', 0, 0);
        EXPECT_EQ(notice->details->text(), expected.join('\n'));
        EXPECT_TRUE(list.item(1)->toolTip().startsWith("NO contesta"));
        for (const QWidget* part :
             {static_cast<QWidget*>(notice->label), static_cast<QWidget*>(notice->details),
              static_cast<QWidget*>(notice->button)})
            EXPECT_TRUE(notice->rect().contains(part->geometry()));
        notice->close();
    }
}

// The mail fails: its box opens beside the main window, not over its list,
// and says the file is kept; the window of the failed run says it again.
TEST_F(RunEndTest, AFailedMailsBoxOpensBesideTheWindowAndSaysTheFileGoesNextRun) {
    writeConfig();
    writeList({"10.0.0.1 Entrada"});
    FakeLink device;
    device.terminals.push_back(
        fakeTerminal("10.0.0.1", 1, "SHORTMODEL", {shortRecord(7, "01/02/2024 08:00:00")}));
    UnconfiguredMailer mailer;
    std::ostringstream diagnostics;

    windows::WindowSession session;
    QString boxText;
    QRect boxAt;
    QRect mainAt;
    BoxWatcher watcher([&](QMessageBox& box) {
        boxText = box.text();
        boxAt = box.frameGeometry();
        mainAt = session.mainWindow().frameGeometry();
        press(box, Qt::Key_Escape);
    });
    EXPECT_EQ(session.run(device, mailer, diagnostics, {}), ExitStatus::MailFailed);

    EXPECT_TRUE(boxText.startsWith("ERROR: 429")) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains(
        "El Archivo DIVerivi.Zkm se conserva con sus registros y se envía en la siguiente corrida"))
        << boxText.toStdString();
    EXPECT_FALSE(boxAt.intersects(mainAt));
    // The log keeps the message as it always read it.
    const auto log = logLines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        S("Error al enviar el eMail - ERROR: 429 - El envío de correo no está "
                          "configurado")),
              log.end());
    MessageForm* notice = session.observer().notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->label->text(), QString::fromUtf8(windows::kFailureText));
    EXPECT_EQ(notice->details->text(), QString::fromStdString(windows::mailKeptText()));
    notice->close();
}

// Esc and Enter close the notice wherever the focus is; every text in it
// can be selected, and Ctrl+C copies the selection, else the whole window.
TEST_F(RunEndTest, TheNoticeClosesOnEscAndEnterAndItsTextCanBeCopied) {
    for (const int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        MessageForm notice;
        notice.setDetails({"Se enviaron 1.340 registros a nomina@example.com"});
        notice.show();
        for (const QLabel* text : {notice.label, notice.details}) {
            EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
            EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        }
        press(*notice.details, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(
            QGuiApplication::clipboard()->text(),
            QString::fromUtf8(
                "Envío de eMail Correcto !\nSe enviaron 1.340 registros a nomina@example.com"));
        notice.details->setSelection(0, 11);
        press(*notice.details, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "Se enviaron");

        press(*notice.details, key);
        EXPECT_FALSE(notice.isVisible()) << key;
    }
}

// A box closes on Esc with the answer that does not go ahead and on Enter
// with its first button; its text is selectable and Ctrl+C copies it.
TEST_F(RunEndTest, ABoxClosesOnEscAndEnterAndItsTextCanBeCopied) {
    const auto platform = ui::qt::install();
    struct Case {
        ui::Buttons buttons;
        int key;
        ui::Answer answer;
    };
    for (const Case& c : std::vector<Case>{{ui::Buttons::OK, Qt::Key_Escape, ui::Answer::OK},
                                           {ui::Buttons::OK, Qt::Key_Return, ui::Answer::OK},
                                           {ui::Buttons::YesNo, Qt::Key_Escape, ui::Answer::No},
                                           {ui::Buttons::YesNo, Qt::Key_Enter, ui::Answer::Yes}}) {
        SCOPED_TRACE(c.key);
        bool selectable = false;
        QString copied;
        QString copiedFromText;
        BoxWatcher watcher([&](QMessageBox& box) {
            selectable = box.textInteractionFlags().testFlag(Qt::TextSelectableByMouse) &&
                         box.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard);
            // From the focused button (the box hears it) and from the text itself.
            QGuiApplication::clipboard()->clear();
            press(*box.defaultButton(), Qt::Key_C, Qt::ControlModifier);
            copied = QGuiApplication::clipboard()->text();
            QGuiApplication::clipboard()->clear();
            if (auto* text = box.findChild<QLabel*>("qt_msgbox_label"))
                press(*text, Qt::Key_C, Qt::ControlModifier);
            copiedFromText = QGuiApplication::clipboard()->text();
            press(box, c.key);
        });
        EXPECT_EQ(ui::messageBox("ERROR: 421 - El servidor no contesta", c.buttons,
                                 ui::Icon::Critical, " Error al enviar el eMail "),
                  c.answer);
        EXPECT_TRUE(selectable);
        EXPECT_EQ(copied, "Error al enviar el eMail\nERROR: 421 - El servidor no contesta");
        EXPECT_EQ(copiedFromText, copied);
    }
}

// A stop request answers the box that stands with its unattended answer,
// answers a later one at once and closes the notice the session waits for.
// A box or notice still there after a generous while is answered as a
// person would (Yes), which the test tells apart.
TEST_F(RunEndTest, AStopRequestEndsTheBoxesAndTheNoticeWait) {
    constexpr int kGenerousMilliseconds = 20000;
    const auto withdrawn = onScopeExit([] { withdrawStopRequest(); });
    windows::WindowSession session;
    BoxWatcher watcher([](QMessageBox& box) {
        requestStop(SIGTERM);
        QTimer::singleShot(kGenerousMilliseconds, &box,
                           [&box] { box.button(QMessageBox::Yes)->click(); });
    });
    EXPECT_EQ(showRunMessage("¿Seguir?", ui::Buttons::YesNo, ui::Icon::Question, "Pregunta"),
              ui::Answer::No);
    EXPECT_EQ(ui::messageBox("¿Otra?", ui::Buttons::YesNo, ui::Icon::Question, "Pregunta"),
              ui::Answer::No);
    withdrawStopRequest();

    session.observer().mailSent();
    MessageForm& notice = *session.observer().notice();
    bool outwaited = false;
    QTimer::singleShot(50, &notice, [] { requestStop(SIGTERM); });
    QTimer::singleShot(kGenerousMilliseconds, &notice, [&] {
        outwaited = notice.isVisible();
        notice.close();
    });
    session.waitForNotice();
    EXPECT_FALSE(outwaited);
    EXPECT_FALSE(notice.isVisible());
}

}  // namespace
}  // namespace corwin::exporter::testing
