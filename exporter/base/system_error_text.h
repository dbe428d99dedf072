#pragma once
// The system's error numbers in the administrator's words: the C library's
// own texts would come in English, and the exporter speaks Spanish.

#include <string>

namespace corwin::exporter {

// "permiso denegado", "sistema de archivos de solo lectura" ... and the
// number's name in parentheses ("(EACCES)"), so a search finds it; an errno
// without a text of its own is "error del sistema N".
std::string systemErrorText(int error);

}  // namespace corwin::exporter
