#pragma once
// The progress bar as a Qt widget: a background strip, a fill whose width
// follows Value / Max, and two end caps that light up (the left from 1, the
// right at Max). The height is fixed; the width follows the container. Min,
// Max and Value are also Qt properties of those names, so a window can set
// them by name. Screen readers find it as a progress indicator, "Progreso"
// unless its window gives it a name, with its value, range and percentage.

#include <QString>
#include <QWidget>
#include <cstdint>

#include "controls/core/bar_model.h"
#include "controls/core/property_bag.h"

namespace corwin::controls {

class BarraVista : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint32 Min READ Min WRITE setMin NOTIFY MinChanged)
    Q_PROPERTY(qint32 Max READ Max WRITE setMax NOTIFY MaxChanged)
    Q_PROPERTY(qint32 Value READ Value WRITE setValue NOTIFY ValueChanged)

  public:
    explicit BarraVista(QWidget* parent = nullptr);

    std::int32_t Min() const { return model_.Min(); }
    std::int32_t Max() const { return model_.Max(); }
    std::int32_t Value() const { return model_.Value(); }
    // Every write keeps 0 <= Min < Max, Max >= 1 and Min <= Value <= Max.
    void setMin(std::int32_t v) { model_.setMin(v); }
    void setMax(std::int32_t v) { model_.setMax(v); }
    void setValue(std::int32_t v) { model_.setValue(v); }

    // A control placed new, and the saved design: "Max", "Min", "Value".
    void InitProperties() { model_.InitProperties(); }
    void ReadProperties(const PropertyBag& bag) { model_.ReadProperties(bag); }
    void WriteProperties(PropertyBag& bag) const { model_.WriteProperties(bag); }

    const BarModel& model() const { return model_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void MinChanged(qint32 value);
    void MaxChanged(qint32 value);
    void ValueChanged(qint32 value);
    // Every property written, by its saved name ("Max", "Min", "Value").
    void PropertyChanged(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void propertyWritten(std::string_view name);
    void followWidth();

    BarModel model_;
    BarPalette palette_;
};

}  // namespace corwin::controls
