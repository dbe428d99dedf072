/*
 * Tests how member functions and fields of a Dispatch class are bound into its member table by
 * name. Parameter and result types are read from the C++ signatures (or stated explicitly),
 * arguments are converted as the member is invoked, by-reference parameters send their new values
 * back into the argument vector, and arguments that cannot convert raise error numbers. Sample's
 * table is built in a fixed order, and the first test reads members by index: Join, Twice, Code,
 * Check and Kind at 0–4, Label's getter at 5, and an Owner member with an Object result at 7.
 */
#include "runtime/member_binding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace corwin::com {
namespace {

using test_support::errorOf;

// Square derives from Shape, so an argument can be an Object of the base type without being the
// Square that Check requires.
class Shape : public Object {};
class Square : public Shape {};

class Sample : public Dispatch {
  public:
    std::string label;
    ObjectRef owner;

    // Joins its three arguments after conversion into one string, so the result shows the value
    // each parameter received.
    std::string Join(std::string_view a, std::int16_t b, bool c) {
        return std::string(a) + "|" + std::to_string(b) + "|" + (c ? "T" : "F");
    }
    // n and text are non-const references, so their changes can travel back to the caller. The
    // result tells whether the const reference arrived empty.
    bool Twice(std::int16_t& n, std::string& text, const std::string& untouched) {
        n = static_cast<std::int16_t>(n * 2);
        text += text;
        return untouched.empty();
    }
    // Taking a byte means any Integer outside 0–255 cannot be passed.
    std::int32_t Code(std::uint8_t code) { return code; }
    void Check(Square&) {}
    // Reports the type of the Variant received. With the parameter declared Date, a string
    // argument arrives already converted.
    std::string Kind(const Variant& v) { return typeName(v.type()); }

    const MemberTable& memberTable() const override {
        // A function-local static is built once, by the immediately called lambda, and shared by
        // every Sample. The push_back order fixes the member indexes the tests rely on.
        static const MemberTable table([] {
            std::vector<Member> t;
            // "C" may be omitted, in which case the call receives true.
            t.push_back(bindMethod<&Sample::Join>("Join", arg("A"), arg("B"), optArg("C", true)));
            t.push_back(bindMethod<&Sample::Twice>("Twice", refArg("N"), optRefArg("Text"),
                                                   refArg("Untouched")));
            t.push_back(bindMethod<&Sample::Code>("Code", arg("Code")));
            t.push_back(bindMethod<&Sample::Check>("Check", arg("Shape")));
            t.push_back(bindMethod<&Sample::Kind>("Kind", arg<VarType::Date>("When")));
            bindField<&Sample::label>(t, "Label");
            bindField<&Sample::owner>(t, "Owner");
            return t;
        }());
        return table;
    }
};

TEST(MemberBinding, TypesComeFromTheSignature) {
    Sample s;
    const auto& members = s.memberTable().members();
    const Member& join = members[0];
    ASSERT_EQ(join.params.size(), 3u);
    EXPECT_EQ(join.params[0].type, VarType::String);
    EXPECT_EQ(join.params[1].type, VarType::Integer);
    EXPECT_EQ(join.params[2].type, VarType::Boolean);
    EXPECT_TRUE(join.params[2].optional);
    EXPECT_EQ(join.result, VarType::String);
    EXPECT_EQ(members[2].params[0].type, VarType::Integer);  // a byte is declared Integer
    EXPECT_EQ(members[3].params[0].type, VarType::Object);
    EXPECT_EQ(members[4].params[0].type, VarType::Date);  // stated for a Variant
    EXPECT_EQ(members[5].kind, MemberKind::PropertyGet);
    EXPECT_EQ(members[5].result, VarType::String);
    EXPECT_EQ(members[7].result, VarType::Object);

    std::vector<Variant> args{Variant("x"), Variant(std::int32_t{7})};
    // Only two arguments are passed, so C defaults to true, and the Int32 7 is narrowed to the
    // Integer that B declares.
    EXPECT_EQ(s.invoke("Join", args).asString(), "x|7|T");
}

TEST(MemberBinding, ByReferenceArgumentsGoBackAndOthersDoNot) {
    Sample s;
    std::vector<Variant> args{Variant(std::int16_t{21}), Variant("ab"), Variant("keep")};
    // 21 comes back doubled to 42 and "ab" to "abab", while the const string argument keeps its
    // "keep".
    EXPECT_FALSE(s.invoke("Twice", args).asBool());
    EXPECT_EQ(args[0], Variant(std::int16_t{42}));
    EXPECT_EQ(args[1], Variant("abab"));
    EXPECT_EQ(args[2], Variant("keep"));

    // An omitted optional text arrives empty, and what the call made of it comes back.
    std::vector<Variant> omitted{Variant(std::int16_t{1}), Variant(), Variant("")};
    EXPECT_TRUE(s.invoke("Twice", omitted).asBool());
    EXPECT_EQ(omitted[1], Variant(""));
}

TEST(MemberBinding, ArgumentsThatDoNotFitRaiseTheirErrors) {
    Sample s;
    std::vector<Variant> big{Variant(std::int16_t{256})};
    // 256 does not fit the byte parameter and raises Overflow. 255 fits, and the Int32 result
    // keeps its own type.
    EXPECT_EQ(errorOf([&] { s.invoke("Code", big); }), err::Overflow);
    std::vector<Variant> byte{Variant(std::int16_t{255})};
    EXPECT_EQ(s.invoke("Code", byte), Variant(std::int32_t{255}));

    std::vector<Variant> shape{Variant(ObjectRef(std::make_shared<Shape>()))};
    // A plain Shape cannot bind to Square&, so the call raises TypeMismatch instead of running
    // with the wrong type.
    EXPECT_EQ(errorOf([&] { s.invoke("Check", shape); }), err::TypeMismatch);
    std::vector<Variant> square{Variant(ObjectRef(std::make_shared<Square>()))};
    EXPECT_NO_THROW(s.invoke("Check", square));

    std::vector<Variant> when{Variant("1/2/2003")};
    EXPECT_EQ(s.invoke("Kind", when).asString(), typeName(VarType::Date));
}

TEST(MemberBinding, FieldsReadAndWriteThroughTheirProperties) {
    Sample s;
    // The field's type decides the conversion: an Int32 12 is stored in the string field as "12",
    // and reading it back gives the same text.
    s.put("Label", Variant(std::int32_t{12}));
    EXPECT_EQ(s.label, "12");
    EXPECT_EQ(s.get("Label"), Variant("12"));
    const auto square = std::make_shared<Square>();
    s.put("Owner", Variant(ObjectRef(square)));
    EXPECT_EQ(s.owner, square);
}

}  // namespace
}  // namespace corwin::com
