// The Qt platform: message boxes, pending events, the screen.

#include "ui/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "qt_test_application.h"

namespace corwin::ui::qt::testing {
namespace {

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
                               "ERROR 38. [AscFile]", Buttons::YesNo, Icon::Critical});
    EXPECT_EQ(box->windowTitle(), "ERROR 38. [AscFile]");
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
        const auto b = makeMessageBox(Message{"x", "t", c.buttons, c.icon});
        EXPECT_EQ(b->standardButtons(), c.shown);
        EXPECT_EQ(b->icon(), c.shownIcon);
    }
}

TEST_F(QtPlatformTest, TheClickedButtonIsTheAnswer) {
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(messageBox("¿Seguir?", Buttons::YesNo, Icon::Question, "Pregunta"), Answer::No);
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
        EXPECT_EQ(answerFor(QMessageBox::NoButton, c.offered), c.answer);
    }
    EXPECT_EQ(answerFor(QMessageBox::Ignore, Buttons::AbortRetryIgnore), Answer::Ignore);
    EXPECT_EQ(static_cast<int>(answerFor(QMessageBox::Yes, Buttons::YesNo)), 6);
}

TEST_F(QtPlatformTest, PendingEventsRunAndTheScreenIsMeasuredInTwips) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    processEvents();
    EXPECT_TRUE(ran);

    const ScreenMetrics m = screen();
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(m.widthPixels, g.width());
    EXPECT_EQ(m.heightPixels, g.height());
    EXPECT_EQ(m.twipsPerPixelX, 15.0);
    EXPECT_EQ(m.widthTwips(), g.width() * 15.0);
}

}  // namespace
}  // namespace corwin::ui::qt::testing
