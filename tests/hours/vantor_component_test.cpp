// The class as clients bind to it: creation with and without the utility
// library, the shared thread state, the member table and late-bound calls.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hours/core/thread_state.h"
#include "hours/vantor_dll.h"
#include "runtime/component.h"
#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/profile.h"
#include "runtime/text.h"
#include "tests/support/other_users_links.h"
#include "tests/support/registry_copy.h"
#include "tests/support/test_support.h"

namespace corwin::hours {
namespace {

using test_support::errorOf;
using test_support::TempFolder;

TEST(Creation, ByNameAndClassIdThroughTheRegistry) {
    for (const char* name : {"Vantor_DLL.VantorDLL", "{9E4D4C0F-BB8A-421B-B78C-FF88CEEAF015}",
                             "{9e4d4c0f-bb8a-421b-b78c-ff88ceeaf015}"}) {
        EXPECT_NE(com::createObject(name), nullptr) << name;
    }
}

TEST(Creation, MakesTheThreadsUtilityInstanceAndSharesIt) {
    VantorDLL first;
    const auto utility = utilityInstance();
    ASSERT_NE(utility, nullptr);
    // It is QuendaSys's Nilva, the older build without the configuration members.
    std::vector<Variant> none;
    EXPECT_EQ(errorOf([&] { utility->invoke("ReadINIStr", none); }),
              err::ObjectDoesntSupportMember);

    VantorDLL second;
    EXPECT_NE(utilityInstance(), utility) << "a new instance replaces the utility instance";
    first.Class_Initialize();
    EXPECT_NE(utilityInstance(), nullptr);
}

TEST(Creation, SucceedsWithoutQuendaSysAndOnlyItsUsersFail) {
    TempFolder folder("hours_noqs");
    setInstallRoot(folder.path());
    {
        const test_support::RegistryWithout registry(folder.path(), {"QuendaSys", kUtilityClassId});
        VantorDLL dll;
        EXPECT_EQ(utilityInstance(), nullptr);
        EXPECT_EQ(errorOf([] { requireUtilityInstance(); }), 91);

        // The log stays silent: the banner goes down, the lines that need the
        // date text are lost, and nothing is reported.
        Variant none;
        EXPECT_EQ(errorOf([&] { dll.Log(1, "", none, none, none, none); }), 0);
        EXPECT_EQ(errorOf([&] { dll.Log(3, "", none, none, none, none); }), 0);
        EXPECT_FALSE(dll.activityLog().isOpen());
        EXPECT_EQ(errorOf([&] { dll.ArchStay(folder.path().string() + "/", "X", "1"); }), 91);
        // Hour arithmetic does not need it.
        EXPECT_EQ(dll.SumaHoras(Variant("01:00:00"), Variant("02:00:00")), "03:00:00");
    }
    renewUtilityInstance();
    EXPECT_NE(utilityInstance(), nullptr);
    setInstallRoot({});
}

TEST(MemberTable, InInterfaceOrder) {
    VantorDLL dll;
    std::vector<std::string> names;
    for (const auto& m : dll.memberTable().members()) names.push_back(m.name);
    const std::vector<std::string> expected{
        "Class_Initialize", "Hrs2Seg",     "Seg2Hrs",      "Fillhours",   "SumaHoras",
        "RestaHoras",       "MasDeUnDia",  "Delay",        "ProgressBar", "STIProgressBar",
        "ProgressShow",     "FechaTxtBox", "HrsNumericas", "FechaValida", "WrINI",
        "RdINIInt",         "RdINIStr",    "sSplash",      "ArchStay",    "Log"};
    EXPECT_EQ(names, expected);
}

TEST(LateBound, HoursWithUpToSixValuesAndByReferenceWriteBack) {
    auto dll = com::createObject("Vantor_DLL.VantorDLL");
    std::vector<Variant> three{Variant("08:30"), Variant("01:45"), Variant("00:15")};
    // Hour texts are read at fixed positions: "08:30" is 8 h, 30 min and 30 s.
    EXPECT_EQ(dll->invoke("SumaHoras", three), Variant("10:31:30"));
    EXPECT_EQ(three[0], Variant("08:30")) << "values are not changed";

    std::vector<Variant> six{Variant("01:00:00"), Variant("01:00:00"), Variant(""),
                             Variant(),           Variant("00:30:00"), Variant("00:00:30")};
    EXPECT_EQ(dll->invoke("SumaHoras", six), Variant("02:30:30"));

    std::vector<Variant> shortHour{Variant("830")};
    EXPECT_EQ(dll->invoke("Fillhours", shortHour), Variant("08:30"));

    // The default file's path comes back in the caller's empty variable.
    std::vector<Variant> read{Variant("S"), Variant("K"), Variant("")};
    dll->invoke("RdINIStr", read);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(CStr(read[2]).ends_with("/Vantor_DLL.INI")) << CStr(read[2]);
    std::vector<Variant> readTxt{Variant("S"), Variant("K"), Variant(""), Variant(),
                                 Variant("TXT")};
    dll->invoke("RdINIInt", readTxt);
    EXPECT_TRUE(CStr(readTxt[2]).ends_with("/Vantor_DLL.TXT"));
}

TEST(LateBound, ConfigurationRoundTripInANamedFile) {
    TempFolder folder("hours_ini");
    const std::string file = (folder.path() / "prueba.ini").string();
    auto dll = com::createObject("Vantor_DLL.VantorDLL");
    std::vector<Variant> write{Variant("Datos"), Variant("Nombre"), Variant("  abc  "),
                               Variant(file)};
    dll->invoke("WrINI", write);
    std::vector<Variant> read{Variant("datos"), Variant("NOMBRE"), Variant(file)};
    EXPECT_EQ(dll->invoke("RdINIStr", read), Variant("abc"));
    std::vector<Variant> readInt{Variant("Datos"), Variant("Falta"), Variant(file),
                                 Variant(std::int32_t{7})};
    EXPECT_EQ(dll->invoke("RdINIInt", readInt), Variant(7.0));
}

// As the superuser, WrINI of C:\CorWin\CorSetUp.Ini below an install root
// that nobody owns, or that is a sticky folder, where CorSetUp.Ini is
// nobody's link to a root-only file or to nothing in a root-only folder:
// neither changes nor appears.
TEST(LateBound, WrIniNeverGoesThroughAnotherUsersLink) {
    using test_support::OtherUsersFolders;
    if (const auto why = OtherUsersFolders::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    const OtherUsersFolders folders;
    const std::filesystem::path missing = folders.secret() / "nuevo.ini";
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links = {
        {folders.secretFile(), folders.own() / "CorSetUp.Ini"},
        {missing, folders.shared() / "CorSetUp.Ini"},
    };
    if (const auto why = folders.linksAsNobody(links); !why.empty()) GTEST_SKIP() << why;
    auto dll = com::createObject("Vantor_DLL.VantorDLL");
    for (const auto& [target, link] : links) {
        setInstallRoot(link.parent_path());
        std::vector<Variant> write{Variant("S"), Variant("K"), Variant("V"),
                                   Variant("C:\\CorWin\\CorSetUp.Ini")};
        EXPECT_EQ(errorOf([&] { dll->invoke("WrINI", write); }), 0);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    setInstallRoot({});
    EXPECT_EQ(test_support::bytesOf(folders.secretFile()), OtherUsersFolders::kSecretText);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(LateBound, ArgumentConversionsOfTheProgressMembers) {
    auto dll = com::createObject("Vantor_DLL.VantorDLL");
    // A 16-bit percentage that does not fit is an overflow before the call.
    std::vector<Variant> tooBig{Variant(std::int32_t{32768})};
    EXPECT_EQ(errorOf([&] { dll->invoke("STIProgressBar", tooBig); }), err::Overflow);
    // A mode that is not a byte does not fit either.
    std::vector<Variant> badMode{Variant(std::int32_t{256}), Variant("M")};
    EXPECT_EQ(errorOf([&] { dll->invoke("Log", badMode); }), err::Overflow);
    // The splash texts go through as they are: a Null is the splash's own error.
    std::vector<Variant> splash{Variant(NullValue{}), Variant("b"), Variant("c"), Variant("d")};
    EXPECT_EQ(errorOf([&] { dll->invoke("sSplash", splash); }), err::InvalidUseOfNull);
}

}  // namespace
}  // namespace corwin::hours
