#include "controls/qt/accessible_indicator.h"

#include <QAccessible>
#include <QWidget>
#include <utility>

namespace corwin::controls {

AccessibleIndicator::AccessibleIndicator(QWidget* widget, QString fallbackName)
    : QAccessibleWidget(widget, QAccessible::ProgressBar), fallbackName_(std::move(fallbackName)) {}

void* AccessibleIndicator::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString AccessibleIndicator::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name) {
        // The name the window gives (or the label made its buddy).
        const QString given = QAccessibleWidget::text(kind);
        return given.isEmpty() ? fallbackName_ : given;
    }
    if (kind == QAccessible::Value) return valueText();
    return QAccessibleWidget::text(kind);
}

void AccessibleIndicator::setCurrentValue(const QVariant&) {
    // The value belongs to the program doing the work; a reader only reads it.
}

QVariant AccessibleIndicator::minimumStepSize() const {
    // Any value in the range can be shown; a hundredth of the range tells a
    // reader how finely to speak it.
    return (maximumValue().toDouble() - minimumValue().toDouble()) / 100.0;
}

FactoryInstallation::FactoryInstallation(QAccessible::InterfaceFactory factory)
    : factory_(factory) {
    QAccessible::installFactory(factory_);
}

FactoryInstallation::~FactoryInstallation() {
    QAccessible::removeFactory(factory_);
}

void announceValue(QWidget* widget, const QVariant& value) {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

}  // namespace corwin::controls
