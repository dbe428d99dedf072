/*
 * Implements the out-of-line parts of Variant and Currency: type() maps the index of the held
 * alternative to its VarType number, and isNumeric() and typeName() build on VarType.
 */
#include "runtime/variant.h"

#include <cmath>

#include "runtime/vb_error.h"

namespace corwin {

Currency Currency::fromDouble(double value) {
    // 9.2233720368547758e18 is 2^63, so a scaled value at or above it, below -2^63, NaN or
    // infinite cannot become an int64 and raises Overflow.
    const double scaled = value * static_cast<double>(kScale);
    if (!std::isfinite(scaled) || scaled >= 9.2233720368547758e18 ||
        scaled < -9.2233720368547758e18)
        raise(err::Overflow);
    // nearbyint rounds in the current rounding mode; under the default mode a tie goes to the even
    // neighbour, so a scaled 2.5 becomes 2.
    return Currency{static_cast<std::int64_t>(std::nearbyint(scaled))};
}

const char* typeName(VarType t) {
    switch (t) {
        case VarType::Empty:
            return "Empty";
        case VarType::Null:
            return "Null";
        case VarType::Integer:
            return "Integer";
        case VarType::Long:
            return "Long";
        case VarType::Double:
            return "Double";
        case VarType::Currency:
            return "Currency";
        case VarType::Date:
            return "Date";
        case VarType::String:
            return "String";
        case VarType::Object:
            return "Object";
        case VarType::Boolean:
            return "Boolean";
        case VarType::Variant:
            return "Variant";
    }
    return "?";
}

VarType Variant::type() const {
    // The cases follow the order of value_'s alternatives, not the VarType numbers: bool is index
    // 2, yet Boolean is 11. ObjectRef at index 9 falls to default, so reordering value_ breaks
    // this mapping.
    switch (value_.index()) {
        case 0:
            return VarType::Empty;
        case 1:
            return VarType::Null;
        case 2:
            return VarType::Boolean;
        case 3:
            return VarType::Integer;
        case 4:
            return VarType::Long;
        case 5:
            return VarType::Double;
        case 6:
            return VarType::Currency;
        case 7:
            return VarType::Date;
        case 8:
            return VarType::String;
        default:
            return VarType::Object;
    }
}

bool Variant::isNumeric() const {
    switch (type()) {
        case VarType::Boolean:
        case VarType::Integer:
        case VarType::Long:
        case VarType::Double:
        case VarType::Currency:
            return true;
        default:
            return false;
    }
}

}  // namespace corwin
