/*
 * Turns the terminal list's directive comments into a site and a zone for each terminal line, and
 * then into time zones and log wording. scopeListLines carries a running scope down the file and
 * attaches a copy to every non-comment line. applyScopes later copies those scopes onto the parsed
 * entries in the same order and resolves the zone names. scopeText and zoneProblemText phrase the
 * results.
 */
#include "exporter/config/list_directives.h"

#include "runtime/quoted_text.h"
#include "runtime/text.h"

namespace corwin::exporter {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<ListDirective> listDirective(std::string_view line) {
    if (line.empty() || line.front() != '#') return std::nullopt;
    const std::size_t colon = line.find(':');
    if (colon == line.npos) return std::nullopt;
    // The keyword lies between the '#' and the first colon, so "# zona : X" and "#Zona:X" both
    // match once blanks and tabs are trimmed.
    const std::string_view keyword = trimmed(line.substr(1, colon - 1));
    ListDirective directive;
    if (equalsNoCase(keyword, "Sitio")) {
        directive.kind = ListDirective::Kind::Site;
    } else if (equalsNoCase(keyword, "Zona")) {
        directive.kind = ListDirective::Kind::Zone;
    } else {
        return std::nullopt;
    }
    directive.value = std::string(trimmed(line.substr(colon + 1)));
    return directive;
}

ScopedList scopeListLines(std::vector<std::string> allLines) {
    ScopedList list;
    ListScope scope;
    for (std::string& line : allLines) {
        // Only a '#' in the first column makes a comment, the same test readTerminalList uses, so
        // the lines kept here match its list one for one.
        if (!line.empty() && line[0] == '#') {
            if (const auto directive = listDirective(line)) {
                (directive->kind == ListDirective::Kind::Site ? scope.site : scope.zone) =
                    directive->value;
            }
            continue;
        }
        list.lines.push_back(std::move(line));
        list.scopes.push_back(scope);
    }
    return list;
}

ScopedList readScopedTerminalList(std::string& problem) {
    return scopeListLines(readTerminalListFile(problem));
}

void applyScopes(std::vector<TerminalEntry>& entries, const std::vector<ListScope>& scopes,
                 const std::string& defaultZone) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
        TerminalEntry& entry = entries[k];
        const ListScope none;
        // An entry beyond the scopes gets an empty scope, so it takes only the default zone.
        const ListScope& scope = k < scopes.size() ? scopes[k] : none;
        entry.site = scope.site;
        entry.zone = scope.zone.empty() ? defaultZone : scope.zone;
        // Both are cleared first, so a zone from an earlier call cannot linger on an entry whose
        // zone changed or became empty.
        entry.timeZone.reset();
        entry.zoneProblem.reset();
        if (entry.zone.empty()) continue;
        ZoneLookup lookup = findTimeZone(entry.zone);
        if (lookup.zone) {
            entry.timeZone = std::move(lookup.zone);
        } else {
            entry.zoneProblem = std::move(lookup.problem);
        }
    }
}

std::optional<std::string> scopeText(const TerminalEntry& entry) {
    if (entry.site.empty() && entry.zone.empty()) return std::nullopt;
    std::string text;
    if (!entry.site.empty()) text = "sitio «" + quotedText(entry.site) + "»";
    if (!entry.zone.empty()) {
        text += (text.empty() ? "" : ", ") + std::string("zona ") + quotedText(entry.zone);
        if (entry.zoneProblem) text += " (desconocida)";
    } else {
        // Reached only when there is a site, because an entry with neither returned early; a zone
        // alone gives just "zona X", with no leading comma.
        text += ", zona la del equipo";
    }
    return text;
}

std::string zoneProblemText(const TerminalEntry& entry) {
    return "Reloj " + std::to_string(entry.position) + ": la zona horaria «" +
           quotedText(entry.zone) + "» de la línea «" + quotedText(entry.line) + "» " +
           entry.zoneProblem.value_or("no se conoce") +
           "; su hora se compara con la del equipo y NO se ajusta ...";
}

}  // namespace corwin::exporter
