/*
 * Tests how a terminal list is read: each line's first token is normalised into an address,
 * checked with a reason when it gives none, split into kind, host, port and a canonical name, and
 * the text after it kept as a description. terminalEntries reads a list once into entries carrying
 * position, address or problem. repeatedTerminals finds later lines that reach the same terminal
 * as an earlier one, from raw lines or from those entries. The fixture tests write the list file
 * through writeBytes and check that readTerminalList splits lines, skips comments, decodes
 * descriptions and copes with missing, directory or binary files.
 */
#include "exporter/config/terminal_list.h"

#include "exporter_test_support.h"
#include "runtime/quoted_text.h"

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
    // The line is streamed between quotes so a failing case shows its leading or trailing blanks.
    for (const auto& c : cases)
        EXPECT_EQ(terminalAddress(c.line), c.address) << '"' << c.line << '"';
}

// A dotted address is connected to only when it is a well-formed IPv4
// unicast address; then it goes to the address Extrae_IP gives, as it always
// did. Any other such line is refused with its reason.
TEST(TerminalAddressCheck, ALineGivesAnAddressToConnectToOrTheReasonItGivesNone) {
    // One table serves both outcomes: a well-formed line is compared with its normalised address,
    // any other line with its refusal text.
    const struct {
        const char* line;
        const char* addressOrReason;  // the address when the line is well-formed
        bool wellFormed;
    } cases[] = {
        {"192.168.001.010 Caseta de vigilancia", "192.168.1.10", true},
        {"127.000.000.072", "127.0.0.72", true},
        {"10.0.0.5", "10.0.0.5", true},
        {"10.0.0.5 ", "10.0.0.5", true},
        {"10.0.0.5\tOficina",
         "lleva un tabulador; la descripción se separa de la dirección con un espacio", false},
        {"10.0.0.5\x01", "lleva un carácter que no es cifra ni punto", false},
        {"10.0.0.\xC3\xA9", "lleva un carácter que no es cifra ni punto", false},
        {"255.255.255.254", "255.255.255.254", true},
        {"0.0.0.1", "0.0.0.1", true},
        {"127,0,50,3", "lleva comas; las partes se separan con puntos", false},
        {"127.0.50 Oficina", "tres partes; se esperan cuatro", false},
        {"1.2.3.4.5", "cinco partes; se esperan cuatro", false},
        {"10.0.0.5.", "cinco partes; se esperan cuatro", false},
        {"1..3.4", "una parte vacía", false},
        {"127.0.5O.2", "letras en la parte «5O»", false},
        {"9e999 Caseta", "letras en la parte «9e999»", false},
        {"1.2.3.004x", "letras en la parte «004x»", false},
        {" 10.0.0.5", "empieza con un espacio: no hay dirección antes de él", false},
        {"", "línea vacía", false},
        {"   ", "línea vacía", false},
        {"1 0.0.0.5", "una parte; se esperan cuatro", false},
        {"10.0.0.0256", "la parte «0256» tiene más de tres cifras", false},
        {"10.0.0.256", "la parte «256» pasa de 255", false},
        {"-1.0.0.5", "lleva el carácter «-»", false},
        {"0.0.0.0", "0.0.0.0 no es la dirección de un reloj", false},
        {"000.00.0.000", "0.0.0.0 no es la dirección de un reloj", false},
        {"255.255.255.255", "es la dirección de difusión", false},
        {"224.0.0.1", "es una dirección de multidifusión", false},
        {"239.255.255.250", "es una dirección de multidifusión", false},
        {"223.255.255.255", "223.255.255.255", true},
        {"240.0.0.1", "240.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + std::string(c.line) + '"');
        const auto problem = addressProblem(c.line);
        if (c.wellFormed) {
            EXPECT_EQ(problem, std::nullopt);
            EXPECT_EQ(terminalAddress(c.line), c.addressOrReason);
        } else {
            // value_or turns a wrongly accepted line into a readable mismatch instead of a
            // comparison against an empty optional.
            EXPECT_EQ(problem.value_or("(well-formed)"), c.addressOrReason);
        }
    }
}

// Besides a dotted address, a line reaches its terminal by an IPv6 address
// in brackets or a host name, each with an optional port; the terminal's name
// in the run is the same for every way of writing the same address and port.
TEST(TerminalAddressCheck, NamesPortsAndIPv6AddressesAreReadIntoTheirParts) {
    // port is empty when the line writes none. name is the canonical text used for the terminal in
    // the run: hosts are lower-cased, IPv6 is compressed ("FD00:0:0::05" becomes "fd00::5"),
    // leading zeros go from the port, and port 4370 is left out of the name.
    const struct {
        const char* line;
        AddressKind kind;
        const char* host;
        std::optional<std::int32_t> port;
        const char* name;
    } cases[] = {
        {"192.168.001.010 Caseta", AddressKind::IPv4, "192.168.1.10", {}, "192.168.1.10"},
        {"127.0.50.1:4371 Norte", AddressKind::IPv4, "127.0.50.1", 4371, "127.0.50.1:4371"},
        {"127.000.050.001:04371", AddressKind::IPv4, "127.0.50.1", 4371, "127.0.50.1:4371"},
        {"10.0.0.5:4370", AddressKind::IPv4, "10.0.0.5", 4370, "10.0.0.5"},
        {"10.0.0.5:1", AddressKind::IPv4, "10.0.0.5", 1, "10.0.0.5:1"},
        {"10.0.0.5:65535", AddressKind::IPv4, "10.0.0.5", 65535, "10.0.0.5:65535"},
        {"localhost", AddressKind::Name, "localhost", {}, "localhost"},
        {"Norte.Example:4372 Taller", AddressKind::Name, "norte.example", 4372,
         "norte.example:4372"},
        {"reloj-oficina.local", AddressKind::Name, "reloj-oficina.local", {},
         "reloj-oficina.local"},
        {"Reloj 10.0.0.5", AddressKind::Name, "reloj", {}, "reloj"},
        {"sucursal2.a1b", AddressKind::Name, "sucursal2.a1b", {}, "sucursal2.a1b"},
        {"[::1]", AddressKind::IPv6, "::1", {}, "[::1]"},
        {"[::1]:4370", AddressKind::IPv6, "::1", 4370, "[::1]"},
        {"[FD00:0:0::05]:4371 Sur", AddressKind::IPv6, "fd00::5", 4371, "[fd00::5]:4371"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + std::string(c.line) + '"');
        EXPECT_EQ(addressProblem(c.line), std::nullopt);
        // A one-line list gives one entry; at(0) fails loudly if none came back.
        const TerminalEntry entry = terminalEntries({c.line}).at(0);
        EXPECT_FALSE(entry.problem);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.host, c.host);
        EXPECT_EQ(entry.port, c.port);
        EXPECT_EQ(entry.address, c.name);
    }
}

// The neighbours of those forms that give no terminal: each says why, and a
// line that was never a dotted address says "una dirección válida" without
// claiming it wanted IPv4.
TEST(TerminalAddressCheck, MalformedNamesPortsAndIPv6AddressesSayWhy) {
    // The name is 254 characters, one over the limit. Its first part also passes 63 characters,
    // yet the expected reason is the total length, so the whole-name check comes first.
    const std::string longName = std::string(250, 'a') + ".com";
    const struct {
        std::string line;
        std::string reason;
    } cases[] = {
        {"norte:", "falta el puerto después de «:»"},
        {":4370", "falta la dirección antes de «:»"},
        {"norte:0", "el puerto «0» no está entre 1 y 65535"},
        {"norte:65536", "el puerto «65536» no está entre 1 y 65535"},
        {"10.0.0.5:" + std::string(90, '7'),
         "el puerto «" + std::string(79, '7') + "…» no está entre 1 y 65535"},
        {"norte:43a", "el puerto «43a» no es un número"},
        {"norte:-1", "el puerto «-1» no es un número"},
        {"10.0.0.256:4371", "la parte «256» pasa de 255"},
        {"[::1", "falta el corchete de cierre «]» de la dirección IPv6"},
        {"[::1]4370", "después de «]» solo puede ir «:» y el puerto, no «4370»"},
        {"[::1]:", "falta el puerto después de «:»"},
        {"[10.0.0.5]", "«10.0.0.5» no es una dirección IPv6"},
        {"[::]", ":: no es la dirección de un reloj"},
        {"[ff02::1]", "es una dirección de multidifusión"},
        {"[fe80::1%eth0]", "una dirección IPv6 con zona («%») no se admite"},
        {"::1", "una dirección IPv6 se escribe entre corchetes, como [fd00::5] o [fd00::5]:4370"},
        {"fe80::1 Caseta",
         "una dirección IPv6 se escribe entre corchetes, como [fd00::5] o [fd00::5]:4370"},
        {"norte. example", "el nombre tiene una parte vacía (dos puntos seguidos o un punto en un "
                           "extremo)"},
        {"norte..example", "el nombre tiene una parte vacía (dos puntos seguidos o un punto en un "
                           "extremo)"},
        {"reloj_norte.local", "el nombre lleva el carácter «_»; un nombre lleva solo letras, "
                              "cifras, guiones y puntos"},
        {"relój.norte", "el nombre lleva el carácter «ó»; un nombre lleva solo letras, cifras, "
                        "guiones y puntos"},
        {"reloj\tnorte", "lleva un tabulador; la descripción se separa del nombre con un espacio"},
        {"-norte.example", "la parte «-norte» del nombre empieza o termina con guion"},
        {std::string(64, 'a') + ".com",
         "la parte «" + std::string(64, 'a') + "» del nombre pasa de 63 caracteres"},
        {longName, "el nombre pasa de 253 caracteres"},
    };
    // Each malformed line must give the same reason from addressProblem and from the entry, and
    // leave the entry with no address.
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.line + '"');
        EXPECT_EQ(addressProblem(c.line).value_or("(well-formed)"), c.reason);
        TerminalEntry entry = terminalEntries({c.line}).at(0);
        // Position is set to 4 so the message begins "Reloj 4"; a one-line list otherwise gives
        // position 1, as the dotted case below shows.
        entry.position = 4;
        EXPECT_TRUE(entry.address.empty());
        // The line is passed through quotedText inside the message, and a line that never looked
        // dotted says "dirección válida" rather than naming IPv4.
        EXPECT_EQ(invalidAddressText(entry), "Reloj 4: la línea «" + quotedText(c.line) +
                                                 "» no tiene una dirección válida (" + c.reason +
                                                 "); no se conecta ...");
    }
    // A dotted line keeps the words it always had.
    TerminalEntry dotted = terminalEntries({"127.0.50 Oficina"}).at(0);
    // A line that looks dotted but fails still says "dirección IPv4 válida", unlike the forms
    // above.
    EXPECT_EQ(invalidAddressText(dotted),
              "Reloj 1: la línea «127.0.50 Oficina» no tiene una dirección IPv4 válida (tres "
              "partes; se esperan cuatro); no se conecta ...");
}

// lineName skips leading blanks and takes the first word, even when it is no address; a line that
// is empty or only blanks gives "(línea vacía)".
TEST(TerminalAddressCheck, ALineWithoutAnAddressIsNamedByItsFirstWord) {
    EXPECT_EQ(lineName("127.0.50 Oficina"), "127.0.50");
    EXPECT_EQ(lineName("  reloj-norte  Bodega"), "reloj-norte");
    EXPECT_EQ(lineName(""), "(línea vacía)");
    EXPECT_EQ(lineName("   "), "(línea vacía)");
}

// lineDescription takes what follows the first word, trims blanks and tabs at both ends, and keeps
// the inner spacing ("Taller  de  pintura").
TEST(TerminalAddressCheck, TheDescriptionIsTheTextAfterTheFirstWord) {
    const struct {
        const char* line;
        const char* description;
    } cases[] = {
        {"127.0.0.5 Entrada", "Entrada"},
        {"127.0.0.5   Taller  de  pintura \t ", "Taller  de  pintura"},
        {"  reloj-norte  Bodega", "Bodega"},
        {"127.0.0.5", ""},
        {"127.0.0.5   ", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineDescription(c.line), c.description) << '"' << c.line << '"';
    }
}

using LeeipsTest = ExporterTest;

// Lines that name one terminal: the same IPv4 address however its parts are
// written; lines without a usable address name none.
TEST(RepeatedTerminals, LinesOfTheSameAddressAreNamedWithTheFirstLineOfIt) {
    const std::vector<std::string> list = {"127.0.0.41 Entrada",
                                           "127.000.000.041 Salida",
                                           "9e999",
                                           "9e999",
                                           "caseta",
                                           "127.0.0.42",
                                           "127.0.0.41",
                                           "",
                                           "127.0.0.42\x1b[2J"};
    const std::vector<RepeatedTerminal> repeated = repeatedTerminals(list);
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0].line, 2u);
    EXPECT_EQ(repeated[0].first, 1u);
    EXPECT_EQ(repeated[0].address, "127.0.0.41");
    EXPECT_EQ(repeated[1].line, 7u);
    EXPECT_EQ(repeated[1].first, 1u);
    // The message gives the canonical address and says the repeat is visited after the first line.
    EXPECT_EQ(repeatedTerminalText(repeated[0], list),
              "Reloj 2: la línea «127.000.000.041 Salida» es el mismo reloj (127.0.0.41) que la "
              "línea 1; se visita después de ella y lee lo que quede en el reloj ...");

    // The list read once into entries: each line with its position and its
    // address, or why it gives none; the repeated terminals are the same.
    const std::vector<TerminalEntry> entries = terminalEntries(list);
    ASSERT_EQ(entries.size(), list.size());
    EXPECT_EQ(entries[1].position, 2);
    EXPECT_EQ(entries[1].line, "127.000.000.041 Salida");
    EXPECT_EQ(entries[1].address, "127.0.0.41");
    EXPECT_FALSE(entries[1].problem);
    // An entry's problem is exactly what addressProblem gives for that line.
    EXPECT_EQ(entries[2].problem, addressProblem("9e999"));
    EXPECT_TRUE(entries[2].address.empty());
    EXPECT_TRUE(entries[7].problem);
    // The overload over entries must find the same repeats as the one over raw lines.
    const std::vector<RepeatedTerminal> again = repeatedTerminals(entries);
    ASSERT_EQ(again.size(), repeated.size());
    EXPECT_EQ(again[1].line, repeated[1].line);
}

// The same address and port however written, and the same name and port,
// are one terminal; another port is another terminal.
TEST(RepeatedTerminals, TheSameAddressAndPortOrNameAndPortAreOneTerminal) {
    const std::vector<std::string> list = {"127.0.0.41:4371", "127.000.000.041:04371",
                                           "127.0.0.41",      "127.0.0.41:4370",
                                           "Norte.Example",   "norte.example:4370",
                                           "norte.example:4371", "[::1]",
                                           "[0:0::1]:4370"};
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (const RepeatedTerminal& r : repeatedTerminals(list)) pairs.emplace_back(r.line, r.first);
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {2, 1}, {4, 3}, {6, 5}, {9, 8}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(repeatedTerminalText(repeatedTerminals(list).at(0), list),
              "Reloj 2: la línea «127.000.000.041:04371» es el mismo reloj (127.0.0.41:4371) que "
              "la línea 1; se visita después de ella y lee lo que quede en el reloj ...");
}

// readTerminalList ends a line at CR LF, at LF or at a lone CR, and keeps a last line that has no
// end. It drops lines starting with "#", keeps empty lines, leaves blanks untrimmed, and gives the
// same text for a Windows-1252 or a UTF-8 description.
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
        // Each case writes its own bytes to IPs.txt before reading the list back.
        writeBytes("IPs.txt", c.bytes);
        EXPECT_EQ(readTerminalList(), c.lines);
    }
}

TEST_F(LeeipsTest, AMissingOrUnreadableListIsEmptyAndABinaryOneDoesNotFail) {
    // No list file exists yet, and the result is an empty list, not an error.
    EXPECT_TRUE(readTerminalList().empty());
    // A directory in the file's place also reads as an empty list.
    fs::create_directories(at("IPs.txt"));
    EXPECT_TRUE(readTerminalList().empty());
    // The directory is removed so the file can be written in its place.
    fs::remove(at("IPs.txt"));
    // The length is given because the bytes begin with a NUL, which would end a plain C string at
    // once.
    writeBytes("IPs.txt", std::string("\x00\xFF\x81\r\x7F\x01.2", 9));
    const auto list = readTerminalList();
    // The binary file still splits at its one line break, and each line's token normalises without
    // failing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(terminalAddress(list[0]), "0");
    EXPECT_EQ(terminalAddress(list[1]), "0.2");
}

// Only a differently cased file name exists, and the list is still found and read.
TEST_F(LeeipsTest, TheListFileIsFoundWhateverItsCase) {
    writeBytes("ips.TXT", "10.0.0.9\r\n");
    EXPECT_EQ(readTerminalList(), std::vector<std::string>{"10.0.0.9"});
}

}  // namespace
}  // namespace corwin::exporter::testing
