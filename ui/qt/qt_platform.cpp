#include "ui/qt/qt_platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/qt/device_pixels.h"
#include "ui/qt/gui_thread.h"
#include "ui/qt/qt_translations.h"
#include "ui/qt/qt_window.h"

namespace corwin::ui::qt {

namespace {

std::vector<QMessageBox::StandardButton> buttonsOf(Buttons b) {
    using B = QMessageBox::StandardButton;
    switch (b) {
        case Buttons::OK:
            return {B::Ok};
        case Buttons::OKCancel:
            return {B::Ok, B::Cancel};
        case Buttons::AbortRetryIgnore:
            return {B::Abort, B::Retry, B::Ignore};
        case Buttons::YesNoCancel:
            return {B::Yes, B::No, B::Cancel};
        case Buttons::YesNo:
            return {B::Yes, B::No};
        case Buttons::RetryCancel:
            return {B::Retry, B::Cancel};
    }
    return {B::Ok};
}

QMessageBox::Icon iconOf(Icon icon) {
    switch (icon) {
        case Icon::Critical:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Exclamation:
            return QMessageBox::Warning;
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(message.title));
    // Plain text: a "<" in a message is a character, not markup.
    box->setTextFormat(Qt::PlainText);
    QString text = QString::fromStdString(message.text);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box->setText(text);
    box->setIcon(iconOf(message.icon));
    const auto buttons = buttonsOf(message.buttons);
    for (const auto b : buttons) box->addButton(b);
    box->setDefaultButton(buttons.front());
    return box;
}

Answer answerFor(QMessageBox::StandardButton clicked, Buttons offered) {
    using B = QMessageBox::StandardButton;
    switch (clicked) {
        case B::Ok:
            return Answer::OK;
        case B::Cancel:
            return Answer::Cancel;
        case B::Abort:
            return Answer::Abort;
        case B::Retry:
            return Answer::Retry;
        case B::Ignore:
            return Answer::Ignore;
        case B::Yes:
            return Answer::Yes;
        case B::No:
            return Answer::No;
        default:
            break;
    }
    // Closed without a click: never the answer that goes ahead.
    switch (offered) {
        case Buttons::OK:
            return Answer::OK;
        case Buttons::OKCancel:
        case Buttons::YesNoCancel:
        case Buttons::RetryCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::AbortRetryIgnore:
            return Answer::Abort;
    }
    return Answer::Cancel;
}

namespace {

// Whole seconds above 0, nothing else.
DialogTimeout secondsOf(const char* setting) {
    if (!setting) return std::nullopt;
    const char* end = setting + std::strlen(setting);
    long long seconds = 0;
    const auto [stop, error] = std::from_chars(setting, end, seconds);
    if (error != std::errc() || stop != end || seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// The dynamic property that marks a window a person works in.
constexpr const char* kAttendedProperty = "corwinAttended";

}  // namespace

std::chrono::seconds dialogTimeout(const char* setting) {
    return secondsOf(setting).value_or(kDefaultDialogTimeout);
}

DialogTimeout libraryDialogTimeout(const char* setting) {
    return secondsOf(setting);
}

void markAttended(QWidget* window) {
    window->setProperty(kAttendedProperty, true);
}

bool attendedWindowShown() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property(kAttendedProperty).toBool()) return true;
    return false;
}

std::chrono::seconds dialogTimeout() {
    return dialogTimeout(std::getenv(kDialogTimeoutVariable));
}

std::string countdownText(std::chrono::seconds left) {
    const long long n = left.count();
    return "Esta ventana se cierra sola en " + std::to_string(n) +
           (n == 1 ? " segundo ..." : " segundos ...");
}

Answer QtPlatform::showMessage(const Message& message) {
    // A box asked for by a worker (a run beside its windows) is shown by the
    // windows' thread; the worker waits for its answer.
    if (!onGuiThread()) {
        Answer answer = unattendedAnswer(message);
        runOnGuiThread([&] { answer = showMessage(message); });
        return answer;
    }
    const auto box = makeMessageBox(message);
    bool timedOut = false;
    QTimer tick;
    // With a person there (no timeout, or a window they work in is open)
    // the box waits for them; else the countdown goes below the message,
    // whose own text stays as given.
    if (timeout_ && !attendedWindowShown()) {
        std::chrono::seconds left = *timeout_;
        box->setInformativeText(QString::fromStdString(countdownText(left)));
        tick.setInterval(std::chrono::seconds(1));
        QObject::connect(&tick, &QTimer::timeout, box.get(), [&, left]() mutable {
            left -= std::chrono::seconds(1);
            if (left.count() > 0) {
                box->setInformativeText(QString::fromStdString(countdownText(left)));
                return;
            }
            tick.stop();
            timedOut = true;
            // done(), not close(): a box without an escape button refuses close().
            box->done(QDialog::Rejected);
        });
        tick.start();
    }
    box->exec();
    tick.stop();
    if (timedOut) return unattendedAnswer(message);
    QAbstractButton* clicked = box->clickedButton();
    return answerFor(clicked ? box->standardButton(clicked) : QMessageBox::NoButton,
                     message.buttons);
}

void QtPlatform::processEvents() {
    // Only the windows' thread has window events; a worker has none to give.
    if (QCoreApplication::instance() && onGuiThread()) QCoreApplication::processEvents();
}

ScreenMetrics QtPlatform::screen() {
    if (!onGuiThread()) {
        ScreenMetrics m;
        runOnGuiThread([&] { m = screen(); });
        return m;
    }
    ScreenMetrics m;
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return m;
    m.widthPixels = s->geometry().width();
    m.heightPixels = s->geometry().height();
    m.twipsPerPixelX = twipsPerPixelX();
    m.twipsPerPixelY = twipsPerPixelY();
    const QSize device = devicePixels(*s);
    m.deviceWidthPixels = device.width();
    m.deviceHeightPixels = device.height();
    return m;
}

void QtPlatform::waitForWindows() {
    if (!onGuiThread()) {
        runOnGuiThread([this] { waitForWindows(); });
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const auto anyVisible = [] {
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) return true;
        return false;
    };
    if (!anyVisible()) return;
    // Polled rather than tied to one window: a window may open another.
    QEventLoop loop;
    QTimer check;
    check.setInterval(std::chrono::milliseconds(100));
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!anyVisible()) loop.quit();
    });
    check.start();
    loop.exec();
}

std::shared_ptr<QtPlatform> install(DialogTimeout timeout) {
    // The boxes' buttons read in Spanish, like their messages.
    installSpanishQtTexts();
    auto p = std::make_shared<QtPlatform>(timeout);
    setPlatform(p);
    return p;
}

}  // namespace corwin::ui::qt
