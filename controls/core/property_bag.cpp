/*
 * Keeps saved properties as name and value pairs in first-written order, found by a front-to-back
 * search that ignores case. WriteProperty replaces a value in place, appends a new name, or erases
 * the name when the value equals its default.
 */
#include "controls/core/property_bag.h"

#include <algorithm>

#include "runtime/convert.h"
#include "runtime/text.h"

namespace corwin::controls {
namespace {

// Numbers of different kinds compare as doubles, so Long 0 equals Double 0.0; Booleans and all
// other values use Variant's own equality.
bool sameValue(const Variant& a, const Variant& b) {
    if (a.isNumeric() && b.isNumeric() && a.type() != VarType::Boolean &&
        b.type() != VarType::Boolean)
        return CDbl(a) == CDbl(b);
    return a == b;
}

}  // namespace

Variant PropertyBag::ReadProperty(std::string_view name, const Variant& fallback) const {
    for (const auto& [stored, value] : values_)
        if (equalsNoCase(stored, name)) return value;
    return fallback;
}

void PropertyBag::WriteProperty(std::string_view name, const Variant& value,
                                const Variant& fallback) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const auto& entry) { return equalsNoCase(entry.first, name); });
    if (sameValue(value, fallback)) {
        if (it != values_.end()) values_.erase(it);
        return;
    }
    if (it != values_.end())
        it->second = value;
    else
        values_.emplace_back(std::string(name), value);
}

bool PropertyBag::contains(std::string_view name) const {
    return std::any_of(values_.begin(), values_.end(),
                       [&](const auto& entry) { return equalsNoCase(entry.first, name); });
}

}  // namespace corwin::controls
