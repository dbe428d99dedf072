#include "exporter/terminal_list.h"

#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

TEST(ExtraeIp, NormalisesTheAddressTokenOfAListLine) {
    const struct {
        const char* line;
        const char* address;
    } cases[] = {
        {"192.168.001.010 Caseta de vigilancia", "192.168.1.10"},
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.5 ", "10.0.0.5"},
        {"192.168.5", "192.168.5"},
        {"", "0"},
        {" 10.0.0.5", "0"},
        {"Reloj 10.0.0.5", "0"},
        {"a.b.c.d", "0.0.0.0"},
        {"1 0.0.0.5", "1"},           // the token ends at the first blank
        {"01\t0.2.3.4", "10.2.3.4"},  // a tab is not a blank; inside a part it is skipped
        {"1.2.3.4.5", "1.2.3.4.5"},   // from the third dot on everything is the last part
        {"1.2.3.004x", "1.2.3.4"},
        {"1..3.4", "1.0.3.4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalAddress(c.line), c.address) << '"' << c.line << '"';
}

using LeeipsTest = ExporterTest;

TEST_F(LeeipsTest, ReadsTheLinesAsTheyAreWithTheirLineEnds) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "10.0.0.5 Uno\r\n10.0.0.6\r\n", {"10.0.0.5 Uno", "10.0.0.6"}},
        {"lone CR and no last end", "10.0.0.5\r10.0.0.6", {"10.0.0.5", "10.0.0.6"}},
        {"LF only", "10.0.0.5\n10.0.0.6\n", {"10.0.0.5", "10.0.0.6"}},
        {"mixed ends",
         "10.0.0.5\r\n10.0.0.6\n10.0.0.7\r10.0.0.8",
         {"10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}},
        {"comments are skipped",
         "# Planta baja\n10.0.0.5 Uno\n#10.0.0.6 apagado\n",
         {"10.0.0.5 Uno"}},
        {"empty lines stay, blanks are not trimmed", "\r\n 10.0.0.5 \r\n", {"", " 10.0.0.5 "}},
        {"empty file", "", {}},
        {"Windows-1252 description", "10.0.0.5 Almac\xE9n\r\n", {"10.0.0.5 Almacén"}},
        {"UTF-8 description", "10.0.0.5 Almac\xC3\xA9n\r\n", {"10.0.0.5 Almacén"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes("IPs.txt", c.bytes);
        EXPECT_EQ(readTerminalList(), c.lines);
    }
}

TEST_F(LeeipsTest, AMissingOrUnreadableListIsEmptyAndABinaryOneDoesNotFail) {
    EXPECT_TRUE(readTerminalList().empty());
    fs::create_directories(at("IPs.txt"));
    EXPECT_TRUE(readTerminalList().empty());
    fs::remove(at("IPs.txt"));
    writeBytes("IPs.txt", std::string("\x00\xFF\x81\r\x7F\x01.2", 9));
    const auto list = readTerminalList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(terminalAddress(list[0]), "0");
    EXPECT_EQ(terminalAddress(list[1]), "0.2");
}

TEST_F(LeeipsTest, TheListFileIsFoundWhateverItsCase) {
    writeBytes("ips.TXT", "10.0.0.9\r\n");
    EXPECT_EQ(readTerminalList(), std::vector<std::string>{"10.0.0.9"});
}

}  // namespace
}  // namespace corwin::exporter::testing
