#pragma once
// The dial instrument as a Qt widget: a square face of fixed size with a
// needle sweeping from Min (left) to Max (right), the reading of the value
// with a percent sign, and Min and Max at the ends of the sweep. Min, Max and
// Value are also Qt properties of those names, so a window can set them by name.
// Screen readers find it as a progress indicator, "Indicador" unless its
// window gives it a name, with its value, range and reading.

#include <QString>
#include <QWidget>

#include "controls/core/gauge_model.h"
#include "controls/core/property_bag.h"

namespace corwin::controls {

class QNSGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float Min READ Min WRITE setMin NOTIFY MinChanged)
    Q_PROPERTY(float Max READ Max WRITE setMax NOTIFY MaxChanged)
    Q_PROPERTY(float Value READ Value WRITE setValue NOTIFY ValueChanged)

  public:
    explicit QNSGauge(QWidget* parent = nullptr);

    float Min() const { return model_.Min(); }
    float Max() const { return model_.Max(); }
    float Value() const { return model_.Value(); }
    // Writing Min or Max sets Value back to Min; Value is never limited.
    void setMin(float v) { model_.setMin(v); }
    void setMax(float v) { model_.setMax(v); }
    void setValue(float v) { model_.setValue(v); }

    // The saved design: "min", "max", "value".
    void ReadProperties(const PropertyBag& bag) { model_.ReadProperties(bag); }
    void WriteProperties(PropertyBag& bag) const { model_.WriteProperties(bag); }

    const GaugeModel& model() const { return model_; }
    // The text the face shows under the needle ("37.5 %").
    QString reading() const { return QString::fromStdString(model_.reading()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void MinChanged(float value);
    void MaxChanged(float value);
    void ValueChanged(float value);
    // Every property written, by its saved name ("min", "max", "value").
    void PropertyChanged(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void propertyWritten(std::string_view name);
    void applyFixedSize();

    GaugeModel model_;
};

}  // namespace corwin::controls
