#pragma once
// A stand-in for the utility instance: its Efx records each call and ends
// the way the real one does, with the window shrunk to its Min.

#include <memory>
#include <vector>

#include "runtime/component.h"
#include "runtime/convert.h"
#include "ui/window.h"

namespace corwin::hours::testing {

class FakeUtility : public com::Dispatch {
  public:
    struct EfxCall {
        std::int16_t min = 0;
        std::int16_t max = 0;
        bool modo = true;
        ui::WindowRef window;
        bool visible = false;  // the window's state when the effect began
    };

    FakeUtility() {
        table_.add(
            com::Member{"Efx",
                        com::MemberKind::Method,
                        {{"Min", VarType::Integer, false, {}, true},
                         {"Max", VarType::Integer, false, {}, true},
                         {"Modo", VarType::Boolean, false, {}, false},
                         {"xForma", VarType::Object, false, {}, false}},
                        VarType::Empty,
                        [](com::Dispatch& self, std::vector<Variant>& a) {
                            auto window = std::dynamic_pointer_cast<ui::Window>(a[3].asObject());
                            EfxCall call{a[0].asInteger(), a[1].asInteger(), a[2].asBool(), window,
                                         window && CBool(window->property("Visible"))};
                            if (window) window->setProperty("Height", a[0]);
                            static_cast<FakeUtility&>(self).calls.push_back(std::move(call));
                            return Variant();
                        }});
    }

    const com::MemberTable& memberTable() const override { return table_; }

    std::vector<EfxCall> calls;

  private:
    com::MemberTable table_;
};

}  // namespace corwin::hours::testing
