/*
 * Builds the maker's banner as fixed-width lines, each 60 characters with an asterisk at either
 * end. boxed cuts or pads its content to the inner width so that every line matches the border.
 * logBanner and stampBanner list the same line builders in a fixed order, and the stamp banner
 * adds the district and international lines.
 */
#include "toolbox/core/banner.h"

#include "runtime/text.h"

namespace corwin::toolbox {

namespace {

// The inner width is 58, the space left between the two edge asterisks.
constexpr long kInner = kBannerWidth - 2;

// The maker lines. They name a neutral maker: the addresses use reserved
// example domains and the telephone numbers a fictional range.
constexpr std::string_view kCompany = "Sistemas de Asistencia de Ejemplo, S.A. de C.V.";
constexpr std::string_view kStreet = "Calle Ejemplo No. 100, Tel. (55) 0100-0000";
constexpr std::string_view kDistrict = "Col. Centro, Ciudad Ejemplo, C.P. 00000";
constexpr std::string_view kInternational = "Tel. Internacional: +52 (55) 0100-0001";
constexpr std::string_view kHomePage = "Página: http://www.example.com";
constexpr std::string_view kSales = "Ventas: ventas@example.com";
constexpr std::string_view kSupport = "Soporte: soporte@example.org";

std::string boxed(const std::string& content) {
    // Cutting before padding keeps the padding count from going negative for long content.
    std::string inner = Left(content, kInner);
    return "*" + inner + Space(kInner - Len(inner)) + "*";
}

}  // namespace

std::string bannerBorderLine() {
    return std::string(kBannerWidth, '*');
}

std::string bannerEmptyLine() {
    return boxed("");
}

std::string bannerTagLine() {
    // 1 asterisk, 53 blanks and the six-character tag make 60.
    return "*" + Space(53) + "(QNS)*";
}

std::string bannerTextLine(std::string_view text) {
    // The three-blank indent counts toward the 58 characters, so only the first 55 characters of
    // the text fit.
    return boxed(Space(3) + std::string(text));
}

std::string bannerCentredLine(std::string_view text) {
    const std::string t = Left(Trim(text), kInner);
    // Any odd blank goes to the right. A 21-character text gets 18 blanks before it, and boxed
    // then adds 19 after it.
    return boxed(Space((kInner - Len(t)) / 2) + t);
}

std::vector<std::string> logBanner() {
    return {bannerBorderLine(),        bannerEmptyLine(),       bannerCentredLine(kCompany),
            bannerEmptyLine(),         bannerTextLine(kStreet), bannerEmptyLine(),
            bannerTextLine(kHomePage), bannerEmptyLine(),       bannerTextLine(kSales),
            bannerTextLine(kSupport),  bannerTagLine(),         bannerBorderLine()};
}

std::vector<std::string> stampBanner() {
    return {bannerBorderLine(),        bannerEmptyLine(),         bannerCentredLine(kCompany),
            bannerEmptyLine(),         bannerTextLine(kStreet),   bannerEmptyLine(),
            bannerTextLine(kDistrict), bannerEmptyLine(),         bannerTextLine(kInternational),
            bannerEmptyLine(),         bannerTextLine(kHomePage), bannerEmptyLine(),
            bannerTextLine(kSales),    bannerTextLine(kSupport),  bannerTagLine(),
            bannerBorderLine()};
}

}  // namespace corwin::toolbox
