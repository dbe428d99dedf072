#pragma once
// The gauge and the bar of the headless progress windows: controls of the
// window model whose Min, Max and Value follow the same models as the Qt
// controls, so a bar clamps its value and a gauge does not, window or none.

#include <memory>
#include <string>

#include "controls/core/bar_model.h"
#include "controls/core/gauge_model.h"
#include "ui/headless.h"

namespace corwin::hours {

// A control whose Min, Max and Value live in a model; every other property
// (position, size, Visible ...) is an ordinary headless property.
template <class Model>
class ModelControl : public ui::Control {
  public:
    ModelControl(std::string name, std::string kind);

    std::string name() const override { return plain_.name(); }
    std::string kind() const override { return plain_.kind(); }
    bool hasProperty(std::string_view property) const override;
    Variant property(std::string_view property) const override;
    void setProperty(std::string_view property, const Variant& value) override;

    const Model& model() const { return model_; }

  private:
    ui::headless::HeadlessControl plain_;
    Model model_;
};

using GaugeControl = ModelControl<controls::GaugeModel>;
using BarControl = ModelControl<controls::BarModel>;

// Kinds as clients test them.
inline constexpr const char* kGaugeKind = "QNSGauge";
inline constexpr const char* kBarKind = "BarraVista";

std::shared_ptr<GaugeControl> makeGauge(std::string name);
// A bar placed new: Max 100, Min 0, Value 50.
std::shared_ptr<BarControl> makeBar(std::string name);

}  // namespace corwin::hours
