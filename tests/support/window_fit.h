#pragma once
// Whether every text of a window fits: walks the window's widgets and, with
// the metrics of each widget's own font, finds the labels and buttons whose
// text is wider or taller than the control, and the controls that stand
// outside their window or their container. A label that wraps or shortens
// its text passes when what it draws fits and its tool tip holds the whole
// text.

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/qt/fitted_label.h"

namespace corwin::testing {

inline std::string describe(const QWidget* w) {
    return w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
}

inline std::string rectText(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// The faults found, one line each; empty when everything fits.
inline std::vector<std::string> fitFaults(const QWidget* window) {
    std::vector<std::string> faults;
    const QRect area = window->rect();
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() == 0 || w->height() == 0) continue;
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!area.contains(inWindow))
            faults.push_back(describe(w) + " at " + rectText(inWindow) + " outside the window " +
                             rectText(area));
        if (const QWidget* parent = w->parentWidget(); parent != window && parent &&
                                                       !parent->rect().contains(w->geometry()))
            faults.push_back(describe(w) + " outside its container " + describe(parent));

        const QFontMetrics metrics(w->font());
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty()) {
            const auto* fitted = dynamic_cast<const ui::qt::FittedLabel*>(label);
            const QString shown = fitted ? fitted->shownText() : label->text();
            const QRect room = fitted ? fitted->textRect() : label->contentsRect();
            const int flags = static_cast<int>(label->alignment()) |
                              (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, shown);
            if (needed.width() > room.width() || needed.height() > room.height())
                faults.push_back(describe(w) + ": \"" + shown.toStdString() + "\" needs " +
                                 rectText(needed) + ", has " + rectText(room));
            if (shown != label->text() && label->toolTip() != label->text())
                faults.push_back(describe(w) + ": shortened to \"" + shown.toStdString() +
                                 "\" without the whole text in its tool tip");
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            const QString text = QString(button->text()).remove('&');
            if (metrics.horizontalAdvance(text) > button->width() ||
                metrics.height() > button->height())
                faults.push_back(describe(w) + ": \"" + text.toStdString() +
                                 "\" wider or taller than the button");
        }
    }
    return faults;
}

}  // namespace corwin::testing
