#pragma once
// The loose value that crosses late-bound calls: Empty (also "omitted"), Null,
// Boolean, Integer (16-bit), Long (32-bit), Double, Currency, Date, String and
// Object. Conversions between kinds live in convert.h.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "runtime/currency.h"
#include "runtime/date.h"
#include "runtime/object.h"

namespace corwin {

// Numbers are those a client tests with VarType().
enum class VarType {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Object = 9,
    Boolean = 11,
    Variant = 12,  // only as a declared parameter type: any kind, unconverted
};

const char* typeName(VarType t);

struct NullValue {
    friend bool operator==(NullValue, NullValue) = default;
};

using ObjectRef = std::shared_ptr<Object>;

class Variant {
  public:
    Variant() = default;
    Variant(NullValue) : value_(NullValue{}) {}
    Variant(bool b) : value_(b) {}
    Variant(std::int16_t i) : value_(i) {}
    Variant(std::int32_t l) : value_(l) {}
    Variant(double d) : value_(d) {}
    Variant(Currency c) : value_(c) {}
    Variant(Date d) : value_(d) {}
    Variant(std::string s) : value_(std::move(s)) {}
    Variant(const char* s) : value_(std::string(s)) {}
    Variant(ObjectRef o) : value_(std::move(o)) {}

    static Variant null() { return Variant(NullValue{}); }

    VarType type() const;
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isNumeric() const;  // Boolean, Integer, Long, Double, Currency

    // Direct access to the held kind; the caller checked type() first.
    bool asBool() const { return std::get<bool>(value_); }
    std::int16_t asInteger() const { return std::get<std::int16_t>(value_); }
    std::int32_t asLong() const { return std::get<std::int32_t>(value_); }
    double asDouble() const { return std::get<double>(value_); }
    Currency asCurrency() const { return std::get<Currency>(value_); }
    Date asDate() const { return std::get<Date>(value_); }
    const std::string& asString() const { return std::get<std::string>(value_); }
    const ObjectRef& asObject() const { return std::get<ObjectRef>(value_); }

    friend bool operator==(const Variant&, const Variant&) = default;

  private:
    std::variant<std::monostate, NullValue, bool, std::int16_t, std::int32_t, double, Currency,
                 Date, std::string, ObjectRef>
        value_;
};

}  // namespace corwin
