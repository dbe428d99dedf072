// The runtime's error descriptions: English by default, Spanish in a process
// that chose Spanish (the choice is for the whole process, so it is made in a
// child process of its own).

#include "runtime/vb_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace corwin {
namespace {

struct Description {
    int number;
    const char* english;
    const char* spanish;
};

// Every number the runtime knows, and one it does not.
constexpr Description kDescriptions[] = {
    {err::InvalidProcedureCall, "Invalid procedure call or argument",
     "Llamada a procedimiento o argumento no válido"},
    {err::Overflow, "Overflow", "Desbordamiento"},
    {err::OutOfMemory, "Out of memory", "Memoria insuficiente"},
    {err::SubscriptOutOfRange, "Subscript out of range", "Subíndice fuera del intervalo"},
    {err::DivisionByZero, "Division by zero", "División por cero"},
    {err::TypeMismatch, "Type mismatch", "No coinciden los tipos"},
    {err::BadFileNameOrNumber, "Bad file name or number", "Nombre o número de archivo incorrecto"},
    {err::FileNotFound, "File not found", "No se encontró el archivo"},
    {err::DiskFull, "Disk full", "Disco lleno"},
    {err::PathFileAccessError, "Path/File access error", "Error de acceso a la ruta o al archivo"},
    {err::PathNotFound, "Path not found", "No se encontró la ruta de acceso"},
    {err::InvalidUseOfNull, "Invalid use of Null", "Uso no válido de Null"},
    {err::ReadOnlyProperty, "Property is read-only", "La propiedad es de solo lectura"},
    {err::CantCreateObject, "Can't create object", "No se puede crear el objeto"},
    {err::ObjectDoesntSupportMember, "Object doesn't support this property or method",
     "El objeto no admite esta propiedad o método"},
    {err::ArgumentNotOptional, "Argument not optional", "Argumento no opcional"},
    {err::WrongNumberOfArguments, "Wrong number of arguments or invalid property assignment",
     "Número de argumentos incorrecto o asignación de propiedad no válida"},
    {err::InvalidPicture, "Invalid picture", "Imagen no válida"},
    {1000, "Application-defined or object-defined error",
     "Error definido por la aplicación o por el objeto"},
};

TEST(ErrorDescriptions, AreEnglishUnlessTheProcessChoseSpanish) {
    for (const Description& d : kDescriptions) {
        SCOPED_TRACE(d.number);
        EXPECT_EQ(errorDescription(d.number), d.english);
        EXPECT_EQ(englishErrorDescription(d.number), d.english);
        EXPECT_EQ(spanishErrorDescription(d.number), d.spanish);
        EXPECT_EQ(VbError(d.number).description(), d.english);
        EXPECT_EQ(VbError(d.number, d.english).description(), d.english);
    }
}

// Checks, in the calling process, that every description is Spanish now.
bool spanishEverywhere() {
    bool good = true;
    const auto expect = [&](const std::string& got, const std::string& wanted) {
        if (got == wanted) return;
        std::cerr << "«" << got << "» where «" << wanted << "» was expected\n";
        good = false;
    };
    for (const Description& d : kDescriptions) {
        expect(errorDescription(d.number), d.spanish);
        expect(englishErrorDescription(d.number), d.english);
        expect(VbError(d.number).description(), d.spanish);
        expect(VbError(d.number).what(), d.spanish);
        // Raised with the English standard text, alone or with its details.
        expect(VbError(d.number, d.english).description(), d.spanish);
        expect(VbError(d.number, std::string(d.english) + ": /srv/datos/Log").description(),
               std::string(d.spanish) + ": /srv/datos/Log");
        expect(VbError(d.number, std::string(d.english) + " (/srv/datos)").description(),
               std::string(d.spanish) + " (/srv/datos)");
    }
    // A text of its own, or another number's standard text, stays as given.
    expect(VbError(err::DiskFull, "Disk fullness").description(), "Disk fullness");
    expect(VbError(err::DiskFull, "Overflow").description(), "Overflow");
    expect(VbError(1000, "el reloj cerró el enlace").description(), "el reloj cerró el enlace");
    return good;
}

TEST(ErrorDescriptions, AreSpanishEverywhereOnceTheProcessChoseSpanish) {
    EXPECT_EXIT(
        {
            useSpanishErrorDescriptions();
            std::exit(spanishEverywhere() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corwin
