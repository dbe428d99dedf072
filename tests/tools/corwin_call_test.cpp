// corwin-call end to end: the program is run as a script would run it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/programs.h"

namespace {

using corwin::test::Outcome;
using corwin::test::shellQuote;
using corwin::test::slurp;

// Every word is quoted for the shell, so spaces, backslashes and "~" reach corwin-call exactly as
// given.
Outcome run(const std::vector<std::string>& args) {
    std::string command = shellQuote(CORWIN_CALL_PATH);
    for (const auto& a : args) command += " " + shellQuote(a);
    return corwin::test::runCaptured(command, "corwin_call");
}

// The arguments of one run and the exact standard output it must print.
struct CallCase {
    std::vector<std::string> args;
    std::string out;
};

// "--" separates calls in one run and each call prints one line; an assignment such as Name=abc
// prints an empty line, and state carries over, so Name later prints "cba". "~" leaves an optional
// argument out, so StrZero 7 3 ~ gives the default "007", while the " #" fill differs between QNS
// ("##7") and QuendaSys ("  7").
TEST(CorwinCall, PrintsOneLinePerCall) {
    const std::vector<CallCase> cases = {
        {{"QNS.Nilva", "StrZero", "12", "5"}, "00012\n"},
        {{"QuendaSys.Nilva", "StrZero", "12", "5"}, "00012\n"},
        {{"QNS.Nilva", "Name=abc", "--", "ReverseName", "--", "Name"}, "\n\ncba\n"},
        {{"QNS.Nilva", "StrZero", "7", "3", " #"}, "##7\n"},
        {{"QuendaSys.Nilva", "StrZero", "7", "3", " #"}, "  7\n"},
        {{"QNS.Nilva", "StrZero", "7", "3", "~"}, "007\n"},
        {{"QNS.Nilva", "DebugID", "--", "DebugID"}, "1\n1\n"},
        {{"QNS.Nilva", "EsNumeroPar", "-4"}, "True\n"},
        {{"QNS.Nilva", "EsNumeroPar", "7"}, "False\n"},
        {{"QNS.Nilva", "OctBin", "75"}, " 111101\n"},
        {{"QNS.Nilva", "DecBin", "4.5"}, "101\n"},
        {{"QNS.Nilva", "Centra_Textos", "año", "7"}, "  año  \n"},
        {{"QNS.Nilva", "Es_Supervisor=-1", "--", "Es_Supervisor"}, "\nTrue\n"},
    };
    // args[1] is the member name, or the first assignment, in a failure message.
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 0) << c.args[1] << " " << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[1];
    }
}

// "\~" is the text "~" and "\\" one backslash; "~" alone still omits, and
// any other backslash stands for itself.
TEST(CorwinCall, BackslashEscapesPassATildeAndABackslash) {
    // As C++ literals, "\\~" passes \~ (the text "~"), and "a\\\\b" passes a\\b, which arrives as
    // a\b and centres to " a\b " in 5. The backslashes in "C:\CorWin\Log\", the last one included,
    // are followed by neither ~ nor \, so they stand for themselves.
    const std::vector<CallCase> cases = {
        {{"QNS.Nilva", "Encripta", "3", "--", "DesEncripta", "\\~"}, "~\n3\n"},
        {{"QNS.Nilva", "DesEncripta", "\\~~"}, "3:\n"},
        {{"QNS.Nilva", "Centra_Textos", "\\\\~", "4"}, " \\~ \n"},
        {{"QNS.Nilva", "Centra_Textos", "a\\\\b", "5"}, " a\\b \n"},
        {{"QNS.Nilva", "Centra_Textos", "C:\\CorWin\\Log\\", "16"}, " C:\\CorWin\\Log\\ \n"},
        {{"QNS.Nilva", "StrZero", "7", "3", "~"}, "007\n"},
        {{"QNS.Nilva", "Name=\\~\\\\", "--", "Name"}, "\n~\\\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        // args[2] is the argument that holds the escape in most of the cases.
        EXPECT_EQ(o.status, 0) << c.args[2] << " " << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[2];
    }
}

// --now fixes the clock to an ISO timestamp, so date answers such as Fechador's do not change. A
// by-reference argument that changes prints as an extra "Name=value" line, as ModoTexto=C does
// after Edad with "c". "@form:" builds a form with the listed controls, and their changed
// properties print as well.
TEST(CorwinCall, ToolboxMembersAnswer) {
    const std::vector<CallCase> cases = {
        {{"QNS.Nilva", "Letras", "1234.56"},
         "UN MIL DOSCIENTOS TREINTA  Y CUATRO PESOS, 56/100 M.N.\n"},
        {{"QNS.Nilva", "Edad", "15/03/2000", "20/06/2012"}, "12 Años, 03 Meses, 05 Días.\n"},
        {{"QNS.Nilva", "Edad", "15/03/2000", "20/06/2012", "c"},
         "12 a, 03 m, 05 d.\nModoTexto=C\n"},
        {{"--now", "2012-02-20T10:00:00", "QNS.Nilva", "FechaTxtBox", "False", "~"},
         "29/02/2012\nFecha=20/02/2012\n"},
        {{"--now", "2014-03-21T15:04:05", "QNS.Nilva", "Fechador"},
         "México, D.F. a viernes, 21 de marzo de 2014\n"},
        {{"QuendaSys.Nilva", "SumaHoras", "10:30:00", "15:45:30", "--", "Seg2Hrs", "-61"},
         "26:15:30\n-00:01:01\n"},
        {{"QNS.Nilva", "NumRomano", "1994", "--", "Bisiesto", "1900", "--", "DiasMes", "13",
          "2012"},
         "MCMXCIV\nTrue\n0\n"},
        {{"QNS.Nilva", "FechaValida", "31/02/2011", "txtf", "@form:TxtFecha,TxtHora"},
         "False\nCont=TXTF\nTxtFecha.Text=28/02/2011\n"},
        {{"QNS.Nilva", "Derecho", "1", "0101", "--", "Derecho", "2", "0101"}, "True\nFalse\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.status, 0) << c.args[1] << " " << o.err;
        EXPECT_EQ(o.out, c.out) << c.args[1];
    }
}

// When unattended, the message text goes to standard error and the call goes on with the
// unattended answer, so the run still ends with status 0.
TEST(CorwinCall, MessagesGoToStandardErrorWithTheUnattendedAnswer) {
    const Outcome o = run({"QNS.Nilva", "FechaValida", "15/13/2011", "Txt", "@form:TxtFecha"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "True\nCont=TXT\n");
    EXPECT_NE(o.err.find("[ERROR en la Fecha]"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("El rango de Meses es del: 1 al 12, Ud. capturó: 13"), std::string::npos);
}

// Limpia_Textos returns nothing, so the run prints a single empty line.
TEST(CorwinCall, WindowUtilitiesActOnAForm) {
    // Limpia_Textos empties the text boxes whose names begin with the prefix.
    Outcome o = run({"QNS.Nilva", "Limpia_Textos", "txt", "@form:TxtUno,CmdSalir"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\n");

    const auto root =
        std::filesystem::temp_directory_path() / ("corwin_stay_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Log");
    o = run(
        {"--root", root.string(), "QNS.Nilva", "ArchStay", "C:\\CorWin\\Log\\", "Log", "1.0.0"});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string stamp = slurp(root / "Log" / "Log.Dir");
    // The stamp has a rule of 60 asterisks ended by CR LF, and the version passed in.
    EXPECT_NE(stamp.find(std::string(60, '*') + "\r\n"), std::string::npos);
    EXPECT_NE(stamp.find("1.0.0"), std::string::npos);
    std::filesystem::remove_all(root);
}

// The QuendaSys build has none of these members, so each call fails with Error 438 and status 1.
TEST(CorwinCall, OlderBuildLacksItsMissingMembers) {
    for (const char* member : {"EdadG", "Access", "WriteINI"}) {
        const Outcome o = run({"QuendaSys.Nilva", member, "01/01/2000"});
        EXPECT_EQ(o.status, 1) << member;
        EXPECT_TRUE(o.err.starts_with("Error 438: ")) << member;
    }
}

// The section and key match without regard to case ("Sec" against "sec", "Llave" against "LLAVE"),
// and the spaces around the value are dropped. WriteINI prints the empty first line.
TEST(CorwinCall, ByReferenceArgumentsThatChangeArePrinted) {
    const auto root =
        std::filesystem::temp_directory_path() / ("corwin_root_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const std::string file = (root / "Prueba.ini").string();
    Outcome o = run({"QNS.Nilva", "WriteINI", "Sec", "Llave", "  valor  ", file, "--", "ReadINIStr",
                     "sec", "LLAVE", file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "\nvalor\n");

    // An empty file name is a by-reference argument that gets filled in, so after the empty result
    // a "FileName=" line shows the default path ending in /QNS.INI.
    o = run({"QNS.Nilva", "ReadINIStr", "Sec", "Llave", ""});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.starts_with("\nFileName=/")) << o.out;
    EXPECT_TRUE(o.out.ends_with("/QNS.INI\n")) << o.out;

    o = run({"--root", root.string(), "QNS.Nilva", "ReadINIStr", "sec", "llave",
             "C:\\CorWin\\Prueba.ini"});
    EXPECT_EQ(o.out, "valor\n") << o.err;
    std::filesystem::remove_all(root);
}

// A failing call ends the run with status 1 and "Error N: text" on standard error; a bad class
// gives 429. Mistakes on the command line give status 2 instead.
TEST(CorwinCall, FailuresAndUsage) {
    Outcome o = run({"QNS.Nilva", "StrZero", "1", "3", " "});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error 5: Invalid procedure call or argument\n");

    o = run({"QNS.Nilva", "StrZero", "1", "3", "--", "HexBin", "G"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "001\n");  // calls before the failure have answered
    EXPECT_EQ(o.err, "Error 13: Type mismatch\n");

    o = run({"QuendaSys.Nilva", "ReadINIStr", "a", "b"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("Error 438: ")) << o.err;

    o = run({"No.Such", "Member"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error 429: Can't create object\n");

    // Status 2 comes from no arguments, a class with no member, an unreadable --now, an unknown
    // option, and a trailing "--" with no call after it.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"QNS.Nilva"},
                                               {"--now", "yesterday", "QNS.Nilva", "DebugID"},
                                               {"--bogus", "x", "QNS.Nilva", "X"},
                                               {"QNS.Nilva", "DebugID", "--"}}) {
        EXPECT_EQ(run(args).status, 2);
    }
}

// Every corwin-call example of the README that needs no files of its own
// ("$ build/bin/corwin-call ..." and the lines it prints) gives what it shows.
TEST(CorwinCall, TheReadmesExamplesPrintWhatTheyShow) {
    // The README sits in the parent folder of CORWIN_MAN_DIR.
    const std::string readme =
        slurp(std::filesystem::path(CORWIN_MAN_DIR).parent_path() / "README.md");
    std::vector<std::string> lines;
    std::istringstream in(readme);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // An example is an indented code line: four spaces, then the prompt and the program.
    const std::string prompt = "    $ build/bin/corwin-call ";
    int examples = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prompt, 0) != 0) continue;
        const std::string command = lines[i].substr(prompt.size());
        std::vector<std::string> shown;
        std::size_t j = i + 1;
        // The output shown is every following line that is blank or indented by four spaces, up to
        // the next prompt. The indent is stripped, blank lines inside are kept, and trailing ones
        // are dropped below.
        for (; j < lines.size() && lines[j].rfind("    $", 0) != 0 &&
               (lines[j].empty() || lines[j].rfind("    ", 0) == 0);
             ++j) {
            shown.push_back(lines[j].empty() ? "" : lines[j].substr(4));
        }
        while (!shown.empty() && shown.back().empty()) shown.pop_back();
        // Examples about files of the reader's own are not run.
        if (command.find(" /") != std::string::npos) continue;
        SCOPED_TRACE(command);
        std::vector<std::string> args;
        std::istringstream words(command);
        // Words are split on whitespace before the quotes are stripped, so only a quoted word
        // without spaces arrives as one argument.
        for (std::string w; words >> w;) {
            // A word in single quotes, as the shell takes it.
            if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'')
                w = w.substr(1, w.size() - 2);
            args.push_back(w);
        }
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        std::string expected;
        for (const std::string& l : shown) expected += l + "\n";
        EXPECT_EQ(o.out, expected);
        ++examples;
    }
    // Requiring at least three examples keeps the test from passing with none run if the README's
    // prompt changes.
    EXPECT_GE(examples, 3) << "the README's examples were not found";
}

}  // namespace
