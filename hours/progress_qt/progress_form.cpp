/*
 * Builds FrmProgressBar or FrmProgShow as Qt widgets from progressLayout for the given kind.
 * makeWidget turns each spec's kind into a widget. The constructor walks the specs in order,
 * parents each one to an earlier widget named as its container or else to the form, and places it
 * through the same Left/Top/Width/Height properties that clients set. Containers are looked up
 * only among widgets already made, so a frame must come before the controls it holds.
 */
#include "hours/progress_qt/progress_form.h"

#include <QGroupBox>
#include <QLabel>
#include <map>
#include <string>

#include "controls/qt/barra_vista.h"
#include "controls/qt/qns_gauge.h"
#include "hours/core/progress_model_controls.h"
#include "ui/qt/fitted_label.h"
#include "ui/qt/qt_window.h"

namespace corwin::hours::qt {

namespace {

QWidget* makeWidget(const ProgressControlSpec& spec, QWidget* parent) {
    const std::string_view kind = spec.kind;
    // Kinds are compared as text; any kind not matched below falls through to a wrapping label.
    if (kind == "Frame") return new QGroupBox(parent);
    if (kind == kGaugeKind) {
        auto* gauge = new controls::QNSGauge(parent);
        gauge->setMin(kGaugeMin);
        gauge->setMax(kGaugeMax);
        return gauge;
    }
    if (kind == kBarKind) return new controls::BarraVista(parent);
    if (kind == "PictureBox") {
        auto* picture = new QLabel(parent);
        ui::qt::setKind(picture, "PictureBox");
        return picture;
    }
    // Messages wrap inside the label; what still does not fit ends in "…".
    auto* label = new ui::qt::FittedLabel(QString(), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ProgressForm::ProgressForm(ProgressWindowKind kind) {
    setObjectName(windowName(kind));
    setWindowFlag(Qt::Dialog);
    std::map<std::string, QWidget*> containers;
    for (const ProgressControlSpec& spec : progressLayout(kind)) {
        const auto found = containers.find(spec.container);
        // A container name not yet seen, including an empty one, puts the control straight on the
        // form.
        QWidget* parent = found == containers.end() ? this : found->second;
        QWidget* w = makeWidget(spec, parent);
        w->setObjectName(spec.name);
        // Recorded under its own name so later specs can nest in it; a repeated name sends later
        // specs to the newest widget.
        containers[spec.name] = w;
        ui::qt::QtControl control(w);
        control.setProperty("Left", Variant(static_cast<double>(spec.left)));
        control.setProperty("Top", Variant(static_cast<double>(spec.top)));
        control.setProperty("Width", Variant(static_cast<double>(spec.width)));
        control.setProperty("Height", Variant(static_cast<double>(spec.height)));
    }
    ui::qt::QtWindow view(this);
    const bool bar = kind == ProgressWindowKind::Bar;
    // Only the Bar kind takes the progress-bar size; every other kind gets the ProgShow size.
    view.setProperty("Width", Variant(bar ? kProgressBarWidthTwips : kProgShowWidthTwips));
    view.setProperty("Height", Variant(bar ? kProgressBarHeightTwips : kProgShowHeightTwips));
}

}  // namespace corwin::hours::qt
