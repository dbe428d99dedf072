/*
 * Converts a terminal's health between TerminalHealth, the JSON object stored in run records, and
 * a short text. healthKnown gates both healthJson and healthText, so a health with nothing learned
 * becomes null or an empty string. healthFrom reads the object back leniently through small field
 * helpers: a missing or wrongly typed key leaves that field unknown rather than failing the whole
 * object. The terminal's clock time travels as zone-less text, written by terminalTimeIso and
 * parsed back by timeFrom.
 */
#include "exporter/report/health_json.h"

#include <cstdio>
#include <optional>

namespace corwin::exporter {

using Json = nlohmann::ordered_json;

namespace {

template <class T>
Json orNull(const std::optional<T>& value) {
    // An empty optional becomes JSON null, so each figure's key is always present.
    return value ? Json(*value) : Json(nullptr);
}

template <class T>
std::optional<T> integerField(const Json& json, const char* name) {
    const auto it = json.find(name);
    // Only integer JSON numbers count; a float or a string gives unknown.
    if (it == json.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<T>();
}

std::optional<std::string> textField(const Json& json, const char* name) {
    const auto it = json.find(name);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool flagField(const Json& json, const char* name) {
    const auto it = json.find(name);
    // Missing, non-boolean or false all give false.
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

std::optional<TerminalTime> timeFrom(const Json& json) {
    const auto it = json.find("clock_time");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    TerminalTime t;
    char rest = 0;
    // The trailing %c catches any character after the seconds. "…T08:05:12" converts 6 fields and
    // is taken; the same text with a zone suffix converts 7 and is rejected.
    if (std::sscanf(it->get<std::string>().c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year,
                    &t.month, &t.day, &t.hour, &t.minute, &t.second, &rest) != 6) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

bool healthKnown(const TerminalHealth& h) {
    // True when any single field is set, a failure text or flag included.
    return h.clock || h.stored || h.capacity || h.clockWarning || h.storageWarning || h.clockSet ||
           h.clockFailure || h.storageFailure;
}

Json healthJson(const TerminalHealth& h) {
    if (!healthKnown(h)) return Json(nullptr);
    return Json{{"clock_time", h.clock ? Json(terminalTimeIso(h.clock->terminal)) : Json(nullptr)},
                {"clock_offset_seconds", h.clock ? Json(h.clock->offset) : Json(nullptr)},
                {"records_stored", orNull(h.stored)},
                {"records_capacity", orNull(h.capacity)},
                {"fill_percent", orNull(h.fillPercent())},
                {"clock_warning", h.clockWarning},
                {"storage_warning", h.storageWarning},
                {"clock_set", h.clockSet},
                {"clock_offset_after_seconds", orNull(h.offsetAfter)},
                {"clock_read_error", orNull(h.clockFailure)},
                {"storage_read_error", orNull(h.storageFailure)}};
}

TerminalHealth healthFrom(const Json& json) {
    TerminalHealth h;
    if (!json.is_object()) return h;
    const auto time = timeFrom(json);
    const auto offset = integerField<std::int64_t>(json, "clock_offset_seconds");
    // A clock reading is kept only when both its time and its offset could be read back.
    if (time && offset) h.clock = ClockReading{*time, *offset};
    h.stored = integerField<std::int32_t>(json, "records_stored");
    h.capacity = integerField<std::int32_t>(json, "records_capacity");
    h.clockWarning = flagField(json, "clock_warning");
    h.storageWarning = flagField(json, "storage_warning");
    h.clockSet = flagField(json, "clock_set");
    h.offsetAfter = integerField<std::int64_t>(json, "clock_offset_after_seconds");
    h.clockFailure = textField(json, "clock_read_error");
    h.storageFailure = textField(json, "storage_read_error");
    return h;
}

std::string terminalTimeIso(const TerminalTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string healthText(const TerminalHealth& h) {
    if (!healthKnown(h)) return {};
    // The clock part prefers a reading, then a read failure, and otherwise says there is no clock.
    std::string text = h.clock          ? "hora " + offsetText(h.clock->offset)
                       : h.clockFailure ? "hora no leída"
                                        : "sin reloj";
    if (h.clockSet && h.offsetAfter) text += " (ajustada a " + offsetText(*h.offsetAfter) + ")";
    if (h.storageFailure) text += "; memoria no leída";
    // Storage prefers over capacity, then a fill percent, then a bare count of records. With
    // neither stored nor capacity known, nothing is added.
    if (h.overCapacity()) {
        text += "; " + std::to_string(*h.stored) + " registros, más que su capacidad de " +
                std::to_string(*h.capacity);
    } else if (const auto fill = h.fillPercent()) {
        text += "; memoria " + std::to_string(*fill) + " % (" + std::to_string(*h.stored) +
                " de " + std::to_string(*h.capacity) + ")";
    } else if (h.stored) {
        text += "; " + std::to_string(*h.stored) + " registros";
    }
    // The prefix marks any warned health, whatever part caused the warning.
    if (h.warned()) text = "AVISO: " + text;
    return text;
}

}  // namespace corwin::exporter
