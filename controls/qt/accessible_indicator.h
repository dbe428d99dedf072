#pragma once
// What a screen reader learns of a control that shows how far a piece of work
// has gone: a progress indicator with a name, its current value, its range and
// the text the control shows for the value. The control itself takes no input,
// so a value written through this interface is ignored.

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QString>
#include <QVariant>

namespace corwin::controls {

class AccessibleIndicator : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // `fallbackName` names the control while its window gives it no name of
    // its own: neither QWidget::setAccessibleName nor a label whose buddy it is.
    AccessibleIndicator(QWidget* widget, QString fallbackName);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    void setCurrentValue(const QVariant& value) override;
    QVariant minimumStepSize() const override;

  protected:
    // The value as the control shows it ("37.5 %").
    virtual QString valueText() const = 0;

  private:
    QString fallbackName_;
};

// Keeps a control's interface factory installed while the code that holds it
// is loaded: a control library that is unloaded takes its factory with it.
class FactoryInstallation {
  public:
    explicit FactoryInstallation(QAccessible::InterfaceFactory factory);
    ~FactoryInstallation();
    FactoryInstallation(const FactoryInstallation&) = delete;
    FactoryInstallation& operator=(const FactoryInstallation&) = delete;

  private:
    QAccessible::InterfaceFactory factory_;
};

// Tells screen readers that `widget`'s value is now `value`; nothing is sent
// while no screen reader listens.
void announceValue(QWidget* widget, const QVariant& value);

}  // namespace corwin::controls
