/*
 * Tests the runtime's file-system layer: choosing the install root, turning Windows-style paths
 * under the C:\CorWin prefix into host paths below that root, finding names whatever their case,
 * listing folders with wildcard patterns, making and removing folders with their error numbers,
 * deleting matching files, and finding the module that holds an address. The install root is
 * process-wide state, so the tests that use Windows paths pin it to a temporary folder with
 * RootGuard, and each guard clears it when it leaves scope. Without a guard, translatePath would
 * land under whatever root an earlier test or the environment left behind.
 */
#include "runtime/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "runtime/vb_error.h"
#include "tests/support/test_support.h"

namespace corwin {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

// Only the name matters to the callers: any existing file at the path is truncated and a one-byte
// regular file is left there.
void touch(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "x";
}

using test_support::errorOf;

// Sets the install root for one test and restores "not set" afterwards.
class RootGuard {
  public:
    // Passing an empty path to setInstallRoot means "no root set", as the first test shows. After
    // that, installRoot falls back to the environment variable and then to the built-in default.
    explicit RootGuard(const fs::path& root) { setInstallRoot(root); }
    ~RootGuard() { setInstallRoot({}); }
};

// The precedence is checked in order. With no variable and no set root, the default comes back. A
// set variable beats the default. A set root beats the variable. Once the guard clears the root,
// the variable shows through again.
TEST(InstallRoot, SetRootBeforeEnvironmentBeforeDefault) {
    // The variable is process state that the rest of the run may depend on, so it is saved and put
    // back, or removed, at the end. Its text is copied into a std::string because the pointer
    // getenv returns may not survive a later setenv.
    const char* saved = std::getenv("CORWIN_ROOT");
    const std::string savedValue = saved ? saved : "";

    ::unsetenv("CORWIN_ROOT");
    // Clears any root a previous test left set, so that the default is what gets measured.
    setInstallRoot({});
    EXPECT_EQ(installRoot(), fs::path(kDefaultInstallRoot));
    ::setenv("CORWIN_ROOT", "/srv/corwin-env", 1);
    EXPECT_EQ(installRoot(), fs::path("/srv/corwin-env"));
    {
        RootGuard root("/opt/corwin-set");
        EXPECT_EQ(installRoot(), fs::path("/opt/corwin-set"));
    }
    EXPECT_EQ(installRoot(), fs::path("/srv/corwin-env"));

    if (saved) {
        ::setenv("CORWIN_ROOT", savedValue.c_str(), 1);
    } else {
        ::unsetenv("CORWIN_ROOT");
    }
}

TEST(TranslatePath, CorWinPrefixBecomesTheRoot) {
    RootGuard root("/opt/cw");
    struct Case {
        std::string windows;
        fs::path host;
    };
    // The prefix is matched without regard to case, with either separator. A trailing separator is
    // kept below the root ("Log\\" becomes "Log/") but dropped when only the root remains. A
    // doubled separator collapses. A prefix that merely starts a longer folder name, a relative
    // path and a host path only have their backslashes turned into slashes, and empty stays empty.
    const Case cases[] = {
        {"C:\\CorWin\\Log\\x.txt", "/opt/cw/Log/x.txt"},
        {"c:\\corwin\\CorSetUp.Ini", "/opt/cw/CorSetUp.Ini"},
        {"C:\\CORWIN\\Log\\", "/opt/cw/Log/"},
        {"C:\\CorWin\\", "/opt/cw"},
        {"C:\\CorWin", "/opt/cw"},
        {"c:/CorWin/ZKM/DIVerivi.Zkm", "/opt/cw/ZKM/DIVerivi.Zkm"},
        {"C:\\CorWin\\\\Respaldos", "/opt/cw/Respaldos"},
        {"C:\\CorWinX\\a", "C:/CorWinX/a"},  // another folder, only the separators change
        {"Log\\x.txt", "Log/x.txt"},
        {"/already/host", "/already/host"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(translatePath(c.windows), c.host) << c.windows;
}

// findNoCase returns the exact spelling when it exists, otherwise any entry whose name differs
// only in case. It returns nullopt for a missing name, a missing folder, or an empty name.
TEST(FindNoCase, ExactNameWinsElseAnyCase) {
    TempFolder dir;
    touch(dir / "CorSetUp.Ini");
    EXPECT_EQ(findNoCase(dir.path(), "corsetup.ini"), dir / "CorSetUp.Ini");
    EXPECT_EQ(findNoCase(dir.path(), "CorSetUp.Ini"), dir / "CorSetUp.Ini");
    EXPECT_EQ(findNoCase(dir.path(), "missing.ini"), std::nullopt);
    EXPECT_EQ(findNoCase(dir / "nofolder", "x"), std::nullopt);
    EXPECT_EQ(findNoCase(dir.path(), ""), std::nullopt);

    touch(dir / "corsetup.ini");  // two names that differ only in case: the exact one wins
    EXPECT_EQ(findNoCase(dir.path(), "corsetup.ini"), dir / "corsetup.ini");
    EXPECT_EQ(findNoCase(dir.path(), "CorSetUp.Ini"), dir / "CorSetUp.Ini");
    // In byte order uppercase letters come before lowercase ones, so of "CorSetUp.Ini" and
    // "corsetup.ini" the first is the smaller.
    EXPECT_EQ(findNoCase(dir.path(), "CORSETUP.INI"), dir / "CorSetUp.Ini");  // smallest name

    touch(dir / "Opción.txt");
    // Case folding reaches beyond ASCII: the UTF-8 "Ó" in the request matches "ó" on disk.
    EXPECT_EQ(findNoCase(dir.path(), "OPCIÓN.TXT"), dir / "Opción.txt");
}

TEST(ResolveNoCase, EveryComponentFoundWhateverItsCase) {
    TempFolder dir;
    fs::create_directories(dir / "Log" / "Sub");
    touch(dir / "Log" / "Sub" / "Log.Dir");
    // Each component is looked up on its own, so a wrong case at every level still reaches the
    // real file.
    EXPECT_EQ(resolveNoCase(dir / "LOG" / "sub" / "log.dir"), dir / "Log" / "Sub" / "Log.Dir");
    // The existing folder gets its real spelling, and the last component, which does not exist, is
    // kept exactly as asked. This lets a caller name a file it is about to create.
    EXPECT_EQ(resolveNoCase(dir / "log" / "new.txt"), dir / "Log" / "new.txt");
    // Once a component is missing, it and everything after it are returned as written.
    EXPECT_EQ(resolveNoCase(dir / "none" / "log"), dir / "none" / "log");
    EXPECT_EQ(resolveNoCase(dir / "Log"), dir / "Log");
}

TEST(DirLookup, WildcardsWithoutRegardToCaseSorted) {
    TempFolder dir;
    RootGuard root(dir.path());
    fs::create_directories(dir / "Log");
    fs::create_directories(dir / "Respaldos");
    touch(dir / "CorSetUp.Ini");
    touch(dir / "IPs.txt");
    touch(dir / "Log" / "e-Mail_LOG.Log");
    touch(dir / "Log" / "Log.Dir");
    touch(dir / "Log" / "CError_20130415_0905.Jpg");
    touch(dir / "Log" / "README");
    touch(dir / "Respaldos" / "Rendal_20140321.Txt");
    touch(dir / "Respaldos" / "Rendal_20140322.Txt");
    touch(dir / "Respaldos" / "rendal_2014.txt.bak");
    fs::create_directories(dir / "Respaldos" / "Rendal_Folder.Txt");

    using Names = std::vector<std::string>;
    struct Case {
        std::string pattern;
        DirKind kind;
        Names names;
    };
    // Results are bare names in byte order, so "CError…", "Log.Dir" and "README" sort before
    // "e-Mail_LOG.Log". Files leaves folders out, while Folders returns files and folders
    // together. A pattern that ends in a separator lists everything, like "*.*", and "*.*" also
    // matches README, which has no dot. Each "?" matches exactly one character, so three of them
    // cannot cover the eight-digit date. A missing folder or an empty pattern gives an empty list
    // rather than an error.
    const Case cases[] = {
        {"C:\\CorWin\\CorSetUp.Ini", DirKind::Files, {"CorSetUp.Ini"}},
        {"C:\\CorWin\\CORSETUP.INI", DirKind::Files, {"CorSetUp.Ini"}},
        {"C:\\CorWin\\missing.ini", DirKind::Files, {}},
        {"C:\\CorWin\\Log", DirKind::Files, {}},
        {"C:\\CorWin\\Log", DirKind::Folders, {"Log"}},
        {"C:\\CorWin\\LOG", DirKind::Folders, {"Log"}},
        {"C:\\CorWin\\*", DirKind::Files, {"CorSetUp.Ini", "IPs.txt"}},
        {"C:\\CorWin\\*", DirKind::Folders, {"CorSetUp.Ini", "IPs.txt", "Log", "Respaldos"}},
        {"C:\\CorWin\\log\\*.log", DirKind::Files, {"e-Mail_LOG.Log"}},
        {"C:\\CorWin\\Log\\",
         DirKind::Files,
         {"CError_20130415_0905.Jpg", "Log.Dir", "README", "e-Mail_LOG.Log"}},
        {"C:\\CorWin\\Log\\*.*",
         DirKind::Files,
         {"CError_20130415_0905.Jpg", "Log.Dir", "README", "e-Mail_LOG.Log"}},
        {"C:\\CorWin\\Log\\CError_????????_????.Jpg", DirKind::Files, {"CError_20130415_0905.Jpg"}},
        {"C:\\CorWin\\Log\\CError_???_????.Jpg", DirKind::Files, {}},
        {"C:\\CorWin\\Log\\readme.*", DirKind::Files, {"README"}},
        {"C:\\CorWin\\Respaldos\\Rendal_*.Txt",
         DirKind::Files,
         {"Rendal_20140321.Txt", "Rendal_20140322.Txt"}},
        {"C:\\CorWin\\Respaldos\\rendal_*",
         DirKind::Folders,
         {"Rendal_20140321.Txt", "Rendal_20140322.Txt", "Rendal_Folder.Txt",
          "rendal_2014.txt.bak"}},
        {"C:\\CorWin\\Respaldos\\*2014*2*",
         DirKind::Files,
         {"Rendal_20140321.Txt", "Rendal_20140322.Txt"}},
        {"C:\\CorWin\\Nowhere\\*", DirKind::Files, {}},
        {(dir / "LOG" / "log.dir").string(), DirKind::Files, {"Log.Dir"}},
        {"", DirKind::Files, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(dirLookup(c.pattern, c.kind), c.names) << c.pattern;
}

// makeFolder creates only the last level: a missing parent raises PathNotFound instead of being
// created. folderExists and fileExists each answer only for their own kind of entry.
TEST(Folders, MakeAndRemoveWithTheSuitesErrorNumbers) {
    TempFolder dir;
    const fs::path log = dir / "Log";
    EXPECT_FALSE(folderExists(log));
    makeFolder(log);
    EXPECT_TRUE(folderExists(log));
    EXPECT_FALSE(fileExists(log));
    touch(log / "a.txt");
    EXPECT_TRUE(fileExists(log / "a.txt"));
    EXPECT_FALSE(folderExists(log / "a.txt"));

    struct Case {
        const char* what;
        std::function<void()> call;
        int number;
    };
    const Case cases[] = {
        {"make existing", [&] { makeFolder(log); }, err::PathFileAccessError},
        {"make over a file", [&] { makeFolder(log / "a.txt"); }, err::PathFileAccessError},
        {"make, parent missing", [&] { makeFolder(dir / "x" / "y"); }, err::PathNotFound},
        {"remove not empty", [&] { removeFolder(log); }, err::PathFileAccessError},
        {"remove missing", [&] { removeFolder(dir / "missing"); }, err::PathNotFound},
    };
    // Each call is expected to raise the error number listed beside it. The loop checks that
    // number instead of letting the exception end the test.
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.number) << c.what;

    // The folder has to be emptied with a plain filesystem call first, because removeFolder
    // refuses a folder that is not empty, as the case above shows.
    fs::remove(log / "a.txt");
    removeFolder(log);
    EXPECT_FALSE(folderExists(log));
}

// deleteFiles matches the pattern without regard to case and removes only regular files. A folder
// named like a match ("Keep.Zkm" against "*.ZKM") stays, and so does a file that does not match.
TEST(DeleteFiles, MatchingFilesGoFoldersStay) {
    TempFolder dir;
    RootGuard root(dir.path());
    fs::create_directories(dir / "ZKM" / "Keep.Zkm");
    touch(dir / "ZKM" / "DIVerivi.Zkm");
    touch(dir / "ZKM" / "other.zkm");
    touch(dir / "ZKM" / "note.txt");

    deleteFiles("C:\\CorWin\\zkm\\diverivi.zkm");
    EXPECT_FALSE(fs::exists(dir / "ZKM" / "DIVerivi.Zkm"));
    // The file is already gone, so a delete that matches nothing raises FileNotFound. The same
    // happens below when every "*.zkm" is gone or the folder does not exist at all.
    EXPECT_EQ(errorOf([] { deleteFiles("C:\\CorWin\\ZKM\\DIVerivi.Zkm"); }), err::FileNotFound);

    deleteFiles("C:\\CorWin\\ZKM\\*.ZKM");
    EXPECT_FALSE(fs::exists(dir / "ZKM" / "other.zkm"));
    EXPECT_TRUE(fs::is_directory(dir / "ZKM" / "Keep.Zkm"));
    EXPECT_TRUE(fs::exists(dir / "ZKM" / "note.txt"));
    EXPECT_EQ(errorOf([] { deleteFiles("C:\\CorWin\\ZKM\\*.zkm"); }), err::FileNotFound);
    EXPECT_EQ(errorOf([] { deleteFiles("C:\\CorWin\\Nowhere\\*"); }), err::FileNotFound);
}

TEST(ModulePath, TheProgramAndTheRuntimeLibrary) {
    // Being static, the variable lives in the executable's own data rather than on the stack, so
    // its address belongs to the program's module.
    static int local = 0;
    const fs::path program = modulePathOf(&local);
    EXPECT_TRUE(program.is_absolute()) << program;
    // The program's path must equal what the kernel reports for the running executable.
    EXPECT_EQ(program, fs::read_symlink("/proc/self/exe"));

    // An address inside the runtime library maps to that shared library's file, which is checked
    // by name rather than by full path.
    const fs::path library = modulePathOf(reinterpret_cast<const void*>(&installRoot));
    EXPECT_TRUE(library.is_absolute()) << library;
    EXPECT_TRUE(fs::exists(library)) << library;
    EXPECT_NE(library.filename().string().find("corwin_runtime"), std::string::npos) << library;
}

}  // namespace
}  // namespace corwin
