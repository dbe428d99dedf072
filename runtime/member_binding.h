#pragma once
// Member-table entries made from a C++ member function or field: the declared
// parameter and result types and the conversions of the arguments all follow
// from the signature, so a table entry and its function cannot disagree about
// a type (a mismatch does not compile).
//
//   bindMethod<&Clock::Add>("Add", arg("Hours"), optRef("Text", "")),
//
// One description per C++ parameter gives the name clients see, whether it
// is declared by reference and, for an optional one, its default. How an
// argument reaches the function follows its C++ type:
//   bool, std::int16_t, std::int32_t, double, Currency, Date, text
//   (std::string, std::string_view, const std::string&), ObjectRef: the value
//   of the converted argument; an omitted optional without a default arrives
//   as the type's empty value (false, 0, empty text, no object);
//   std::uint8_t: declared Integer, outside 0..255 raises 6 (overflow);
//   const Variant& or Variant&: the argument as it came, converted to the
//   stated type if one is stated (arg<VarType::Date>("From")); changes made
//   through Variant& go back to a by-reference argument;
//   a reference to a class derived from Object (ui::Window&): declared Object,
//   raises 13 (type mismatch) for no object or another class;
//   a non-const reference to any of the value types (std::string&,
//   std::int16_t&): the function works on a copy whose value then goes back
//   into the argument, so a by-reference argument reaches the caller.
// A const reference to a value type is passed like the value.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/component.h"
#include "runtime/currency.h"
#include "runtime/date.h"
#include "runtime/object.h"
#include "runtime/variant.h"
#include "runtime/vb_error.h"

namespace corwin::com {

// How one parameter is described. `Stated` is VarType::Empty when the type
// comes from the signature; a stated type must be the signature's own or the
// parameter must be a Variant.
template <VarType Stated = VarType::Empty>
struct ArgSpec {
    const char* name;
    bool byRef = false;
    bool optional = false;
    Variant defaultValue;
};

template <VarType Stated = VarType::Empty>
ArgSpec<Stated> arg(const char* name) {
    return {name, false, false, {}};
}
template <VarType Stated = VarType::Empty>
ArgSpec<Stated> refArg(const char* name) {
    return {name, true, false, {}};
}
template <VarType Stated = VarType::Empty>
ArgSpec<Stated> optArg(const char* name, Variant defaultValue = {}) {
    return {name, false, true, std::move(defaultValue)};
}
template <VarType Stated = VarType::Empty>
ArgSpec<Stated> optRefArg(const char* name, Variant defaultValue = {}) {
    return {name, true, true, std::move(defaultValue)};
}

namespace binding {

template <class T>
inline constexpr bool kIsObjectClass =
    std::is_class_v<T>&& std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>;

template <class T>
inline constexpr bool kAlwaysFalse = false;

// The declared type of a value of C++ type T (cv and references removed).
template <class T>
constexpr VarType declaredType() {
    if constexpr (std::is_same_v<T, bool>) {
        return VarType::Boolean;
    } else if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint8_t>) {
        return VarType::Integer;
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return VarType::Long;
    } else if constexpr (std::is_same_v<T, double>) {
        return VarType::Double;
    } else if constexpr (std::is_same_v<T, Currency>) {
        return VarType::Currency;
    } else if constexpr (std::is_same_v<T, Date>) {
        return VarType::Date;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        return VarType::String;
    } else if constexpr (std::is_same_v<T, ObjectRef> || kIsObjectClass<T>) {
        return VarType::Object;
    } else if constexpr (std::is_same_v<T, Variant>) {
        return VarType::Variant;
    } else if constexpr (std::is_void_v<T>) {
        return VarType::Empty;
    } else {
        static_assert(kAlwaysFalse<T>, "no late-bound type for this C++ type");
        return VarType::Empty;
    }
}

template <class P, VarType Stated>
constexpr VarType parameterType() {
    using T = std::remove_cvref_t<P>;
    constexpr VarType own = declaredType<T>();
    static_assert(Stated == VarType::Empty || Stated == own || own == VarType::Variant,
                  "the stated type differs from the C++ parameter's type");
    return Stated == VarType::Empty ? own : Stated;
}

// The converted argument as a value of type T; an Empty argument (an omitted
// optional without a default) gives T's empty value.
template <class T>
T valueOf(const Variant& a) {
    if (a.isEmpty()) return T{};
    if constexpr (std::is_same_v<T, bool>) {
        return a.asBool();
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
        return a.asInteger();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        const std::int16_t n = a.asInteger();
        if (n < 0 || n > 255) raise(err::Overflow);
        return static_cast<std::uint8_t>(n);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return a.asLong();
    } else if constexpr (std::is_same_v<T, double>) {
        return a.asDouble();
    } else if constexpr (std::is_same_v<T, Currency>) {
        return a.asCurrency();
    } else if constexpr (std::is_same_v<T, Date>) {
        return a.asDate();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return a.asString();
    } else if constexpr (std::is_same_v<T, ObjectRef>) {
        return a.asObject();
    } else {
        static_assert(kAlwaysFalse<T>, "no conversion for this C++ type");
    }
}

// Holds one argument on its way into the call and, for a by-reference one,
// back out of it.
template <class P>
class Argument {
    using T = std::remove_cvref_t<P>;
    static constexpr bool kWritesBack = std::is_lvalue_reference_v<P> &&
                                        !std::is_const_v<std::remove_reference_t<P>> &&
                                        !kIsObjectClass<T> && !std::is_same_v<T, Variant>;

  public:
    explicit Argument(Variant& a) : argument_(a) {
        if constexpr (kIsObjectClass<T>) {
            object_ = std::dynamic_pointer_cast<T>(a.type() == VarType::Object ? a.asObject()
                                                                               : ObjectRef{});
            if (!object_) raise(err::TypeMismatch);
        } else if constexpr (!std::is_same_v<T, Variant> && !std::is_same_v<T, std::string_view>) {
            value_ = valueOf<T>(a);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            if (!a.isEmpty()) value_ = a.asString();
        }
    }

    decltype(auto) get() {
        if constexpr (kIsObjectClass<T>) {
            return static_cast<T&>(*object_);
        } else if constexpr (std::is_same_v<T, Variant>) {
            return static_cast<Variant&>(argument_);
        } else if constexpr (kWritesBack) {
            return static_cast<T&>(value_);
        } else {
            return static_cast<const Stored&>(value_);
        }
    }

    // Puts a by-reference argument's new value back into the argument list.
    void writeBack() {
        if constexpr (kWritesBack) argument_ = Variant(std::move(value_));
    }

  private:
    // Views keep the text they view here.
    using Stored = std::conditional_t<std::is_same_v<T, std::string_view>, std::string, T>;
    struct Nothing {};
    using Held =
        std::conditional_t<kIsObjectClass<T> || std::is_same_v<T, Variant>, Nothing, Stored>;

    Variant& argument_;
    Held value_{};
    std::shared_ptr<T> object_;
};

template <class T>
Variant resultOf(T&& value) {
    return Variant(std::forward<T>(value));
}

template <class F>
struct Signature;
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> {
    using Class = C;
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};

template <class F>
struct FieldOf;
template <class C, class T>
struct FieldOf<T C::*> {
    using Class = C;
    using Type = std::remove_cvref_t<T>;
};

template <auto Fn, class Class, class... A, std::size_t... I>
Variant callWith(Dispatch& d, std::vector<Variant>& args, std::tuple<A...>*,
                 std::index_sequence<I...>) {
    std::tuple<Argument<A>...> held{Argument<A>(args[I])...};
    using R = typename Signature<decltype(Fn)>::Result;
    Variant result;
    if constexpr (std::is_void_v<R>) {
        (static_cast<Class&>(d).*Fn)(std::get<I>(held).get()...);
    } else {
        result = resultOf((static_cast<Class&>(d).*Fn)(std::get<I>(held).get()...));
    }
    (std::get<I>(held).writeBack(), ...);
    return result;
}

template <class... A, VarType... S>
std::vector<Param> paramsOf(std::tuple<A...>*, ArgSpec<S>&&... specs) {
    return {Param{specs.name, parameterType<A, S>(), specs.optional, std::move(specs.defaultValue),
                  specs.byRef}...};
}

}  // namespace binding

// A method entry for the member function Fn, one description per parameter.
template <auto Fn, VarType... Stated>
Member bindMethod(const char* name, ArgSpec<Stated>... specs) {
    using Sig = binding::Signature<decltype(Fn)>;
    using Params = typename Sig::Params;
    constexpr std::size_t arity = std::tuple_size_v<Params>;
    static_assert(sizeof...(Stated) == arity, "one description for every C++ parameter");
    constexpr VarType result = binding::declaredType<std::remove_cvref_t<typename Sig::Result>>();
    return Member{name, MemberKind::Method,
                  binding::paramsOf(static_cast<Params*>(nullptr), std::move(specs)...), result,
                  [](Dispatch& d, std::vector<Variant>& args) {
                      return binding::callWith<Fn, typename Sig::Class>(
                          d, args, static_cast<Params*>(nullptr),
                          std::make_index_sequence<arity>{});
                  }};
}

// A read-only property served by a member function without parameters.
template <auto Fn>
Member bindGetter(const char* name) {
    Member m = bindMethod<Fn>(name);
    m.kind = MemberKind::PropertyGet;
    return m;
}

// The get and put entries of a property kept in the data member Field.
template <auto Field>
void bindField(std::vector<Member>& table, const char* name) {
    using Class = typename binding::FieldOf<decltype(Field)>::Class;
    using T = typename binding::FieldOf<decltype(Field)>::Type;
    constexpr VarType type = binding::declaredType<T>();
    table.push_back(
        Member{name, MemberKind::PropertyGet, {}, type, [](Dispatch& d, std::vector<Variant>&) {
                   return Variant(static_cast<Class&>(d).*Field);
               }});
    table.push_back(Member{name,
                           MemberKind::PropertyPut,
                           {Param{"value", type, false, {}, false}},
                           VarType::Empty,
                           [](Dispatch& d, std::vector<Variant>& args) {
                               static_cast<Class&>(d).*Field = binding::valueOf<T>(args[0]);
                               return Variant();
                           }});
}

}  // namespace corwin::com
