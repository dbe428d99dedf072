/*
 * Implements the headless gauge and bar controls, routing Min, Max and Value to a gauge or bar
 * model and every other property to an embedded plain headless control. isRangeProperty picks the
 * route in hasProperty, property and setProperty. Overloads of read and write pick the model type,
 * converting to float for the gauge and through CLng for the bar. makeGauge and makeBar then give
 * new controls their default size.
 */
#include "hours/core/progress_model_controls.h"

#include "runtime/convert.h"
#include "runtime/text.h"

namespace corwin::hours {

namespace {

// Names match without regard to case, so "min" or "VALUE" also reach the model.
bool isRangeProperty(std::string_view property) {
    return equalsNoCase(property, "Min") || equalsNoCase(property, "Max") ||
           equalsNoCase(property, "Value");
}

// The gauge's properties are single precision, the bar's 32-bit integers,
// converted as an assignment to them would be.
Variant read(const controls::GaugeModel& m, std::string_view property) {
    if (equalsNoCase(property, "Min")) return Variant(static_cast<double>(m.Min()));
    if (equalsNoCase(property, "Max")) return Variant(static_cast<double>(m.Max()));
    return Variant(static_cast<double>(m.Value()));
}

// Sets Min, Max or (any other name) Value of a gauge or bar model.
template <class Model, class Number>
void writeProperty(Model& m, std::string_view property, Number v) {
    if (equalsNoCase(property, "Min"))
        m.setMin(v);
    else if (equalsNoCase(property, "Max"))
        m.setMax(v);
    else
        m.setValue(v);
}

void write(controls::GaugeModel& m, std::string_view property, const Variant& value) {
    // Any Variant that CDbl accepts can be written; whether the value is limited is up to the
    // model's setter, not this code.
    writeProperty(m, property, static_cast<float>(CDbl(value)));
}

Variant read(const controls::BarModel& m, std::string_view property) {
    if (equalsNoCase(property, "Min")) return Variant(m.Min());
    if (equalsNoCase(property, "Max")) return Variant(m.Max());
    return Variant(m.Value());
}

void write(controls::BarModel& m, std::string_view property, const Variant& value) {
    writeProperty(m, property, CLng(value));
}

}  // namespace

template <class Model>
ModelControl<Model>::ModelControl(std::string name, std::string kind)
    : plain_(std::move(name), std::move(kind)) {}

template <class Model>
bool ModelControl<Model>::hasProperty(std::string_view property) const {
    return isRangeProperty(property) || plain_.hasProperty(property);
}

template <class Model>
Variant ModelControl<Model>::property(std::string_view property) const {
    if (isRangeProperty(property)) return read(model_, property);
    return plain_.property(property);
}

template <class Model>
void ModelControl<Model>::setProperty(std::string_view property, const Variant& value) {
    // The early return keeps range properties out of the plain control, so reads and writes of
    // them always go to the model.
    if (isRangeProperty(property)) {
        write(model_, property, value);
        return;
    }
    plain_.setProperty(property, value);
}

// Explicit instantiations: the member templates are defined only in this file, so these two lines
// let other files use GaugeControl and BarControl.
template class ModelControl<controls::GaugeModel>;
template class ModelControl<controls::BarModel>;

std::shared_ptr<GaugeControl> makeGauge(std::string name) {
    auto gauge = std::make_shared<GaugeControl>(std::move(name), kGaugeKind);
    gauge->setProperty("Width", Variant(controls::GaugeModel::kSize));
    gauge->setProperty("Height", Variant(controls::GaugeModel::kSize));
    return gauge;
}

std::shared_ptr<BarControl> makeBar(std::string name) {
    auto bar = std::make_shared<BarControl>(std::move(name), kBarKind);
    bar->setProperty("Height", Variant(controls::BarModel::kHeight));
    return bar;
}

}  // namespace corwin::hours
