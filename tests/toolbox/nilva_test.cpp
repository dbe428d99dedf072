/*
 * Tests Nilva's state when new, its per-thread debug counter, name reversal, and its INI reading
 * and writing. The NilvaConfig fixture gives each test a temporary folder named by process id and
 * test name, and deletes it afterwards. Tests that pass an empty file name let Nilva fill in its
 * default file beside the library that holds it. The last test depends on folders and links made
 * by test_support and skips itself when they can't be made.
 */
#include "toolbox/nilva.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/file_system.h"
#include "runtime/vb_error.h"
#include "tests/support/other_users_links.h"

namespace corwin::qns {
namespace {

TEST(NilvaState, FreshInstanceIsEmpty) {
    Nilva n;
    EXPECT_EQ(n.Control, nullptr);
    EXPECT_EQ(n.Ap, nullptr);
    EXPECT_FALSE(n.Si_Password);
    EXPECT_FALSE(n.Es_Supervisor);
    for (const std::string* s : {&n.gsUserCode, &n.gsUserRights, &n.Version, &n.Systema, &n.Name})
        EXPECT_EQ(*s, "");
}

// a and b get 1 and 2, the inner thread's c starts again at 1, and d continues the outer thread's
// count with 3.
TEST(NilvaState, DebugIdCountsPerThread) {
    // A fresh thread starts its own count at 1.
    std::vector<std::int32_t> ids;
    std::thread([&] {
        Nilva a;
        Nilva b;
        ids = {a.DebugID(), b.DebugID()};
        std::thread([&] {
            Nilva c;
            ids.push_back(c.DebugID());
        }).join();
        Nilva d;
        ids.push_back(d.DebugID());
    }).join();
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 1, 3}));
}

// Reversal goes by character, not by byte, so the multi-byte ñ stays whole and a second reversal
// gives back the original.
TEST(NilvaState, ReverseNameTwiceRestoresIt) {
    Nilva n;
    n.Name = "Peña Nieto";
    n.ReverseName();
    EXPECT_EQ(n.Name, "oteiN añeP");
    n.ReverseName();
    EXPECT_EQ(n.Name, "Peña Nieto");
}

class NilvaConfig : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("nilva_cfg_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// An empty file argument is replaced by QNS.INI in the folder of the library that contains Nilva's
// type information. ReadINIInt's last argument, CFG here, gives QNS.CFG instead.
TEST_F(NilvaConfig, EmptyFileArgumentReceivesTheDefaultPath) {
    Nilva n;
    std::string file;
    n.ReadINIStr("Any", "Key", file);
    const auto library = modulePathOf(reinterpret_cast<const void*>(&typeid(Nilva)));
    EXPECT_EQ(file, library.parent_path().string() + "/QNS.INI");

    std::string other;
    n.ReadINIInt("Any", "Key", other, 0, "CFG");
    EXPECT_EQ(other, library.parent_path().string() + "/QNS.CFG");
}

// The key is matched without regard to case, and the stored value comes back trimmed. The section
// carries the process id because the default file is shared, and the file is removed afterwards.
TEST_F(NilvaConfig, WriteThenReadWithTheDefaultFile) {
    Nilva n;
    const std::string section = "Test." + std::to_string(::getpid());
    std::string file;
    n.WriteINI(section, "Clave", "  abc  ", file);
    std::string again;
    EXPECT_EQ(n.ReadINIStr(section, "clave", again), "abc");
    EXPECT_EQ(again, file);
    std::filesystem::remove(file);
}

TEST_F(NilvaConfig, ReadsAsTheClientsExpect) {
    const std::string file = (dir_ / "App.ini").string();
    // Lines end in CRLF, and Largo's 300 characters come back cut to 254.
    std::ofstream(file) << "[Datos]\r\nTexto=  abc  \r\nNumero=12abc\r\nLetras=abc\r\nLargo="
                        << std::string(300, 'x') << "\r\n";
    Nilva n;
    std::string f = file;
    EXPECT_EQ(n.ReadINIStr("Datos", "Texto", f), "abc");
    EXPECT_EQ(n.ReadINIStr("Datos", "Largo", f), std::string(254, 'x'));
    EXPECT_EQ(n.ReadINIStr("Datos", "Falta", f), "");
    // The default is used only when the key is missing, and it is trimmed too.
    EXPECT_EQ(n.ReadINIStr("Datos", "Falta", f, " def "), "def");
    // Integers take the leading digits, so 12abc reads 12. A present value with no digits gives 0,
    // not the default.
    EXPECT_EQ(n.ReadINIInt("Datos", "Numero", f), 12);
    EXPECT_EQ(n.ReadINIInt("Datos", "Letras", f, 7), 0);
    EXPECT_EQ(n.ReadINIInt("Datos", "Falta", f), 0);
    EXPECT_EQ(n.ReadINIInt("Datos", "Falta", f, 7), 7);
    // A missing section or a missing file gives the default.
    EXPECT_EQ(n.ReadINIInt("Nada", "Numero", f, 9), 9);
    std::string missing = (dir_ / "none.ini").string();
    EXPECT_EQ(n.ReadINIInt("Datos", "Numero", missing, 5), 5);
    EXPECT_EQ(f, file);  // a named file is left as it was
}

TEST_F(NilvaConfig, WindowsPathsAreTranslatedBelowTheInstallRoot) {
    // A Windows path on drive C in the CorWin folder maps to the install root itself, so Conf.ini
    // lands directly in dir_. The caller's string is left as it was, and the root is reset to the
    // default afterwards.
    setInstallRoot(dir_);
    Nilva n;
    std::string file = "C:\\CorWin\\Conf.ini";
    n.WriteINI("S", "K", "v", file);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Conf.ini"));
    EXPECT_EQ(file, "C:\\CorWin\\Conf.ini");
    setInstallRoot(kDefaultInstallRoot);
}

// As the superuser, WriteINI through a link nobody made, in nobody's folder
// or in a sticky one, leaves the root-only file it points to as it was and
// makes nothing where a dangling one points (silently, as WriteINI reports
// nothing); the caller's own link is written through.
TEST(NilvaConfigLinks, WriteIniNeverGoesThroughAnotherUsersLink) {
    using test_support::OtherUsersFolders;
    if (const auto why = OtherUsersFolders::cannotRun(); !why.empty()) GTEST_SKIP() << why;
    const OtherUsersFolders folders;
    const std::filesystem::path missing = folders.secret() / "nuevo.ini";
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links = {
        {folders.secretFile(), folders.own() / "user.ini"},
        {missing, folders.own() / "nada.ini"},
        {folders.secretFile(), folders.shared() / "user.ini"},
        {missing, folders.shared() / "nada.ini"},
    };
    if (const auto why = folders.linksAsNobody(links); !why.empty()) GTEST_SKIP() << why;
    Nilva n;
    // Each link must still be a symbolic link afterwards, not replaced by a regular file.
    for (const auto& [target, link] : links) {
        std::string file = link.string();
        n.WriteINI("S", "K", "V", file);
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << file;
    }
    EXPECT_EQ(test_support::bytesOf(folders.secretFile()), OtherUsersFolders::kSecretText);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A link the test process made itself in the shared folder is followed, and the value reads
    // back through it.
    std::string mine = (folders.shared() / "mio.ini").string();
    std::filesystem::create_symlink(folders.secretFile(), mine);
    n.WriteINI("S", "K", "V", mine);
    EXPECT_EQ(n.ReadINIStr("S", "K", mine), "V");
}

}  // namespace
}  // namespace corwin::qns
