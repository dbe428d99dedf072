#pragma once
// Errors raised by library operations: a number a client can test, and a text.

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace corwin {

namespace err {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int DivisionByZero = 11;
inline constexpr int TypeMismatch = 13;
inline constexpr int BadFileNameOrNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int DiskFull = 61;
inline constexpr int PathFileAccessError = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidUseOfNull = 94;
inline constexpr int ReadOnlyProperty = 383;
inline constexpr int CantCreateObject = 429;
inline constexpr int ObjectDoesntSupportMember = 438;
inline constexpr int ArgumentNotOptional = 449;
inline constexpr int WrongNumberOfArguments = 450;
inline constexpr int InvalidPicture = 481;
}  // namespace err

// The standard description of an error number, in the language of the
// process: English ("Overflow", "Type mismatch" ...) unless the process chose
// Spanish ("Desbordamiento", "No coinciden los tipos" ...).
std::string errorDescription(int number);
// The English description, whatever the process chose.
std::string englishErrorDescription(int number);
// The Spanish description, whatever the process chose.
std::string spanishErrorDescription(int number);

// Makes the standard descriptions of this process Spanish, for a program
// whose every other text is Spanish (the exporter, and the tools whose errors
// reach a person: corwin-unseal, qns-jpeg). Call it once at start-up,
// before any error is raised. The component libraries and corwin-call, which
// shows what a client of theirs sees, never call it: the errors raised to
// their clients keep the English descriptions those clients know. A
// description raised as the English standard text of its number ("Disk
// full", also followed by ": ..." or " (...)") is given in Spanish too.
void useSpanishErrorDescriptions();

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

// Runs a step whose failure the caller deliberately tolerates and returns that
// failure (nothing when the step succeeded). Only the suite's errors and
// standard exceptions are caught; a std::exception becomes error 5 with its
// text, an allocation failure error 7.
template <class Step>
std::optional<VbError> failureOf(Step&& step) {
    try {
        std::forward<Step>(step)();
        return std::nullopt;
    } catch (const VbError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return VbError(err::OutOfMemory);
    } catch (const std::exception& e) {
        return VbError(err::InvalidProcedureCall, e.what());
    }
}

// Runs a step whose failure is ignored on purpose: the step is skipped and the
// caller goes on. Catches the suite's errors (VbError) and standard exceptions
// and nothing else; returns whether the step succeeded. Allocates nothing of
// its own, so a cleanup that runs while an error unwinds may use it.
template <class Step>
bool ignoreFailure(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const VbError&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace corwin
