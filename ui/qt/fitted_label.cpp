#include "ui/qt/fitted_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace corwin::ui::qt {

namespace {

constexpr int kUnbounded = 1 << 20;

// The text's lines as the layout breaks them at the width.
QStringList wrappedLines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split('\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (paragraph.isEmpty()) lines << QString();
    }
    return lines;
}

}  // namespace

QString fitText(const QString& text, const QFont& font, const QSize& box, bool wrap) {
    const QFontMetrics metrics(font);
    const int width = std::max(box.width(), 0);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0);
    const QRect whole = metrics.boundingRect(QRect(0, 0, width, kUnbounded), flags, text);
    if (whole.width() <= width && whole.height() <= box.height()) return text;

    const QStringList lines =
        wrap ? wrappedLines(text, font, width) : QStringList(QString(text).replace('\n', ' '));
    // At least one line, even in a cell lower than the font.
    const int room = std::max(1, box.height() / std::max(metrics.lineSpacing(), 1));
    QStringList shown = lines.mid(0, room);
    // The last shown line takes the rest of the text, cut to the width.
    QString rest = lines.mid(shown.size() - 1).join(' ');
    shown.last() = metrics.elidedText(rest, Qt::ElideRight, width);
    return shown.join('\n');
}

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

QRect FittedLabel::textRect() const {
    QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int gap = std::max(indent(), 0);
    if (alignment() & Qt::AlignRight)
        r.setRight(r.right() - gap);
    else if (alignment() & Qt::AlignLeft)
        r.setLeft(r.left() + gap);
    return r;
}

QString FittedLabel::shownText() const {
    return fitText(text(), font(), textRect().size(), wordWrap());
}

void FittedLabel::refit() {
    const QString tip = shownText() == text() ? QString() : text();
    // Only the tip this label set itself is replaced; a client's own stays.
    if (toolTip() == tip_) setToolTip(tip);
    tip_ = tip;
}

void FittedLabel::paintEvent(QPaintEvent* event) {
    refit();
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void FittedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) refit();
}

void refitLabels(QWidget* window) {
    // The class declares no meta-object of its own, so it stays a "Label" to
    // clients; it is told apart from plain labels by its C++ type.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (auto* fitted = dynamic_cast<FittedLabel*>(label)) fitted->refit();
}

}  // namespace corwin::ui::qt
