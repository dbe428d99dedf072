// Creation by name and id through the registry, the differences of the older
// build, and late-bound calls.

#include "runtime/component.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/convert.h"
#include "runtime/profile.h"
#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin::com {
namespace {

using test_support::errorOf;

Variant call(Dispatch& obj, std::string_view name, std::vector<Variant> args = {}) {
    return obj.invoke(name, args);
}

TEST(Creation, ByNameAndByClassId) {
    for (const char* name :
         {"QNS.Nilva", "QuendaSys.Nilva", "{4358CD3E-B6DA-44DC-8EA1-0711E1370B5C}",
          "{57a4acd9-4758-4829-a4a8-91f5309da956}", "QNS.APIs", "QuendaSys.APIs"}) {
        auto obj = createObject(name);
        ASSERT_NE(obj, nullptr) << name;
    }
}

TEST(Creation, UnknownClassOrMissingLibraryGives429) {
    EXPECT_EQ(errorOf([] { createObject("QNS.Nothing"); }), err::CantCreateObject);
    EXPECT_EQ(errorOf([] { createObject("{00000000-0000-0000-0000-000000000000}"); }),
              err::CantCreateObject);

    const auto registry =
        std::filesystem::temp_directory_path() / ("reg_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(registry)
        << "[Gone.Class]\nCLSID={11111111-2222-3333-4444-555555555555}\n"
           "[{11111111-2222-3333-4444-555555555555}]\nLibrary=/nonexistent/libGone.so\n";
    ::setenv("CORWIN_REGISTRY", registry.c_str(), 1);
    EXPECT_EQ(errorOf([] { createObject("Gone.Class"); }), err::CantCreateObject);
    ::unsetenv("CORWIN_REGISTRY");
    std::filesystem::remove(registry);
}

TEST(Creation, EachBuildCountsItsOwnInstances) {
    auto a = createObject("QuendaSys.Nilva");
    auto b = createObject("QuendaSys.Nilva");
    EXPECT_EQ(CLng(b->get("DebugID")) - CLng(a->get("DebugID")), 1);
}

TEST(LateBound, FieldsAndByReferenceArguments) {
    auto n = createObject("QNS.Nilva");
    n->put("Name", Variant("abc"));
    call(*n, "reversename");
    EXPECT_EQ(CStr(n->get("Name")), "cba");
    n->put("Es_Supervisor", Variant("True"));
    EXPECT_EQ(n->get("Es_Supervisor"), Variant(true));

    std::vector<Variant> args{Variant("S"), Variant("K"), Variant()};
    n->invoke("ReadINIStr", args);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_TRUE(CStr(args[2]).ends_with("/QNS.INI"));

    std::vector<Variant> num{Variant("4")};
    EXPECT_EQ(n->invoke("EsNumeroPar", num), Variant(true));
    EXPECT_EQ(num[0], Variant("4"));  // not changed, so not written back
}

TEST(LateBound, ArgumentErrors) {
    auto n = createObject("QNS.Nilva");
    EXPECT_EQ(errorOf([&] { call(*n, "NoSuchMember"); }), err::ObjectDoesntSupportMember);
    EXPECT_EQ(errorOf([&] { call(*n, "StrZero", {Variant("1")}); }), 449);
    EXPECT_EQ(errorOf([&] {
                  call(*n, "StrZero", {Variant("1"), Variant("2"), Variant("0"), Variant("x")});
              }),
              err::WrongNumberOfArguments);
    EXPECT_EQ(errorOf([&] {
                  call(*n, "StrZero", {Variant("1"), Variant("abc")});
              }),
              err::TypeMismatch);
    EXPECT_EQ(errorOf([&] {
                  call(*n, "StrZero", {Variant("1"), Variant("40000")});
              }),
              err::Overflow);
}

TEST(OlderBuild, LacksMembersAndTakesTheFillUntrimmed) {
    auto older = createObject("QuendaSys.Nilva");
    auto current = createObject("QNS.Nilva");
    for (const char* m : {"WriteINI", "ReadINIInt", "ReadINIStr"}) {
        EXPECT_EQ(errorOf([&] {
                      call(*older, m, {Variant("a"), Variant("b")});
                  }),
                  err::ObjectDoesntSupportMember)
            << m;
        EXPECT_NE(current->memberTable().find(m, MemberKind::Method), nullptr) << m;
    }
    EXPECT_EQ(CStr(call(*older, "StrZero", {Variant("7"), Variant("3"), Variant(" #")})), "  7");
    EXPECT_EQ(CStr(call(*current, "StrZero", {Variant("7"), Variant("3"), Variant(" #")})), "##7");
}

TEST(MemberTables, FieldsComeFirstThenDebugId) {
    auto n = createObject("QNS.Nilva");
    const auto& members = n->memberTable().members();
    std::vector<std::string> names;
    for (const auto& m : members)
        if (names.empty() || names.back() != m.name) names.push_back(m.name);
    const std::vector<std::string> head{
        "Control", "Ap",      "Si_Password", "Es_Supervisor", "gsUserCode", "gsUserRights",
        "Version", "Systema", "Name",        "DebugID",       "ReverseName"};
    ASSERT_GE(names.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + head.size()), head);
}

TEST(Server, CanUnloadOnlyWhenNoObjectLives) {
    auto n = createObject("QuendaSys.Nilva");
    const std::string library = profile::readString(
        registryPath(), "{57A4ACD9-4758-4829-A4A8-91F5309DA956}", "Library", "", 4096);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), kFalse);
    n.reset();
    EXPECT_EQ(canUnload(), kOk);
    ::dlclose(handle);
}

}  // namespace
}  // namespace corwin::com
