/*
 * Checks the fixed layout of a record line, its sealed form, and the state-code letters. Also
 * checks how OutputFile appends lines and reports failures as numbered VbError values.
 */
#include "exporter/records/record_files.h"

#include "exporter_test_support.h"
#include "toolbox/core/cipher.h"

namespace corwin::exporter::testing {
namespace {

// Layout traced from the first case: terminal "01", "0", six enrolment digits "000123", "00000",
// date "21-03-14", "001", time "0805" with seconds dropped, and letter "B". That is 30 characters,
// or 31 with a three-digit terminal. The seven-digit enrolment 1234567 comes out as its last six
// digits, 234567.
TEST(RecordLine, FieldsSitAtTheirPositions) {
    const struct {
        const char* terminal;
        const char* enrolment;
        const char* dateTime;
        const char* letter;
        const char* line;
    } cases[] = {
        {"01", "123", "21/03/2014 08:05:33", "B",
         "01000012300000"
         "21-03-14"
         "001"
         "0805"
         "B"},
        {"07", "5", "01/12/1999 15:40:59", "E",
         "07000000500000"
         "01-12-99"
         "001"
         "1540"
         "E"},
        {"12", "1234567", "31/01/2020 23:59:00", "Z",
         "12023456700000"
         "31-01-20"
         "001"
         "2359"
         "Z"},
        {"123", "000000", "21/03/2014 08:05:33", "C",
         "123000000000000"
         "21-03-14"
         "001"
         "0805"
         "C"},
    };
    for (const auto& c : cases) {
        const std::string line =
            recordLine(c.terminal, enrolmentSixDigits(c.enrolment), c.dateTime, c.letter);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(Len(line), std::string(c.terminal).size() == 3 ? 31 : 30);
        // Sealing keeps the length, and DesEncripta gives the line back unchanged.
        EXPECT_EQ(toolbox::DesEncripta(sealedRecordLine(line)), line);
        EXPECT_EQ(Len(sealedRecordLine(line)), Len(line));
    }
}

TEST(RecordLine, StateCodesHaveTheirLetters) {
    // Only codes 0 to 4 have letters; 5, -1 and 255 map to an empty string.
    const std::pair<std::int32_t, const char*> cases[] = {{0, "B"}, {1, "E"}, {2, "C"}, {3, "D"},
                                                          {4, "Z"}, {5, ""},  {-1, ""}, {255, ""}};
    for (const auto& [code, letter] : cases) EXPECT_EQ(stateLetter(code), letter) << code;
}

using OutputFileTest = ExporterTest;

// The file is appended to, and "año" lands with ñ as the single byte F1 followed by CRLF. The 7
// old bytes plus these 5 make the first 12, then come the 16 sealed characters and their CRLF.
TEST_F(OutputFileTest, AppendsWindows1252LinesAndReportsFailuresByNumber) {
    writeBytes("f.txt", "antes\r\n");
    OutputFile file;
    file.open(at("f.txt"));
    file.writeLine("año");
    file.writeLine(toolbox::Encripta("0123456789-BECDZ"));
    file.close();
    EXPECT_EQ(bytes("f.txt").substr(0, 12), "antes\r\na\xF1o\r\n");
    EXPECT_EQ(toolbox::DesEncripta(lines("f.txt")[2]), "0123456789-BECDZ");
    EXPECT_EQ(bytes("f.txt").size(), 12u + 16 + 2);

    const auto numberOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const VbError& e) {
            return e.number();
        }
        return 0;
    };
    // After close, a write throws error 52. Opening under a missing folder and opening a directory
    // each give their own number, and closing again does not throw.
    EXPECT_EQ(numberOf([&] { file.writeLine("x"); }), 52);
    EXPECT_EQ(numberOf([&] { file.open(at("missing/f.txt")); }), err::PathNotFound);
    fs::create_directories(at("dir.txt"));
    EXPECT_EQ(numberOf([&] { file.open(at("dir.txt")); }), err::PathFileAccessError);
    EXPECT_NO_THROW(file.close());
}

}  // namespace
}  // namespace corwin::exporter::testing
