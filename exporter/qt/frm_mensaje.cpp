/*
 * Builds the notice window that ends a run: an icon, a bold notice line, an optional red line for
 * unread terminals, optional plain-text details and a button. arrange places these by hand under
 * the notice and resizes the window, and it runs again each time a text changes. A one-shot timer
 * starts at each showing and closes the window when it runs out. The button, Esc, Enter and the
 * timer all end in closeEvent, which stops the timer and emits closed. Ctrl+C on the window, or on
 * a text with nothing selected, copies wholeText.
 */
#include "exporter/qt/frm_mensaje.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "exporter/qt/frm_main.h"
#include "ui/qt/qt_window.h"

namespace corwin::exporter::windows {

namespace {
// The notice's height, as the constructor makes it, without the lines below it.
constexpr int kNoticeHeight = 64;
constexpr int kMargin = 24;
constexpr int kGap = 8;

// Text a person can select and copy, by mouse and by keyboard.
void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}
}  // namespace

std::string groupedCount(std::int64_t count) {
    const std::string digits = std::to_string(count < 0 ? -count : count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A point goes before each digit that has a multiple of three digits from it to the end:
        // for "1340" (4 digits), i = 1 leaves 3, which gives "1.340".
        if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return count < 0 ? "-" + text : text;
}

std::string recordsSentText(std::int64_t records, const std::string& to) {
    // Only exactly 1 takes the singular; 0 gives "Se enviaron 0 registros a ...".
    if (records == 1) return "Se envió 1 registro a " + to;
    return "Se enviaron " + groupedCount(records) + " registros a " + to;
}

MessageForm::MessageForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("Frm_Mensaje");
    setWindowTitle(QString::fromUtf8(kMainCaption));

    image = new QLabel(this);
    image->setObjectName("Image1");
    ui::qt::setKind(image, "Image");
    // The 32-pixel icon at 16 sits centred in the 64-pixel notice band.
    image->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    image->setGeometry(16, 16, 32, 32);

    label = new QLabel(QString::fromUtf8(kNoticeText), this);
    label->setObjectName("Label1");
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    label->setFont(font);
    makeSelectable(label);

    unreadLine = new QLabel(this);
    unreadLine->setObjectName("Label2");
    QPalette palette = unreadLine->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    unreadLine->setPalette(palette);
    makeSelectable(unreadLine);
    unreadLine->hide();

    details = new QLabel(this);
    details->setObjectName("Label3");
    details->setTextFormat(Qt::PlainText);
    makeSelectable(details);
    details->hide();

    button = new QPushButton(QStringLiteral("Aceptar"), this);
    button->setObjectName("Command1");
    // Closing through close() passes through closeEvent, so the timer stops and closed is emitted
    // as it is for the timer.
    connect(button, &QPushButton::clicked, this, &QWidget::close);

    // Ctrl+C on a text with nothing selected copies the whole window.
    for (QLabel* text : {label, unreadLine, details}) text->installEventFilter(this);

    timer = new QTimer(this);
    timer->setObjectName("Timer1");
    timer->setInterval(kNoticeMilliseconds);
    // The timer is single-shot and only set up here; showEvent starts it.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &QWidget::close);
    arrange();
}

void MessageForm::arrange() {
    label->adjustSize();
    // The notice line is centred on y = 32, the middle of the notice band, to the right of the
    // icon.
    label->move(64, 32 - label->height() / 2);
    int right = label->x() + label->width();
    // The first visible line starts just under the band, at 56; each visible line then moves
    // bottom down by its height plus the gap, and hidden lines take no room.
    int bottom = kNoticeHeight - kGap;
    for (QLabel* line : {unreadLine, details}) {
        if (line->isHidden()) continue;
        line->adjustSize();
        line->move(label->x(), bottom);
        bottom = line->y() + line->height() + kGap;
        right = std::max(right, line->x() + line->width());
    }
    button->adjustSize();
    // The window is as wide as the widest line, or as the button placed from the label's left edge
    // when that is wider, plus the margin; the button is right-aligned inside that margin.
    const int width = std::max(right, label->x() + button->width()) + kMargin;
    button->move(width - kMargin - button->width(), bottom);
    // This leaves twice the gap below the button.
    resize(width, button->y() + button->height() + kGap * 2);
}

void MessageForm::setUnreadLine(const std::string& text) {
    unreadLine->setText(QString::fromStdString(text));
    // An empty text hides the line, so arrange skips it and wholeText leaves it out.
    unreadLine->setVisible(!text.empty());
    arrange();
}

void MessageForm::setDetails(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) text << QString::fromStdString(line);
    details->setText(text.join(QLatin1Char('\n')));
    // Only an empty vector hides the details; one empty string still shows an empty line.
    details->setVisible(!lines.empty());
    arrange();
}

void MessageForm::showAsFailure(std::chrono::milliseconds timeout) {
    label->setText(QString::fromUtf8(kFailureText));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    // The new interval takes effect when showEvent starts the timer.
    timer->setInterval(static_cast<int>(timeout.count()));
    arrange();
    show();
    raise();
}

QString MessageForm::wholeText() const {
    // The notice line always comes first; hidden lines are left out.
    QStringList lines{label->text()};
    for (const QLabel* line : {unreadLine, details})
        if (!line->isHidden()) lines << line->text();
    return lines.join(QLatin1Char('\n'));
}

void MessageForm::showEvent(QShowEvent* event) {
    // Each showing is centred on the screen's free area (its inside: the
    // frame is the window system's) and gets its full time.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    // Restarting the single-shot timer gives every showing the full interval.
    timer->start();
    QWidget::showEvent(event);
}

void MessageForm::closeEvent(QCloseEvent* event) {
    timer->stop();
    event->accept();
    emit closed();
}

void MessageForm::keyPressEvent(QKeyEvent* event) {
    // A Copy shortcut that reaches the window itself copies the whole text, whatever is selected.
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(wholeText());
        return;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            close();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool MessageForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* text = qobject_cast<QLabel*>(watched);
        // A text with a selection keeps its own copy; returning true stops the shortcut from
        // reaching that label.
        if (key->matches(QKeySequence::Copy) && text && !text->hasSelectedText()) {
            QGuiApplication::clipboard()->setText(wholeText());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corwin::exporter::windows
