#pragma once
// The field cipher: a fixed shift of each character's Windows-1252 code that
// depends on whether its position is odd or even. It keeps fields from being
// read at a glance; it is not meant to keep secrets. Every build and the
// exporter share this one implementation, so a text sealed by one is restored
// by the others.

#include <string>
#include <string_view>

namespace corwin::toolbox {

// Adds the position's shift to every code. A character without a code is
// taken as '?'; a code pushed beyond 255 is an invalid argument.
std::string Encripta(std::string_view field);
// Takes the position's shift off every code; a code pushed below 0 is an
// invalid argument (the text was not sealed by Encripta).
std::string DesEncripta(std::string_view field);
// Encripta's result as the Windows-1252 bytes a file holds, added to the end
// of `out`: the same as utf8ToCp1252(Encripta(field)), without the text in
// between. Raises as Encripta does, with `out` as it was.
void appendEncriptaCp1252(std::string& out, std::string_view field);

}  // namespace corwin::toolbox
