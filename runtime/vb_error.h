#pragma once
// Errors raised by library operations: a number a client can test, and a text.

#include <stdexcept>
#include <string>

namespace corwin {

namespace err {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int DivisionByZero = 11;
inline constexpr int TypeMismatch = 13;
inline constexpr int FileNotFound = 53;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidUseOfNull = 94;
inline constexpr int CantCreateObject = 429;
inline constexpr int ObjectDoesntSupportMember = 438;
inline constexpr int WrongNumberOfArguments = 450;
}  // namespace err

// The standard description of an error number ("Overflow", "Type mismatch" ...).
std::string errorDescription(int number);

class VbError : public std::runtime_error {
  public:
    explicit VbError(int number);
    VbError(int number, std::string description);

    int number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

  private:
    int number_;
    std::string description_;
};

[[noreturn]] void raise(int number);
[[noreturn]] void raise(int number, std::string description);

}  // namespace corwin
