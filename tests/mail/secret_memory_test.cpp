// The mail password's memory: wiped buffers and a process that cannot be
// dumped once it has held the password.

#include "exporter/mail/secret_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corwin::exporter::mail {
namespace {

// Every byte of the buffer the text owns, up to its capacity.
std::vector<char> buffer(const std::string& text) {
    return std::vector<char>(text.data(), text.data() + text.capacity());
}

TEST(Wipe, OverwritesTheWholeBufferAndKeepsIt) {
    struct Case {
        const char* name;
        std::string (*make)();
    };
    const Case cases[] = {
        {"short text, kept inside the string", [] { return std::string("Clave#1"); }},
        {"long text, on the heap", [] { return std::string(100, 'p'); }},
        {"shorter than what the buffer held before",
         [] {
             std::string text(200, 'x');
             text.assign("Clave#corta");  // the longer text's tail stays in the buffer
             return text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.make();
        const char* before = text.data();
        const std::size_t capacity = text.capacity();
        wipe(text);
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(text.data(), before) << "the buffer was given back unwiped";
        EXPECT_EQ(text.capacity(), capacity);
        EXPECT_EQ(buffer(text), std::vector<char>(capacity, '\0'));
    }
}

TEST(Secret, TakesThePasswordOverAndWipesWhatTheSourceStillHeld) {
    for (const std::string& password : {std::string("corta"), std::string(64, 'L')}) {
        std::string source = password;
        const Secret secret(std::move(source));
        EXPECT_EQ(secret.text(), password);
        EXPECT_TRUE(source.empty());
        EXPECT_EQ(buffer(source), std::vector<char>(source.capacity(), '\0'));
    }
}

// Kept in a child of its own: the test process stays as it was.
TEST(NotDumpable, OnceKeptTheProcessIsNeverDumpableAgain) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        keepProcessNotDumpable();
        const bool kept = !processDumpable();
        keepProcessNotDumpable();
        _exit(kept && !processDumpable() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace corwin::exporter::mail
