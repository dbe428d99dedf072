/*
 * Shows the session's message boxes as Qt dialogs and answers the other Platform calls on the
 * windows' thread. makeMessageBox builds a box from a Message, and answerFor turns the button
 * clicked back into an Answer. QtPlatform::showMessage runs the box modally and hops there first
 * when called from a worker. The box ends early on a stop request, or after a per-second countdown
 * when a timeout is set and no attended window is open; both give the message's unattended answer.
 * install makes a QtPlatform the session's platform.
 */
#include "ui/qt/qt_platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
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

// The first button listed becomes the default button in makeMessageBox, so Ok, Yes, Abort and
// Retry lead their sets.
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
    // Reached only for a value outside the enumerators, which then gets a plain OK box.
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

// Ctrl+C in a box copies what is selected, else the box's title and text,
// for a request for help.
class CopyBoxText : public QObject {
  public:
    explicit CopyBoxText(QMessageBox* box) : QObject(box), box_(box) {}

    // Returning true swallows the key press. A label with selected text returns false, so the
    // label copies only the selection itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        const auto* label = qobject_cast<QLabel*>(watched);
        if (label && label->hasSelectedText()) return false;
        // Example: the title " Aviso " and the text "Sin red" are copied as "Aviso\nSin red"; the
        // box's text includes any advice appended in makeMessageBox.
        QGuiApplication::clipboard()->setText(box_->windowTitle().trimmed() + QLatin1Char('\n') +
                                              box_->text());
        return true;
    }

  private:
    QMessageBox* box_;
};

}  // namespace

// The copy filter is a QObject child of the box, so it is destroyed together with the box the
// caller owns.
std::unique_ptr<QMessageBox> makeMessageBox(const Message& message, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(message.title));
    // Plain text: a "<" in a message is a character, not markup.
    box->setTextFormat(Qt::PlainText);
    // For a request for help: selectable by mouse and keyboard (Ctrl+C
    // copies the whole box).
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QString text = QString::fromStdString(message.text);
    // CR LF pairs go first so each pair becomes one break; a lone CR is converted after that. In
    // the reverse order, "a\r\nb" would end up with two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!message.advice.empty())
        text += QLatin1String("\n\n") + QString::fromStdString(message.advice);
    box->setText(text);
    box->setIcon(iconOf(message.icon));
    const auto buttons = buttonsOf(message.buttons);
    for (const auto b : buttons) box->addButton(b);
    // buttonsOf never returns an empty list, so front() always names an offered button.
    box->setDefaultButton(buttons.front());
    auto* copy = new CopyBoxText(box.get());
    box->installEventFilter(copy);
    // With selectable text, Ctrl+C reaches the focused label rather than the box, so each label
    // needs the filter as well.
    for (QLabel* label : box->findChildren<QLabel*>()) label->installEventFilter(copy);
    return box;
}

// Example: a YesNo box closed with Escape or the title bar has no standard button; the first
// switch falls through, and the second answers No.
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
    // from_chars skips no spaces and takes no unit, so "30" gives 30 s, while " 30", "30s", "0",
    // "-5" and a number too large for long long give nothing.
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

// Always yields a timeout; an unset or unreadable setting falls back to kDefaultDialogTimeout.
std::chrono::seconds dialogTimeout(const char* setting) {
    return secondsOf(setting).value_or(kDefaultDialogTimeout);
}

// An unset or unreadable setting gives nothing here, so the boxes of such a session wait for a
// click.
DialogTimeout libraryDialogTimeout(const char* setting) {
    return secondsOf(setting);
}

void markAttended(QWidget* window) {
    window->setProperty(kAttendedProperty, true);
}

// Without a QApplication no window can be shown, so the answer is false.
bool attendedWindowShown() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property(kAttendedProperty).toBool()) return true;
    return false;
}

std::chrono::seconds dialogTimeout() {
    return dialogTimeout(std::getenv(kDialogTimeoutVariable));
}

// Example: 1 gives "... 1 segundo ...", and 5 gives "... 5 segundos ...".
std::string countdownText(std::chrono::seconds left) {
    const long long n = left.count();
    return "Esta ventana se cierra sola en " + std::to_string(n) +
           (n == 1 ? " segundo ..." : " segundos ...");
}

Answer QtPlatform::showMessage(const Message& message) {
    // A box asked for by a worker (a run beside its windows) is shown by the
    // windows' thread; the worker waits for its answer.
    if (!onGuiThread()) {
        // The unattended answer is the starting value; the recursive call on the windows' thread
        // overwrites it, and anything it throws is raised again here.
        Answer answer = unattendedAnswer(message);
        runOnGuiThread([&] { answer = showMessage(message); });
        return answer;
    }
    // When a stop is already requested, no box is shown at all.
    if (stop_ && stop_()) return unattendedAnswer(message);
    const auto box = makeMessageBox(message);
    if (anchor_ && anchor_->isVisible()) placeBeside(*box, *anchor_);
    bool timedOut = false;
    QTimer tick;
    // With a person there (no timeout, or a window they work in is open)
    // the box waits for them; else the countdown goes below the message,
    // whose own text stays as given.
    if (timeout_ && !attendedWindowShown()) {
        // Example for a 3-second timeout: the box shows 3. The ticks show 2 and 1, and the third
        // tick takes left to 0 and closes the box. `left` is a mutable copy inside the lambda, so
        // the countdown state lives in the slot.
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
    // A stop request ends the wait within a fraction of a second.
    bool stopped = false;
    // The timers are stack objects that outlive exec() and are stopped before return, so their
    // slots never run after the box is gone.
    QTimer stopCheck;
    stopCheck.setInterval(std::chrono::milliseconds(100));
    QObject::connect(&stopCheck, &QTimer::timeout, box.get(), [&] {
        if (!stop_ || !stop_()) return;
        stopCheck.stop();
        stopped = true;
        box->done(QDialog::Rejected);
    });
    if (stop_) stopCheck.start();
    box->exec();
    tick.stop();
    stopCheck.stop();
    // A box closed by the timer or by a stop gives the unattended answer, not the Cancel or No
    // that answerFor would derive from Rejected.
    if (timedOut || stopped) return unattendedAnswer(message);
    QAbstractButton* clicked = box->clickedButton();
    return answerFor(clicked ? box->standardButton(clicked) : QMessageBox::NoButton,
                     message.buttons);
}

// Tries right of the anchor, then left, then below, then above, each kGap pixels away. Example:
// anchor frame x 100–500, free area up to x 1919, box 400 wide: 500+12+400 ≤ 1919 puts the box at
// x 512.
void placeBeside(QWidget& box, const QWidget& anchor) {
    constexpr int kGap = 12;
    box.ensurePolished();
    const QSize size = box.sizeHint().expandedTo(box.minimumSizeHint());
    const QRect beside = anchor.frameGeometry();
    const QScreen* screen = anchor.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // The max keeps the upper bound at or above the lower bound, as std::clamp requires; a box
    // taller than the free area then sits at its top.
    const int top =
        std::clamp(beside.top(), free.top(), std::max(free.top(), free.bottom() - size.height()));
    const int left =
        std::clamp(beside.left(), free.left(), std::max(free.left(), free.right() - size.width()));
    QPoint at;
    if (beside.right() + kGap + size.width() <= free.right()) {
        at = {beside.right() + kGap, top};
    } else if (beside.left() - kGap - size.width() >= free.left()) {
        at = {beside.left() - kGap - size.width(), top};
    } else if (beside.bottom() + kGap + size.height() <= free.bottom()) {
        at = {left, beside.bottom() + kGap};
    } else {
        at = {left, std::max(free.top(), beside.top() - kGap - size.height())};
    }
    box.move(at);
}

void QtPlatform::processEvents() {
    // Only the windows' thread has window events; a worker has none to give.
    if (QCoreApplication::instance() && onGuiThread()) QCoreApplication::processEvents();
}

// A worker gets the metrics read on the windows' thread. With no primary screen, the headless
// defaults of ScreenMetrics are returned.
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

// Blocks in a nested event loop, so the open windows keep working, and checks every 100 ms until
// no top-level widget is visible. It returns at once without a QApplication or when nothing is
// shown.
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

// The platform returned is the same shared object setPlatform installs, so the caller can keep a
// handle to it.
std::shared_ptr<QtPlatform> install(DialogTimeout timeout) {
    // The boxes' buttons read in Spanish, like their messages.
    installSpanishQtTexts();
    auto p = std::make_shared<QtPlatform>(timeout);
    setPlatform(p);
    return p;
}

}  // namespace corwin::ui::qt
