#pragma once
// The component runtime: classes with member tables that can be called late
// bound, created by programmatic name ("QNS.Nilva") or class id through a
// registry of the libraries that serve them, loaded on demand.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/object.h"
#include "runtime/variant.h"

namespace corwin::com {

enum class MemberKind { Method, PropertyGet, PropertyPut };

struct Param {
    std::string name;
    VarType type = VarType::Variant;
    bool optional = false;
    Variant defaultValue;  // used when an optional argument is omitted (Empty)
    bool byRef = false;
};

class Dispatch;

// Receives the arguments converted to the declared types, one per parameter,
// omitted optionals already replaced by their defaults; by-reference
// parameters may be changed in place.
using Handler = std::function<Variant(Dispatch& self, std::vector<Variant>& args)>;

struct Member {
    std::string name;
    MemberKind kind = MemberKind::Method;
    std::vector<Param> params;
    VarType result = VarType::Empty;  // Empty: no result
    Handler call;
};

// Shorthands for writing member tables: a parameter passed by value or by
// reference, required or optional with its default, and a method.
inline Param in(const char* name, VarType type) {
    return Param{name, type, false, {}, false};
}
inline Param opt(const char* name, VarType type, Variant def = {}) {
    return Param{name, type, true, std::move(def), false};
}
inline Param ref(const char* name, VarType type) {
    return Param{name, type, false, {}, true};
}
inline Param optRef(const char* name, VarType type, Variant def = {}) {
    return Param{name, type, true, std::move(def), true};
}
inline Member method(const char* name, std::vector<Param> params, VarType result, Handler call) {
    return Member{name, MemberKind::Method, std::move(params), result, std::move(call)};
}

// The members of a class in interface order.
class MemberTable {
  public:
    MemberTable() = default;
    explicit MemberTable(std::vector<Member> members) : members_(std::move(members)) {}

    const std::vector<Member>& members() const { return members_; }
    // Without regard to case; a property get or put of that name when kind asks for it.
    const Member* find(std::string_view name, MemberKind kind) const;
    void add(Member m) { members_.push_back(std::move(m)); }

  private:
    std::vector<Member> members_;
};

// An object that can be called late bound.
class Dispatch : public Object {
  public:
    virtual const MemberTable& memberTable() const = 0;

    // Calls a method (or reads a property of that name). `args` are converted to
    // the declared parameter types; a by-reference argument whose value the call
    // changed is replaced in `args` by the new value. Unknown member: error 438;
    // too many or a missing required argument: error 450 / 449.
    Variant invoke(std::string_view name, std::vector<Variant>& args);
    Variant get(std::string_view property);
    void put(std::string_view property, const Variant& value);

  private:
    Variant call(const Member& member, std::vector<Variant>& args);
};

// Converts a value to a declared parameter type the way a late-bound call does.
Variant coerce(const Variant& value, VarType type);

// ----- Registry and creation -------------------------------------------------

struct ClassInfo {
    std::string progId;       // "QNS.Nilva"
    std::string clsid;        // "{4358CD3E-...}"
    std::string interfaceId;  // the class's default interface
    std::function<std::shared_ptr<Dispatch>()> create;
};

// Where registrations are kept: the environment variable CORWIN_REGISTRY, else
// "components.ini" beside the runtime library. A registration's library path
// may be relative: it is then taken from the registry's folder.
std::filesystem::path registryPath();

// Writes / removes the registration of a class served by `library`. A
// registry that cannot be written raises error 75 with
// registryNotWrittenText, then ": " and why, as its description (a lock
// another process holds past kWriteLockWait included).
void registerClass(const ClassInfo& info, const std::filesystem::path& library);
void unregisterClass(const ClassInfo& info);
// "no se pudo escribir el registro de componentes /x/components.ini", as
// corwin-regsvr shows it
std::string registryNotWrittenText(const std::filesystem::path& registry);
// Why the last registration or unregistration of this thread failed (the
// error's description), so a tool that calls the C entry points can say it;
// "" after one that succeeded.
std::string lastRegistrationFailure();

// Calls the member at `position` (1 for the first) of the object's interface,
// as clients that bind by position do. Error 438 when there is no such member.
Variant invokeAt(Dispatch& object, std::size_t position, std::vector<Variant>& args);

// Creates an instance by programmatic name or by class id ("{...}"), loading
// its library when needed. Error 429 when the class is not registered, its
// library is missing or cannot be loaded, or the library does not serve it.
std::shared_ptr<Dispatch> createObject(std::string_view progIdOrClsid);

// ----- The library side ------------------------------------------------------

// The classes one shared library serves, and the count of its live objects.
class Server {
  public:
    Server(std::vector<ClassInfo> classes, const void* anyAddressInLibrary);

    const std::vector<ClassInfo>& classes() const { return classes_; }
    std::shared_ptr<Dispatch> create(std::string_view clsid) const;
    std::filesystem::path libraryPath() const;
    // kOk, kRegistryNotWritten when the registry could not be written, kFail
    // for any other failure; they never throw.
    int registerServer() const;
    int unregisterServer() const;
    // True when no object this server created is alive.
    bool canUnloadNow() const;

  private:
    std::vector<ClassInfo> classes_;
    const void* address_;
    std::shared_ptr<std::atomic<int>> live_;
};

// What DllGetClassObject hands out.
class ClassFactory {
  public:
    virtual ~ClassFactory() = default;
    virtual std::shared_ptr<Dispatch> createInstance() = 0;
};

// Status values of the entry points.
inline constexpr int kOk = 0;
inline constexpr int kFalse = 1;
inline constexpr int kClassNotAvailable = -2147221231;  // 0x80040111
inline constexpr int kFail = -2147467259;               // 0x80004005
inline constexpr int kRegistryNotWritten = -2147220991;  // 0x80040201

}  // namespace corwin::com

// The four entry points of an in-process component server. A library defines
// them with CORWIN_COMPONENT_SERVER(server-expression).
extern "C" {
using DllGetClassObjectFn = int (*)(const char* clsid, corwin::com::ClassFactory** factory);
using DllRegisterServerFn = int (*)();
using DllUnregisterServerFn = int (*)();
using DllCanUnloadNowFn = int (*)();
}

#define CORWIN_COMPONENT_SERVER(serverExpr)                                          \
    extern "C" __attribute__((visibility("default"))) int DllGetClassObject(         \
        const char* clsid, corwin::com::ClassFactory** factory) {                    \
        return corwin::com::detail::getClassObject(serverExpr, clsid, factory);      \
    }                                                                                \
    extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {      \
        return (serverExpr).registerServer();                                        \
    }                                                                                \
    extern "C" __attribute__((visibility("default"))) int DllUnregisterServer() {    \
        return (serverExpr).unregisterServer();                                      \
    }                                                                                \
    extern "C" __attribute__((visibility("default"))) int DllCanUnloadNow() {        \
        return (serverExpr).canUnloadNow() ? corwin::com::kOk : corwin::com::kFalse; \
    }

namespace corwin::com::detail {
int getClassObject(const Server& server, const char* clsid, ClassFactory** factory);
}
