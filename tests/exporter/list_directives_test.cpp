// The site and zone directives of the terminal list: which lines they speak
// for, how they may be written, and that the list's older readers still see
// plain comments.

#include "exporter/config/list_directives.h"
#include "exporter_test_support.h"

namespace corwin::exporter::testing {
namespace {

// Each case is a line and what listDirective should make of it: the keyword matches in any letter
// case, blanks and tabs around keyword, colon and value are trimmed, and only the first colon
// splits, so "Norte: nave 3" stays whole. The "#" must be the line's very first character.
TEST(ListDirectives, AreCommentLinesWithAKeywordAndAColon) {
    using Kind = ListDirective::Kind;
    const struct {
        const char* line;
        std::optional<Kind> kind;  // none: a plain comment or a terminal's line
        const char* value;
    } cases[] = {
        {"# Sitio: Norte", Kind::Site, "Norte"},
        {"# Zona: America/Tijuana", Kind::Zone, "America/Tijuana"},
        {"#zona:America/Tijuana", Kind::Zone, "America/Tijuana"},
        {"#   SITIO   :   Planta 2 - Taller  \t", Kind::Site, "Planta 2 - Taller"},
        {"#\tZona\t:\tEurope/Madrid", Kind::Zone, "Europe/Madrid"},
        {"# Sitio:", Kind::Site, ""},
        {"# Sitio: Norte: nave 3", Kind::Site, "Norte: nave 3"},
        {"# Zona horaria: UTC", std::nullopt, ""},
        {"# Sitios: Norte", std::nullopt, ""},
        {"# relojes del sitio: Norte", std::nullopt, ""},
        {"# Sitio Norte", std::nullopt, ""},
        {" # Sitio: Norte", std::nullopt, ""},  // not a comment: a line that begins with a blank
        {"127.0.0.1 # Sitio: Norte", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto directive = listDirective(c.line);
        // An ASSERT failure returns from the whole test, so the cases after a wrong kind go
        // unchecked; kind and value are compared only when a directive was expected.
        ASSERT_EQ(directive.has_value(), c.kind.has_value());
        if (!directive) continue;
        EXPECT_EQ(directive->kind, *c.kind);
        EXPECT_EQ(directive->value, c.value);
    }
}

TEST(ListDirectives, SpeakForTheLinesBelowThemUpToTheNextOfTheirKind) {
    const ScopedList list = scopeListLines({
        "127.0.0.1 Oficina",
        "# Sitio: Norte",
        "# Zona: America/Tijuana",
        "127.0.0.2 Taller",
        "# una nota",
        "",
        "# Sitio: Sur",
        "127.0.0.3",
        "# Zona:",
        "127.0.0.4",
        "# Sitio:",
        "# Zona: Asia/Tokyo",
        "127.0.0.5",
    });
    EXPECT_EQ(list.lines, (std::vector<std::string>{"127.0.0.1 Oficina", "127.0.0.2 Taller", "",
                                                    "127.0.0.3", "127.0.0.4", "127.0.0.5"}));
    // scopes[k] belongs to list.lines[k], so both vectors must have the same length.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", ""},      {"Norte", "America/Tijuana"}, {"Norte", "America/Tijuana"},
        {"Sur", "America/Tijuana"}, {"Sur", ""},              {"", "Asia/Tokyo"}};
    ASSERT_EQ(list.scopes.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(list.scopes[k].site, expected[k].first);
        EXPECT_EQ(list.scopes[k].zone, expected[k].second);
    }
}

// applyScopes pairs scopes[k] with entries[k]. An empty zone falls back to the third argument. A
// zone that does not exist leaves timeZone empty and sets zoneProblem.
TEST(ListDirectives, GiveEachEntryItsZoneOrTheDefaultAndSayWhichNameIsNoZone) {
    const std::vector<std::string> lines = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
    std::vector<TerminalEntry> entries = terminalEntries(lines);
    applyScopes(entries,
                {{"Norte", "America/Tijuana"}, {"Norte", ""}, {"", "Mars/Olympus"}},
                "America/Mexico_City");
    EXPECT_EQ(entries[0].zone, "America/Tijuana");
    ASSERT_TRUE(entries[0].timeZone);
    EXPECT_EQ(entries[0].timeZone->name(), "America/Tijuana");
    EXPECT_EQ(entries[1].site, "Norte");
    EXPECT_EQ(entries[1].zone, "America/Mexico_City");  // ZonaHoraria=
    EXPECT_FALSE(entries[2].timeZone);
    ASSERT_TRUE(entries[2].zoneProblem);
    // rfind(text, 0) == 0 checks only that the message starts this way; what follows "no existe en
    // " is left open.
    EXPECT_EQ(zoneProblemText(entries[2]).rfind("Reloj 3: la zona horaria «Mars/Olympus» de la "
                                                "línea «127.0.0.3» no existe en ",
                                                0),
              0u);
    EXPECT_EQ(entries[3].zone, "America/Mexico_City");  // beyond the scopes given

    // A second call with one scope and no default overwrites the first call's results. Entry 0
    // loses Tijuana, and entry 1, now beyond the scopes, keeps no site, so scopeText gives
    // nullopt.
    applyScopes(entries, {{"Norte", ""}}, "");
    EXPECT_TRUE(entries[0].zone.empty());
    EXPECT_FALSE(entries[0].timeZone);
    EXPECT_EQ(scopeText(entries[0]), "sitio «Norte», zona la del equipo");
    EXPECT_EQ(scopeText(entries[1]), std::nullopt);
}

using ListDirectivesFile = ExporterTest;

TEST_F(ListDirectivesFile, TheListReadWithDirectivesGivesTheLinesTheOlderReaderGives) {
    writeList({"# Sitio: Norte", "# Zona: America/Tijuana", "127.0.0.1 Taller", "# nota",
               "127.0.0.2"});
    std::string problem;
    const ScopedList scoped = readScopedTerminalList(problem);
    EXPECT_TRUE(problem.empty());
    EXPECT_EQ(scoped.lines, readTerminalList());
    ASSERT_EQ(scoped.scopes.size(), 2u);
    EXPECT_EQ(scoped.scopes[1].site, "Norte");
    EXPECT_EQ(scoped.scopes[1].zone, "America/Tijuana");
}

}  // namespace
}  // namespace corwin::exporter::testing
