#pragma once
// The directives of the terminal list. Two kinds of comment line speak for
// the lines below them, up to the next directive of the same kind:
//
//   # Sitio: Norte             the terminals' site, a label for people
//   # Zona: America/Tijuana    the terminals' time zone, an IANA name
//
// An empty value ("# Sitio:") ends the one above it. The keyword is taken
// in any case, with blanks anywhere around it and the colon; any other
// comment stays a comment. A reader that knows nothing of directives sees
// comment lines, as it always has.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/config/terminal_list.h"

namespace corwin::exporter {

struct ListDirective {
    enum class Kind { Site, Zone };
    Kind kind = Kind::Site;
    std::string value;  // trimmed; empty ends the directive above
};
// The directive a list line gives; none for a terminal's line or a plain comment.
std::optional<ListDirective> listDirective(std::string_view line);

// What the directives above a terminal's line say of it.
struct ListScope {
    std::string site;  // empty: none
    std::string zone;  // as written; empty: none
};

// The list's terminal lines (comment lines dropped, exactly as
// readTerminalList gives them) with the scope of each.
struct ScopedList {
    std::vector<std::string> lines;
    std::vector<ListScope> scopes;  // one per line
};
ScopedList scopeListLines(std::vector<std::string> allLines);
// The list file read and scoped; `problem` as readTerminalList's.
ScopedList readScopedTerminalList(std::string& problem);

// Gives each entry the site and the zone of its scope (`scopes` in step
// with `entries`; an entry beyond them has none), the zone falling back to
// `defaultZone` (ZonaHoraria=; empty: none, the host's own). A zone name
// that names no zone leaves the entry's timeZone empty and says why in its
// zoneProblem.
void applyScopes(std::vector<TerminalEntry>& entries, const std::vector<ListScope>& scopes,
                 const std::string& defaultZone);

// The run log's and --check's words for a terminal's site and zone
// ("sitio «Norte», zona America/Tijuana"); none when the entry has neither.
std::optional<std::string> scopeText(const TerminalEntry& entry);
// "Reloj 3: la zona horaria «Foo» de la línea «...» no existe en ...; ...".
std::string zoneProblemText(const TerminalEntry& entry);

}  // namespace corwin::exporter
