#pragma once
// The values a control keeps in its window's saved design. A control reads
// each property with the default it takes when nothing is stored, and writes
// it with the same default: a value equal to its default is not stored, so a
// design only holds what differs from a new control. Names are compared
// without regard to case, as the platform does.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/variant.h"

namespace corwin::controls {

class PropertyBag {
  public:
    // The stored value, or `fallback` when nothing is stored under `name`.
    Variant ReadProperty(std::string_view name, const Variant& fallback = {}) const;
    // Stores `value`, or forgets the name when `value` equals `fallback`
    // (numbers compare by value whatever their kind: 0 as Long equals 0.0).
    void WriteProperty(std::string_view name, const Variant& value, const Variant& fallback = {});

    bool contains(std::string_view name) const;
    bool empty() const { return values_.empty(); }
    // Stored names and values in the order they were first written.
    const std::vector<std::pair<std::string, Variant>>& values() const { return values_; }

  private:
    std::vector<std::pair<std::string, Variant>> values_;
};

}  // namespace corwin::controls
