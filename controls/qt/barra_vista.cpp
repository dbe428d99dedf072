#include "controls/qt/barra_vista.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QResizeEvent>
#include <algorithm>

#include "controls/qt/accessible_indicator.h"
#include "controls/qt/paint_helpers.h"

namespace corwin::controls {
namespace {

// A glossy strip: the light colour along the top third, the base below.
QLinearGradient gloss(const QRectF& r, const Shade& shade) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, toQColor(shade.light));
    g.setColorAt(0.35, toQColor(shade.base).lighter(115));
    g.setColorAt(1, toQColor(shade.base));
    return g;
}

// Barback: a sunken groove as wide as the control.
void paintBack(QPainter& p, const QRectF& r, const BarPalette& palette) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, toQColor(palette.back.base));
    g.setColorAt(0.5, toQColor(palette.back.light));
    g.setColorAt(1, toQColor(palette.back.base));
    p.fillRect(r, g);
    p.setPen(QPen(toQColor(palette.backEdge), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// Barmain: the fill piece.
void paintFill(QPainter& p, const QRectF& r, const BarPalette& palette) {
    if (r.width() <= 0) return;
    p.fillRect(r, gloss(r, palette.fill));
}

// An end cap: a lamp in a rounded housing, lit or dark; its outer side rounded.
void paintCap(QPainter& p, const QRectF& r, bool lit, bool leftSide, const BarPalette& palette) {
    const Shade& shade = lit ? palette.lit : palette.dark;
    const double radius = std::min(r.width(), r.height()) / 2;
    QPainterPath housing;
    housing.setFillRule(Qt::WindingFill);
    housing.addRoundedRect(r, radius, radius);
    // The inner side is square where it meets the strip.
    housing.addRect(leftSide ? r.adjusted(r.width() / 2, 0, 0, 0)
                             : r.adjusted(0, 0, -r.width() / 2, 0));
    QRadialGradient lamp(r.center(), r.height() * 0.7, r.center() - QPointF(0, r.height() / 4));
    lamp.setColorAt(0, toQColor(shade.light));
    lamp.setColorAt(1, toQColor(shade.base));
    p.setPen(QPen(toQColor(palette.capEdge), 1));
    p.setBrush(lamp);
    p.drawPath(housing.simplified());
}

// A screen reader hears the bar as a progress indicator: "Progreso" unless
// its window names it, the value within Min and Max, and the share the fill
// shows.
class AccessibleBar : public AccessibleIndicator {
  public:
    explicit AccessibleBar(BarraVista* bar)
        : AccessibleIndicator(bar, QStringLiteral("Progreso")) {}

    QVariant currentValue() const override { return bar().Value(); }
    QVariant minimumValue() const override { return bar().Min(); }
    QVariant maximumValue() const override { return bar().Max(); }

  protected:
    QString valueText() const override {
        return QString::number(qRound(bar().model().share())) + QStringLiteral(" %");
    }

  private:
    const BarraVista& bar() const { return *static_cast<const BarraVista*>(widget()); }
};

QAccessibleInterface* accessibleBar(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<BarraVista*>(object)) return new AccessibleBar(bar);
    return nullptr;
}

void installAccessibleBar() {
    static const FactoryInstallation installation(&accessibleBar);
}

}  // namespace

BarraVista::BarraVista(QWidget* parent) : QWidget(parent) {
    installAccessibleBar();
    model_.setChangeListener([this](std::string_view name) { propertyWritten(name); });
    // The height is fixed; the width follows the container.
    setFixedHeight(qRound(BarModel::kHeight / twipsPerPixel(*this)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followWidth();
}

QSize BarraVista::sizeHint() const {
    const int tpp = twipsPerPixel(*this);
    return {qRound(BarModel::kDefaultWidth / tpp), qRound(BarModel::kHeight / tpp)};
}

QSize BarraVista::minimumSizeHint() const {
    const int tpp = twipsPerPixel(*this);
    return {qRound(2 * BarModel::kCapWidth / tpp), qRound(BarModel::kHeight / tpp)};
}

void BarraVista::propertyWritten(std::string_view name) {
    if (name == "Min") emit MinChanged(model_.Min());
    if (name == "Max") emit MaxChanged(model_.Max());
    if (name == "Value") {
        emit ValueChanged(model_.Value());
        announceValue(this, model_.Value());
    }
    emit PropertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    update();
}

void BarraVista::followWidth() {
    const double width = static_cast<double>(this->width()) * twipsPerPixel(*this);
    if (width != model_.width()) model_.resize(width);
}

void BarraVista::resizeEvent(QResizeEvent* event) {
    followWidth();
    QWidget::resizeEvent(event);
}

void BarraVista::paintEvent(QPaintEvent*) {
    // A widget painted before it was ever shown may not have had its resize event.
    followWidth();
    const int tpp = twipsPerPixel(*this);
    const BarLayout layout = model_.layout();

    QPainter p(this);
    paintBack(p, toPixels(layout.back, tpp), palette_);
    paintFill(p, toPixels(layout.fill, tpp), palette_);
    p.setRenderHint(QPainter::Antialiasing);
    paintCap(p, toPixels(layout.leftCap, tpp), layout.left == BarPicture::lefton, true, palette_);
    paintCap(p, toPixels(layout.rightCap, tpp), layout.right == BarPicture::righton, false,
             palette_);
}

}  // namespace corwin::controls
