#pragma once
// The font the suite's windows were laid out for. Their positions, in twips,
// were made for a narrow sans-serif dialog font; a wider default font makes
// texts run out of their cells. The windows keep the point sizes they
// declare and take this family when the system has it installed.

namespace corwin::ui::qt {

// Metric-compatible with the narrow sans-serif the designs assume.
inline constexpr const char* kDesignFontFamily = "Liberation Sans";

// Makes the design family the application font of the window session,
// keeping the point size; the default font stays when the family is not
// installed. Needs a QApplication; returns whether the family is in use.
bool useDesignFont();

}  // namespace corwin::ui::qt
