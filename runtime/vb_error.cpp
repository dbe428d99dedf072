#include "runtime/vb_error.h"

namespace corwin {

std::string errorDescription(int number) {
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
        case err::FileNotFound:
            return "File not found";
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
        case err::WrongNumberOfArguments:
            return "Wrong number of arguments or invalid property assignment";
        default:
            return "Application-defined or object-defined error";
    }
}

VbError::VbError(int number) : VbError(number, errorDescription(number)) {}

VbError::VbError(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

void raise(int number) {
    throw VbError(number);
}
void raise(int number, std::string description) {
    throw VbError(number, std::move(description));
}

}  // namespace corwin
