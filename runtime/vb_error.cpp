/*
 * Keeps the English and Spanish standard error texts and builds VbError from them. One
 * process-wide flag, set by useSpanishErrorDescriptions, chooses the language. errorDescription
 * reads the flag directly, and every VbError constructor passes its text through
 * inProcessLanguage, which swaps an English standard text for the Spanish one. The flag is read
 * only when an error is built, so an error made before the switch keeps its English text. raise
 * just throws a freshly built VbError.
 */
#include "runtime/vb_error.h"

#include <atomic>
#include <string_view>

namespace corwin {

namespace {

// Set once at start-up by a program that speaks Spanish.
std::atomic<bool> spanishDescriptions{false};

// The standard English text; the ordinary table the clients of the component
// libraries know.
const char* englishText(int number) {
    // Any number without a case here, such as a client's own number, gets the generic
    // application-defined text.
    switch (number) {
        case err::InvalidProcedureCall:
            return "Invalid procedure call or argument";
        case err::Overflow:
            return "Overflow";
        case err::OutOfMemory:
            return "Out of memory";
        case err::SubscriptOutOfRange:
            return "Subscript out of range";
        case err::DivisionByZero:
            return "Division by zero";
        case err::TypeMismatch:
            return "Type mismatch";
        case err::BadFileNameOrNumber:
            return "Bad file name or number";
        case err::FileNotFound:
            return "File not found";
        case err::DiskFull:
            return "Disk full";
        case err::PathFileAccessError:
            return "Path/File access error";
        case err::PathNotFound:
            return "Path not found";
        case err::InvalidUseOfNull:
            return "Invalid use of Null";
        case err::ReadOnlyProperty:
            return "Property is read-only";
        case err::CantCreateObject:
            return "Can't create object";
        case err::ObjectDoesntSupportMember:
            return "Object doesn't support this property or method";
        case err::ArgumentNotOptional:
            return "Argument not optional";
        case err::WrongNumberOfArguments:
            return "Wrong number of arguments or invalid property assignment";
        case err::InvalidPicture:
            return "Invalid picture";
        default:
            return "Application-defined or object-defined error";
    }
}

const char* spanishText(int number) {
    // The cases must cover the same numbers as englishText. inProcessLanguage matches a number's
    // English text and puts this one in its place, and an unlisted number pairs the two default
    // texts.
    switch (number) {
        case err::InvalidProcedureCall:
            return "Llamada a procedimiento o argumento no válido";
        case err::Overflow:
            return "Desbordamiento";
        case err::OutOfMemory:
            return "Memoria insuficiente";
        case err::SubscriptOutOfRange:
            return "Subíndice fuera del intervalo";
        case err::DivisionByZero:
            return "División por cero";
        case err::TypeMismatch:
            return "No coinciden los tipos";
        case err::BadFileNameOrNumber:
            return "Nombre o número de archivo incorrecto";
        case err::FileNotFound:
            return "No se encontró el archivo";
        case err::DiskFull:
            return "Disco lleno";
        case err::PathFileAccessError:
            return "Error de acceso a la ruta o al archivo";
        case err::PathNotFound:
            return "No se encontró la ruta de acceso";
        case err::InvalidUseOfNull:
            return "Uso no válido de Null";
        case err::ReadOnlyProperty:
            return "La propiedad es de solo lectura";
        case err::CantCreateObject:
            return "No se puede crear el objeto";
        case err::ObjectDoesntSupportMember:
            return "El objeto no admite esta propiedad o método";
        case err::ArgumentNotOptional:
            return "Argumento no opcional";
        case err::WrongNumberOfArguments:
            return "Número de argumentos incorrecto o asignación de propiedad no válida";
        case err::InvalidPicture:
            return "Imagen no válida";
        default:
            return "Error definido por la aplicación o por el objeto";
    }
}

// A description raised as the English standard text of its number, alone or
// followed by its details (": ..." or " (...)"), in Spanish.
std::string inProcessLanguage(int number, std::string description) {
    // A relaxed load is enough for a flag that the shown code only ever moves from false to true.
    if (!spanishDescriptions.load(std::memory_order_relaxed)) return description;
    const std::string_view english = englishText(number);
    const std::string_view given = description;
    // Example: number 61 with "Disk full: /data/x" leaves rest ": /data/x" and becomes "Disco
    // lleno: /data/x". "Disk full" given with number 75 does not start with 75's English text, so
    // it stays as given.
    if (!given.starts_with(english)) return description;
    const std::string_view rest = given.substr(english.size());
    // Only an exact match, or one followed by ": " or " (", counts. A text that merely begins with
    // the standard words, such as "Overflowing buffer" for 6, stays English.
    if (!rest.empty() && !rest.starts_with(": ") && !rest.starts_with(" (")) return description;
    return spanishText(number) + std::string(rest);
}

}  // namespace

std::string englishErrorDescription(int number) {
    return englishText(number);
}

std::string spanishErrorDescription(int number) {
    return spanishText(number);
}

std::string errorDescription(int number) {
    return spanishDescriptions.load(std::memory_order_relaxed) ? spanishText(number)
                                                               : englishText(number);
}

void useSpanishErrorDescriptions() {
    spanishDescriptions.store(true, std::memory_order_relaxed);
}

// With Spanish chosen, errorDescription already gives Spanish text; inProcessLanguage then finds
// no English prefix and keeps that text unchanged.
VbError::VbError(int number) : VbError(number, errorDescription(number)) {}

// The base is built first, so description_ copies the already translated what() text, and
// description() always equals what().
VbError::VbError(int number, std::string description)
    : std::runtime_error(inProcessLanguage(number, std::move(description))),
      number_(number),
      description_(std::runtime_error::what()) {}

void raise(int number) {
    throw VbError(number);
}
void raise(int number, std::string description) {
    throw VbError(number, std::move(description));
}

}  // namespace corwin
