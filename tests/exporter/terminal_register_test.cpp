/*
 * Checks how a terminal's identification text is looked up in the [Relojes] section of the
 * configuration file and turned into a terminal type. Each case writes a fresh section with CRLF
 * line ends and then asks TerminalTypeOf for one identification. A found type, no type, and a
 * raised error are folded into one integer so that one table covers all three. The last two tests
 * cover a missing configuration file and the message shown for an unregistered terminal.
 */
#include "exporter/config/terminal_register.h"

#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

using TerminalRegisterTest = ExporterTest;

// Stands for std::nullopt in the table, since value_or maps "no type" to it; it can't collide with
// a real type or with an error code above 100.
constexpr int kUnregistered = -1;

TEST_F(TerminalRegisterTest, LooksTheTypeUpByIdentificationText) {
    const struct {
        const char* name;
        std::string relojes;  // the section's lines; nullptr-like "-" means no config file
        std::string id;
        int type;  // kUnregistered: passed over; above 100: the error number raised
    } cases[] = {
        {"upper case on both sides", "Reloj_01=01-ABC123\r\n", "abc123", 1},
        {"a trailing blank matches nothing", "Reloj_01=01-ABC123\r\n", "ABC123 ", kUnregistered},
        {"the lower entry wins", "Reloj_01=02-X1\r\nReloj_02=01-X1\r\n", "X1", 2},
        {"an empty entry ends the register",
         "Reloj_01=01-A\r\nReloj_02=01-B\r\nReloj_03=\r\nReloj_04=02-C\r\n", "C", kUnregistered},
        {"a missing entry ends the register", "Reloj_01=01-A\r\nReloj_03=02-C\r\n", "C",
         kUnregistered},
        {"an empty identification is type 2", "Reloj_01=01-A\r\n", "", 2},
        {"a blank identification is type 2", "", "   ", 2},
        {"type 3 is found", "Reloj_01=03-OLD\r\n", "old", 3},
        {"any separator", "Reloj_01=01_Z9\r\nReloj_02=02 Z8\r\n", "Z8", 2},
        {"blanks around the entry", "Reloj_01=   01-Q   \r\n", "Q", 1},
        {"one-digit type", "Reloj_01=1 -R\r\n", "R", 1},
        {"entry shorter than three characters", "Reloj_01=01-A\r\nReloj_02=01\r\n", "A",
         100 + err::InvalidProcedureCall},
        {"type that is no number", "Reloj_01=XX-A\r\n", "A", 100 + err::TypeMismatch},
        {"type 00 is unregistered", "Reloj_01=00-A\r\n", "A", kUnregistered},
    };
    // Every case overwrites the configuration, so no entry carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig("[Relojes]\r\n" + c.relojes);
        int got = 0;
        // A raised VbError becomes 100 plus its number; for example, a bad entry shorter than
        // three characters is expected as 100 + err::InvalidProcedureCall.
        try {
            got = TerminalTypeOf(c.id).value_or(kUnregistered);
        } catch (const VbError& e) {
            got = 100 + e.number();
        }
        EXPECT_EQ(got, c.type);
    }
}

// With no configuration written, only an empty or blank identification gets a type (2); any other
// text finds nothing.
TEST_F(TerminalRegisterTest, WithoutAConfigurationFileOnlyABlankIdentificationPasses) {
    EXPECT_EQ(TerminalTypeOf(""), 2);
    EXPECT_EQ(TerminalTypeOf("ABC"), std::nullopt);
}

// An unregistered identification also shows exactly one critical message with an OK button,
// through the fixture's platform, and still returns no type.
TEST_F(TerminalRegisterTest, AnUnregisteredTerminalShowsTheOriginalMessage) {
    writeConfig("[Relojes]\r\nReloj_01=01-A\r\n");
    EXPECT_EQ(TerminalTypeOf("Modelo Z"), std::nullopt);
    ASSERT_EQ(platform_->shown().size(), 1u);
    const ui::Message& m = platform_->shown()[0];
    EXPECT_EQ(m.title, "RELOJ NO REGISTRADO ] :<-|o|->: [ SISTEMA 'DETENIDO' ...");
    EXPECT_EQ(m.text,
              "Reloj: {Modelo Z}, NO Registrado en el Archivo: .Ini, favor de registrarlo, "
              "Gracias ...");
    EXPECT_EQ(m.buttons, ui::Buttons::OK);
    EXPECT_EQ(m.icon, ui::Icon::Critical);
}

}  // namespace
}  // namespace corwin::exporter::testing
