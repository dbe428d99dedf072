#pragma once
// The maker's banner box: the box of asterisks at the head of the folder stamp
// files and of a new activity log. The exporter and the hours library write
// the same box, so both take it from here.

#include <string>
#include <string_view>
#include <vector>

namespace corwin::toolbox {

inline constexpr long kBannerWidth = 60;

// 60 asterisks.
std::string bannerBorderLine();
// "*", 58 blanks, "*".
std::string bannerEmptyLine();
// "*", 53 blanks, "(QNS)*".
std::string bannerTagLine();
// "*", the text after three blanks, blanks to the box width, "*"; a text too
// long for the box is cut.
std::string bannerTextLine(std::string_view text);
// "*", the text centred in the 58 characters, "*".
std::string bannerCentredLine(std::string_view text);

// The 12-line box of a new activity log.
std::vector<std::string> logBanner();
// The 16-line box of a folder stamp file.
std::vector<std::string> stampBanner();

}  // namespace corwin::toolbox
