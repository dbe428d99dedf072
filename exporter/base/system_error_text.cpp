/*
 * Turns an errno value into a short Spanish phrase with the constant's name in parentheses, so
 * every caller that reports a failed system call shares one wording. A number the switch does not
 * list gets a generic text that keeps only the number.
 */
#include "exporter/base/system_error_text.h"

#include <cerrno>

namespace corwin::exporter {

std::string systemErrorText(int error) {
    // named("permiso denegado", "EACCES") gives "permiso denegado (EACCES)".
    const auto named = [](const char* text, const char* name) {
        return std::string(text) + " (" + name + ")";
    };
    switch (error) {
        case ENOENT:
            return named("no existe", "ENOENT");
        case ENOTDIR:
            return named("una parte de la ruta no es una carpeta", "ENOTDIR");
        case EACCES:
            return named("permiso denegado", "EACCES");
        case EPERM:
            return named("operación no permitida", "EPERM");
        case EROFS:
            return named("sistema de archivos de solo lectura", "EROFS");
        case EISDIR:
            return named("es una carpeta", "EISDIR");
        case ELOOP:
            return named("es un enlace simbólico", "ELOOP");
        case ENOLCK:
            return named("el sistema de archivos no concede candados", "ENOLCK");
        case ENOSPC:
            return named("no queda espacio en el disco", "ENOSPC");
        case EDQUOT:
            return named("se acabó la cuota de disco", "EDQUOT");
        case EIO:
            return named("error de entrada/salida", "EIO");
        case ENXIO:
            return named("el dispositivo no existe o no está listo", "ENXIO");
        case ETXTBSY:
            return named("el archivo está ocupado", "ETXTBSY");
        case EMFILE:
        // Both open-file limits share one phrase; only the name in parentheses tells the
        // per-process limit from the system-wide one.
        case ENFILE:
            return named("demasiados archivos abiertos", error == EMFILE ? "EMFILE" : "ENFILE");
        case EINVAL:
            return named("el sistema de archivos no lo admite", "EINVAL");
        default:
            // An unlisted value keeps only its number, with no name in parentheses.
            return "error del sistema " + std::to_string(error);
    }
}

}  // namespace corwin::exporter
