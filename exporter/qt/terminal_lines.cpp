/*
 * Draws the terminal list with each item's text on the left and its state text, from
 * kLineStateRole, on the right. The single marked item, from kLineMarkRole, is drawn as selected,
 * since the list's own selection is turned off. layoutOf splits a row's width between text and
 * state; paint and tipOf both use it, so a tip appears exactly when the drawn line was cut.
 * terminalStateText turns a line's stage and outcome into Spanish words. setLineState stores them
 * together with the accessible text, and markLine moves the mark and scrolls to it.
 */
#include "exporter/qt/terminal_lines.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace corwin::exporter::windows {

namespace {

// What a terminal that was not read shows, in a few words.
std::string failureWords(TerminalOutcome outcome) {
    // Read and NotCleared carry record counts, so terminalStateText words them itself; here they,
    // and any value not listed, fall back to "falló".
    switch (outcome) {
        case TerminalOutcome::Refused:
            return "falló: rechazó la conexión";
        case TerminalOutcome::NoAnswer:
            return "falló: no contesta";
        case TerminalOutcome::LinkFailed:
            return "falló: error de conexión";
        case TerminalOutcome::InvalidAddress:
            return "falló: dirección no válida";
        case TerminalOutcome::NameNotResolved:
            return "falló: nombre no resuelto";
        case TerminalOutcome::Unregistered:
            return "no registrado: no se lee";
        case TerminalOutcome::NotVisited:
            return "no se visitó";
        case TerminalOutcome::Answered:
            return "contesta";
        case TerminalOutcome::Read:
        case TerminalOutcome::NotCleared:
            break;
    }
    return "falló";
}

std::string recordsText(std::int64_t records) {
    // Only exactly 1 takes the singular: 0 gives "0 registros".
    return std::to_string(records) + (records == 1 ? " registro" : " registros");
}

// Between a line's text and its state, in its whole text.
const QString kStateSeparator = QStringLiteral(" — ");

// Where a line's text and its state are drawn within `rect`, and how much of
// each fits.
struct LineLayout {
    QRect textRect;
    QRect stateRect;
    QString shownText;
    QString shownState;
    bool cut = false;
};

LineLayout layoutOf(const QRect& rect, const QFont& font, const QString& text,
                    const QString& state) {
    const QFontMetrics metrics(font);
    // The margin, one space wide, is kept clear at each end of the row.
    const int margin = metrics.horizontalAdvance(QLatin1Char(' '));
    const QRect area = rect.adjusted(margin, 0, -margin, 0);
    // The state takes what the text leaves, and at least three fifths of the
    // line when it needs them: both are cut only when neither fits whole.
    const int gap = state.isEmpty() ? 0 : 2 * margin;
    // A pixel more than the advance: eliding measures to the fraction.
    const auto width = [&](const QString& s) { return metrics.horizontalAdvance(s) + 1; };
    const int needed = state.isEmpty() ? 0 : width(state);
    const int left = area.width() - gap - width(text);
    // Example: area 300, margin 4 (so gap 8), text 201 wide and state 151 wide. left = 300 - 8 -
    // 201 = 91 and three fifths is 180, so the state gets min(151, 180) = 151. The text gets 300 -
    // 151 - 8 = 141 and is cut. A state 401 wide would be held to 180.
    const int stateWidth = std::max(0, std::min(needed, std::max(left, area.width() * 3 / 5)));
    LineLayout layout;
    // The state's rectangle ends at the area's right edge.
    layout.stateRect = QRect(area.right() + 1 - stateWidth, area.top(), stateWidth, area.height());
    layout.textRect =
        QRect(area.left(), area.top(), std::max(0, area.width() - stateWidth - gap), area.height());
    layout.shownText = metrics.elidedText(text, Qt::ElideRight, layout.textRect.width());
    layout.shownState = metrics.elidedText(state, Qt::ElideRight, stateWidth);
    // The cut flag tells tipOf whether the whole text needs a tip.
    layout.cut = layout.shownText != text || layout.shownState != state;
    return layout;
}

QString wholeText(const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString state = index.data(kLineStateRole).toString();
    // With no state the text stands alone; otherwise the dash separator joins them for the tip and
    // the screen reader.
    return state.isEmpty() ? text : text + kStateSeparator + state;
}

QStyleOptionViewItem optionOf(const QListWidget& list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.font = list.font();
    // The row's rectangle as the list currently lays it out lets a tip be worked out without a
    // hover event.
    option.rect = list.visualItemRect(list.item(row));
    return option;
}

}  // namespace

std::string terminalStateText(const TerminalLineState& state) {
    using Stage = TerminalLineState::Stage;
    switch (state.stage) {
        case Stage::Waiting:
            return "en espera";
        case Stage::Connecting:
            return "conectando";
        case Stage::Reading:
            // Every record in, the terminal waits for the run to take them.
            if (state.announced > 0 && state.received >= state.announced) {
                return "recibido (" + recordsText(state.received) + ")";
            }
            return "leyendo " + std::to_string(state.received) + " de " +
                   std::to_string(state.announced);
        case Stage::Done:
            break;
    }
    // Only the Done stage reaches here, where the outcome decides the words.
    if (state.outcome == TerminalOutcome::Read) return "leído (" + recordsText(state.records) + ")";
    if (state.outcome == TerminalOutcome::NotCleared) {
        return "no borrado (" + recordsText(state.records) + ")";
    }
    return failureWords(state.outcome);
}

void TerminalLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QString text = shown.text;
    const QString state = index.data(kLineStateRole).toString();
    // The list's own selection is never shown; the window's mark is.
    const bool marked = index.data(kLineMarkRole).toBool();
    // The style's own selection and focus are dropped; a marked line adds Selected and Active, so
    // it is highlighted even when the window is inactive.
    shown.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (marked) shown.state |= QStyle::State_Selected | QStyle::State_Active;
    // With the text cleared the style draws only the background, and the text and state are drawn
    // below with their own layout.
    shown.text.clear();
    const QWidget* widget = shown.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);

    const LineLayout layout = layoutOf(shown.rect, shown.font, text, state);
    QColor colour = shown.palette.color(QPalette::Text);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // The item's foreground colour overrides the palette, and the mark overrides both.
    if (foreground.canConvert<QBrush>()) colour = foreground.value<QBrush>().color();
    if (marked) colour = shown.palette.color(QPalette::HighlightedText);
    painter->save();
    painter->setFont(shown.font);
    painter->setPen(colour);
    painter->drawText(layout.textRect, Qt::AlignLeft | Qt::AlignVCenter, layout.shownText);
    painter->drawText(layout.stateRect, Qt::AlignRight | Qt::AlignVCenter, layout.shownState);
    painter->restore();
}

bool TerminalLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString tip = tipOf(option, index);
    // An empty tip hides any tip already on show.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

QString TerminalLineDelegate::tipOf(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString own = index.data(Qt::ToolTipRole).toString();
    // The item's own tooltip always wins over the whole text.
    if (!own.isEmpty()) return own;
    const LineLayout layout =
        layoutOf(option.rect, option.font, index.data(Qt::DisplayRole).toString(),
                 index.data(kLineStateRole).toString());
    return layout.cut ? wholeText(index) : QString();
}

void showTerminalLines(QListWidget& list) {
    // The delegate is parented to the list and goes with it.
    list.setItemDelegate(new TerminalLineDelegate(&list));
    list.setSelectionMode(QAbstractItemView::NoSelection);
    list.setFocusPolicy(Qt::NoFocus);
    // Without a horizontal scroll bar a long line is shortened with "…" rather than scrolled.
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString lineState(const QListWidget& list, int row) {
    const QListWidgetItem* item = list.item(row);
    return item ? item->data(kLineStateRole).toString() : QString();
}

QString lineWholeText(const QListWidget& list, int row) {
    if (!list.item(row)) return {};
    return wholeText(list.model()->index(row, 0));
}

QString lineTip(const QListWidget& list, int row) {
    if (!list.item(row)) return {};
    return TerminalLineDelegate::tipOf(optionOf(list, row), list.model()->index(row, 0));
}

void setLineState(QListWidget& list, int row, const std::string& state) {
    QListWidgetItem* item = list.item(row);
    if (!item) return;
    item->setData(kLineStateRole, QString::fromStdString(state));
    // A screen reader reads the line with its state.
    item->setData(Qt::AccessibleTextRole, wholeText(list.model()->index(row, 0)));
}

void markLine(QListWidget& list, int row) {
    for (int r = 0; r < list.count(); ++r) {
        QListWidgetItem* item = list.item(r);
        const bool marked = r == row;
        // Only items whose mark changes are written. A row out of range, such as -1, clears every
        // mark and scrolls nowhere.
        if (item->data(kLineMarkRole).toBool() != marked) item->setData(kLineMarkRole, marked);
    }
    if (QListWidgetItem* item = list.item(row)) list.scrollToItem(item);
}

int markedLine(const QListWidget& list) {
    for (int r = 0; r < list.count(); ++r) {
        // This returns the first marked row, or -1 when none is marked.
        if (list.item(r)->data(kLineMarkRole).toBool()) return r;
    }
    return -1;
}

}  // namespace corwin::exporter::windows
