/*
 * Tests how the exporter reads its own [Exportador] section of CorSetUp.Ini. readExporterSettings
 * checks each key, keeps the default for a refused value and adds one SettingProblem for it, and
 * trims and keeps the values it takes. readExporterSettingsOrDefaults gives plain defaults when
 * the file is missing or too large to read. Each case writes the default configuration first and
 * then its keys, all below the fixture's temporary root.
 */
#include "exporter/config/exporter_settings.h"

#include "exporter/base/input_file.h"
#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

using ExporterSettingsTest = ExporterTest;

// Every value not taken gives its default and one problem, named by its key,
// in the order --check shows them; the values taken beside them stand.
TEST_F(ExporterSettingsTest, ValuesNotTakenGiveTheirDefaultsAndAProblemEach) {
    // writeConfig truncates and rewrites the whole file, so it must come before
    // writeExporterSetting, or the keys written earlier are lost.
    writeConfig();
    const struct {
        const char* key;
        const char* value;
    } written[] = {
        {"Simultaneos", "0"},
        {"LimiteReloj", "diez"},
        {"Envio", "7:00"},
        {"ConservarDias", "-1"},
        {"AvisoRepetir", "un día"},
        {"DiferenciaMaxima", "1.5"},
        {"LlenadoMaximo", "101"},
        {"AjustarHora", "yes"},
        {"Metricas", " metricas.prom "},
        {"Pagina", " web/estado.html "},
        {"Aviso", " admin@example.com "},
    };
    for (const auto& w : written) writeExporterSetting(w.key, w.value);

    const ExporterSettings read = readExporterSettings(at("CorSetUp.Ini"));
    // The defaults are taken from a default-constructed ExporterSettings rather than written out
    // here, so this test still holds if a default changes.
    const ExporterSettings defaults;
    EXPECT_EQ(read.simultaneous, defaults.simultaneous);
    EXPECT_EQ(read.visitLimit, defaults.visitLimit);
    EXPECT_EQ(read.mailTimes, defaults.mailTimes);
    EXPECT_EQ(read.keepBackupDays, defaults.keepBackupDays);
    EXPECT_EQ(read.alertRepeat, defaults.alertRepeat);
    EXPECT_EQ(read.health.clockTolerance, defaults.health.clockTolerance);
    EXPECT_EQ(read.health.fillLimit, defaults.health.fillLimit);
    EXPECT_EQ(read.health.adjustment, defaults.health.adjustment);
    // A relative metrics file is below the install root; both are trimmed.
    EXPECT_EQ(read.metricsFile, root() / "metricas.prom");
    EXPECT_EQ(read.statusPage, root() / "web/estado.html");
    EXPECT_EQ(read.alertAddress, "admin@example.com");

    std::vector<std::string> keys;
    for (const SettingProblem& problem : read.problems) {
        keys.push_back(problem.key);
        // problemOf must hand back a pointer into `problems` itself, so this compares addresses,
        // not contents.
        EXPECT_EQ(read.problemOf(problem.key), &problem);
        EXPECT_TRUE(problem.text.starts_with(problem.key + "=")) << problem.text;
        EXPECT_NE(problem.text.find(" de [Exportador] "), std::string::npos) << problem.text;
    }
    // Metricas, Pagina and Aviso are missing from this list: their surrounding spaces are trimmed
    // and the values are taken, not reported.
    EXPECT_EQ(keys, (std::vector<std::string>{"Simultaneos", "LimiteReloj", "Envio",
                                              "ConservarDias", "AvisoRepetir", "DiferenciaMaxima",
                                              "LlenadoMaximo", "AjustarHora"}));
    EXPECT_EQ(read.problemOf("Metricas"), nullptr);
}

TEST_F(ExporterSettingsTest, ValuesTakenAsWritten) {
    writeConfig();
    for (const auto& [key, value] : {std::pair{"Simultaneos", "3"},
                                     {"LimiteReloj", "2"},
                                     {"Envio", "13:30, 07:00"},
                                     {"ConservarDias", "0"},
                                     {"AvisoRepetir", "0"},
                                     {"Metricas", "/var/lib/m.prom"},
                                     {"Pagina", "/var/www/relojes.html"}}) {
        writeExporterSetting(key, value);
    }
    const ExporterSettings read = readExporterSettings(at("CorSetUp.Ini"));
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.simultaneous, 3);
    // LimiteReloj is counted in minutes: "2" becomes std::chrono::minutes(2).
    EXPECT_EQ(read.visitLimit, std::chrono::minutes(2));
    // Envio becomes minutes since midnight and comes back ascending here: "13:30, 07:00" gives
    // 7*60=420 and then 13*60+30=810.
    EXPECT_EQ(read.mailTimes, (std::vector<int>{7 * 60, 13 * 60 + 30}));
    EXPECT_EQ(read.keepBackupDays, 0);
    EXPECT_EQ(read.alertRepeat, std::chrono::hours(0));
    // Absolute paths are kept as written; only relative ones are placed below root().
    EXPECT_EQ(read.metricsFile, fs::path("/var/lib/m.prom"));
    EXPECT_EQ(read.statusPage, fs::path("/var/www/relojes.html"));
    // When Aviso is not written, no alert address is set.
    EXPECT_EQ(read.alertAddress, std::nullopt);
}

// Contacto=: the office's lines between '|', trimmed, empty ones dropped;
// more than the mail holds is not taken, and the mail names its sender.
TEST_F(ExporterSettingsTest, ContactLinesAreSplitAtBarsAndHeldToWhatTheMailTakes) {
    const struct {
        const char* value;
        std::vector<std::string> lines;
        bool problem;
    } cases[] = {
        {"", {}, false},
        {"Nómina Central: 55 1234 5678", {"Nómina Central: 55 1234 5678"}, false},
        {" Oficina de Nómina | Tel. 55 1234 5678 ext. 12 || nomina@empresa.mx | ",
         {"Oficina de Nómina", "Tel. 55 1234 5678 ext. 12", "nomina@empresa.mx"},
         false},
        {"1|2|3|4|5|6", {"1", "2", "3", "4", "5", "6"}, false},
        {"1|2|3|4|5|6|7", {}, true},
    };
    // Each case rewrites the configuration, so one case's Contacto cannot carry into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        writeConfig();
        writeExporterSetting("Contacto", c.value);
        const ExporterSettings read = readExporterSettings(at("CorSetUp.Ini"));
        // Seven lines refuse the whole value: contact stays empty rather than holding the first
        // six.
        EXPECT_EQ(read.contact, c.lines);
        const SettingProblem* problem = read.problemOf("Contacto");
        // ASSERT stops the test here, so problem->text is only read when a problem was expected.
        ASSERT_EQ(problem != nullptr, c.problem);
        if (problem) {
            EXPECT_EQ(problem->text,
                      "Contacto=1|2|3|4|5|6|7 de [Exportador] tiene 7 líneas, más de las 6 que "
                      "caben en el correo; el correo nombra la cuenta que lo envía y el equipo");
        }
    }
}

// What a process reads without a run's start: a configuration the run
// refuses, or none, gives the defaults, not its values.
TEST_F(ExporterSettingsTest, ARefusedOrMissingConfigurationGivesTheDefaultsForTheRecords) {
    // Nothing has been written yet, so a missing file gives the defaults.
    EXPECT_EQ(readExporterSettingsOrDefaults(at("CorSetUp.Ini")).alertAddress, std::nullopt);
    // Simultaneos=x is a refused value, yet Aviso is still taken: a bad value does not refuse the
    // file.
    const std::string settings = "[Exportador]\r\nAviso=admin@example.com\r\nSimultaneos=x\r\n";
    writeBytes("CorSetUp.Ini", settings);
    EXPECT_EQ(readExporterSettingsOrDefaults(at("CorSetUp.Ini")).alertAddress, "admin@example.com");
    // The same settings in a file larger than any the run reads.
    writeBytes("CorSetUp.Ini", settings + std::string(kMostInputFileBytes, ';'));
    // The appended bytes push the file past kMostInputFileBytes. The whole file is then refused:
    // Aviso is ignored and no problem is reported, not even the one for Simultaneos.
    const ExporterSettings refused = readExporterSettingsOrDefaults(at("CorSetUp.Ini"));
    EXPECT_EQ(refused.alertAddress, std::nullopt);
    EXPECT_TRUE(refused.problems.empty());
}

}  // namespace
}  // namespace corwin::exporter::testing
