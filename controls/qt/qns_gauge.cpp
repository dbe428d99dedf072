/*
 * Draws the dial gauge from the face the model computes, turning its twip positions into pixels at
 * the screen's scale. The model reports every property write to propertyWritten, which raises the
 * matching signal, tells screen readers about a new value and schedules a repaint. The
 * accessibility factory is installed once, when the first gauge is made, and is removed when that
 * static is destroyed.
 */
#include "controls/qt/qns_gauge.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRadialGradient>

#include "controls/qt/accessible_indicator.h"
#include "controls/qt/paint_helpers.h"

namespace corwin::controls {
namespace {

// The dial picture: a rounded silver plate with a bevelled rim and a darker
// band along the scale.
void paintDial(QPainter& p, const QRectF& rect, const Shade& shade, QPointF centre,
               double scaleRadius) {
    // The gradient's focus sits a quarter of the height above the centre, so the plate looks lit
    // from above.
    QRadialGradient plate(centre, rect.width() * 0.75, centre - QPointF(0, rect.height() * 0.25));
    plate.setColorAt(0, toQColor(shade.light));
    plate.setColorAt(1, toQColor(shade.base));
    p.setPen(QPen(toQColor(shade.base).darker(160), 1));
    p.setBrush(plate);
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), rect.width() / 10, rect.width() / 10);

    // The band of the sweep, from the left end over the top to the right end.
    const QRectF arc(centre.x() - scaleRadius, centre.y() - scaleRadius, 2 * scaleRadius,
                     2 * scaleRadius);
    // A pen a ninth of the scale radius wide, drawn on a circle inset by half that width, puts the
    // band's outer edge on the scale: for a radius of 90 px the band spans 80 to 90 px from the
    // centre.
    QPen band(toQColor(shade.base).darker(115), scaleRadius / 9, Qt::SolidLine, Qt::FlatCap);
    p.setPen(band);
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so 0 to 180*16
    // sweeps the upper half.
    p.drawArc(
        arc.adjusted(scaleRadius / 18, scaleRadius / 18, -scaleRadius / 18, -scaleRadius / 18), 0,
        180 * 16);
}

// A screen reader hears the dial as a progress indicator: "Indicador" unless
// its window names it, the value within Min and Max, and the face's reading.
class AccessibleGauge : public AccessibleIndicator {
  public:
    explicit AccessibleGauge(QNSGauge* gauge)
        : AccessibleIndicator(gauge, QStringLiteral("Indicador")) {}

    QVariant currentValue() const override { return gauge().Value(); }
    QVariant minimumValue() const override { return gauge().Min(); }
    QVariant maximumValue() const override { return gauge().Max(); }

  protected:
    QString valueText() const override { return gauge().reading(); }

  private:
    // The cast holds because accessibleGauge makes this interface only for objects that
    // qobject_cast finds to be a QNSGauge.
    const QNSGauge& gauge() const { return *static_cast<const QNSGauge*>(widget()); }
};

QAccessibleInterface* accessibleGauge(const QString&, QObject* object) {
    if (auto* gauge = qobject_cast<QNSGauge*>(object)) return new AccessibleGauge(gauge);
    return nullptr;
}

void installAccessibleGauge() {
    // A function-local static, so the factory is installed once however many gauges are made.
    static const FactoryInstallation installation(&accessibleGauge);
}

}  // namespace

QNSGauge::QNSGauge(QWidget* parent) : QWidget(parent) {
    installAccessibleGauge();
    model_.setChangeListener([this](std::string_view name) { propertyWritten(name); });
    applyFixedSize();
}

void QNSGauge::applyFixedSize() {
    // Whatever size the container offers, the face keeps its own.
    setFixedSize(sizeHint());
}

QSize QNSGauge::sizeHint() const {
    const int tpp = twipsPerPixel(*this);
    const int side = qRound(GaugeModel::kSize / tpp);
    return {side, side};
}

void QNSGauge::propertyWritten(std::string_view name) {
    // Names arrive in lower case, as the model saves them; PropertyChanged fires for every name,
    // and the specific signals fire only for these three.
    if (name == "min") emit MinChanged(model_.Min());
    if (name == "max") emit MaxChanged(model_.Max());
    if (name == "value") {
        emit ValueChanged(model_.Value());
        announceValue(this, model_.Value());
    }
    emit PropertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    update();
}

void QNSGauge::paintEvent(QPaintEvent*) {
    const int tpp = twipsPerPixel(*this);
    const GaugeFace face = model_.face();
    const QPointF centre = toPixels(face.centre, tpp);
    const double scaleRadius = face.scaleRadius / tpp;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Painting goes from back to front: plate, ticks, labels, reading, needle, and last the hub
    // over the needle's root.
    paintDial(p, toPixels(face.background, tpp), face.dial, centre, scaleRadius);

    p.setPen(QPen(toQColor(face.scaleColor), 1));
    for (const Line& tick : face.ticks)
        p.drawLine(toPixels(tick.from, tpp), toPixels(tick.to, tpp));

    // Min and Max are written straight on the face, at pixel positions.
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    p.setFont(labelFont);
    const QFontMetrics labelMetrics(labelFont);
    for (const GaugeLabel* label : {&face.minLabel, &face.maxLabel}) {
        p.setPen(toQColor(label->color));
        // drawText at a point takes the baseline, so adding the ascent puts the label's top at its
        // stored y.
        p.drawText(QPointF(label->x, label->y + labelMetrics.ascent()),
                   QString::fromStdString(label->text));
    }

    QFont readingFont = font();
    readingFont.setPixelSize(12);
    readingFont.setBold(true);
    p.setFont(readingFont);
    p.setPen(toQColor(face.readingColor));
    // The reading is centred in its box, whatever its length.
    p.drawText(toPixels(face.readingBox, tpp), Qt::AlignCenter,
               QString::fromStdString(face.reading));

    QPen needle(toQColor(face.needleColor), 2, Qt::SolidLine, Qt::RoundCap);
    p.setPen(needle);
    p.drawLine(toPixels(face.needle.from, tpp), toPixels(face.needle.to, tpp));

    const QRectF hub = toPixels(face.hub, tpp);
    // The hub's focus lies a third of the way in from its top left, which gives a highlight up and
    // to the left.
    QRadialGradient hubGradient(hub.center(), hub.width() / 2,
                                hub.topLeft() + QPointF(hub.width() / 3, hub.height() / 3));
    hubGradient.setColorAt(0, toQColor(face.hubShade.light));
    hubGradient.setColorAt(1, toQColor(face.hubShade.base));
    p.setPen(Qt::NoPen);
    p.setBrush(hubGradient);
    p.drawEllipse(hub);
}

}  // namespace corwin::controls
