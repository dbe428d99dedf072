#include "runtime/component.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime/convert.h"
#include "runtime/file_system.h"
#include "runtime/posix_file.h"
#include "runtime/profile.h"
#include "runtime/text_file.h"
#include "runtime/text.h"
#include "runtime/vb_error.h"

namespace corwin::com {

namespace {

constexpr int kArgumentNotOptional = 449;

// An exclusive lock on the registry, held while registrations change, so two
// libraries registering at once (a parallel build) never lose an entry. Only
// those who may write the registry can open its lock file; another holder is
// waited for a bounded time. When the lock cannot be had, nothing changes and
// the registry is reported not written. Closing the descriptor releases the
// lock.
posix::FileDescriptor lockRegistry(const std::filesystem::path& registry) {
    try {
        return lockForWriting(registry.string() + ".lock", registry);
    } catch (const VbError& e) {
        raise(err::PathFileAccessError, registryNotWrittenText(registry) + ": " + e.description());
    }
}

// A new registry may be read by everyone and written by its owner alone,
// whatever the umask: a registry others could write would let them choose
// the library every program loads for a class.
constexpr auto kRegistryMode = std::filesystem::perms::owner_read |
                               std::filesystem::perms::owner_write |
                               std::filesystem::perms::group_read |
                               std::filesystem::perms::others_read;

struct Registration {
    std::string clsid;
    std::filesystem::path library;
};

// Reads a registration; a class id or a programmatic name.
bool lookUp(std::string_view name, Registration& out) {
    const auto registry = registryPath();
    if (!name.empty() && name.front() == '{') {
        out.clsid = UCase(name);
    } else {
        out.clsid = profile::readString(registry, name, "CLSID", "", 4096);
        if (out.clsid.empty()) return false;
    }
    const std::string library = profile::readString(registry, out.clsid, "Library", "", 4096);
    if (library.empty()) return false;
    // An installed tree registers its libraries by name relative to the
    // registry's own folder, so the tree keeps working wherever it is moved.
    out.library = library;
    if (out.library.is_relative()) out.library = registry.parent_path() / out.library;
    return true;
}

void* loadLibrary(const std::filesystem::path& library) {
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;  // never unloaded: objects may outlive callers
    std::lock_guard lock(mutex);
    auto it = loaded.find(library.string());
    if (it != loaded.end()) return it->second;
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) loaded.emplace(library.string(), handle);
    return handle;
}

}  // namespace

// ----- Members ---------------------------------------------------------------

const Member* MemberTable::find(std::string_view name, MemberKind kind) const {
    const Member* fallback = nullptr;
    for (const Member& m : members_) {
        if (!equalsNoCase(m.name, name)) continue;
        if (m.kind == kind) return &m;
        // A method call of a property name reads the property.
        if (kind == MemberKind::Method && m.kind == MemberKind::PropertyGet) fallback = &m;
    }
    return fallback;
}

Variant coerce(const Variant& value, VarType type) {
    switch (type) {
        case VarType::Variant:
            return value;
        case VarType::Boolean:
            return Variant(CBool(value));
        case VarType::Integer:
            return Variant(CInt(value));
        case VarType::Long:
            return Variant(CLng(value));
        case VarType::Double:
            return Variant(CDbl(value));
        case VarType::Currency:
            return Variant(CCur(value));
        case VarType::Date:
            return Variant(CDate(value));
        case VarType::String:
            return Variant(CStr(value));
        case VarType::Object:
            if (value.type() == VarType::Object) return value;
            if (value.isEmpty()) return Variant(ObjectRef{});
            raise(err::TypeMismatch);
        case VarType::Empty:
        case VarType::Null:
            return value;
    }
    return value;
}

Variant Dispatch::call(const Member& member, std::vector<Variant>& args) {
    const auto& params = member.params;
    if (args.size() > params.size()) raise(err::WrongNumberOfArguments);
    std::vector<Variant> converted;
    converted.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        const bool omitted = i >= args.size() || args[i].isEmpty();
        if (omitted && p.optional) {
            converted.push_back(p.defaultValue.isEmpty() ? Variant()
                                                         : coerce(p.defaultValue, p.type));
        } else if (omitted) {
            raise(kArgumentNotOptional, "Argument not optional");
        } else {
            converted.push_back(coerce(args[i], p.type));
        }
    }
    const std::vector<Variant> before = converted;
    Variant result = member.call(*this, converted);
    for (size_t i = 0; i < params.size(); ++i) {
        if (!params[i].byRef || converted[i] == before[i]) continue;
        if (i >= args.size()) args.resize(i + 1);
        args[i] = converted[i];
    }
    return result;
}

Variant invokeAt(Dispatch& object, std::size_t position, std::vector<Variant>& args) {
    const auto& members = object.memberTable().members();
    if (position < 1 || position > members.size()) raise(err::ObjectDoesntSupportMember);
    return object.invoke(members[position - 1].name, args);
}

Variant Dispatch::invoke(std::string_view name, std::vector<Variant>& args) {
    const Member* m = memberTable().find(name, MemberKind::Method);
    if (!m) raise(err::ObjectDoesntSupportMember);
    return call(*m, args);
}

Variant Dispatch::get(std::string_view property) {
    const Member* m = memberTable().find(property, MemberKind::PropertyGet);
    if (!m) raise(err::ObjectDoesntSupportMember);
    std::vector<Variant> none;
    return call(*m, none);
}

void Dispatch::put(std::string_view property, const Variant& value) {
    const Member* m = memberTable().find(property, MemberKind::PropertyPut);
    if (!m) raise(err::ObjectDoesntSupportMember);
    std::vector<Variant> args{value};
    call(*m, args);
}

// ----- Registry --------------------------------------------------------------

std::filesystem::path registryPath() {
    if (const char* env = std::getenv("CORWIN_REGISTRY"); env && *env) return env;
    static int anchor;
    return modulePathOf(&anchor).parent_path() / "components.ini";
}

namespace {

// One registry entry; a write that does not reach the file raises.
void writeEntry(const std::filesystem::path& registry, std::string_view section,
                std::string_view key, std::string_view value) {
    if (const auto written =
            profile::writeString(registry, section, key, value, Links::Follow, kRegistryMode);
        !written) {
        raise(err::PathFileAccessError,
              registryNotWrittenText(registry) + ": " + written.description);
    }
}

}  // namespace

std::string registryNotWrittenText(const std::filesystem::path& registry) {
    return "no se pudo escribir el registro de componentes " + registry.string();
}

void registerClass(const ClassInfo& info, const std::filesystem::path& library) {
    const auto registry = registryPath();
    const posix::FileDescriptor lock = lockRegistry(registry);
    const std::string clsid = UCase(info.clsid);
    writeEntry(registry, info.progId, "CLSID", clsid);
    writeEntry(registry, clsid, "ProgID", info.progId);
    writeEntry(registry, clsid, "Interface", UCase(info.interfaceId));
    writeEntry(registry, clsid, "Library", library.string());
}

void unregisterClass(const ClassInfo& info) {
    const auto registry = registryPath();
    const posix::FileDescriptor lock = lockRegistry(registry);
    // An empty value reads as no registration.
    const std::string clsid = UCase(info.clsid);
    writeEntry(registry, info.progId, "CLSID", "");
    writeEntry(registry, clsid, "Library", "");
}

std::shared_ptr<Dispatch> createObject(std::string_view progIdOrClsid) {
    Registration reg;
    if (!lookUp(progIdOrClsid, reg)) raise(err::CantCreateObject);
    void* handle = loadLibrary(reg.library);
    if (!handle) raise(err::CantCreateObject);
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) raise(err::CantCreateObject);
    ClassFactory* factory = nullptr;
    if (getClassObject(reg.clsid.c_str(), &factory) != kOk || !factory)
        raise(err::CantCreateObject);
    std::unique_ptr<ClassFactory> owned(factory);
    auto object = owned->createInstance();
    if (!object) raise(err::CantCreateObject);
    return object;
}

// ----- Library side ----------------------------------------------------------

Server::Server(std::vector<ClassInfo> classes, const void* anyAddressInLibrary)
    : classes_(std::move(classes)),
      address_(anyAddressInLibrary),
      live_(std::make_shared<std::atomic<int>>(0)) {}

std::shared_ptr<Dispatch> Server::create(std::string_view clsid) const {
    for (const ClassInfo& c : classes_) {
        if (!equalsNoCase(c.clsid, clsid)) continue;
        std::shared_ptr<Dispatch> inner = c.create();
        if (!inner) return nullptr;
        ++*live_;
        // The handed-out reference keeps the object and counts it while alive.
        Dispatch* raw = inner.get();
        return std::shared_ptr<Dispatch>(raw, [inner, live = live_](Dispatch*) mutable {
            inner.reset();
            --*live;
        });
    }
    return nullptr;
}

std::filesystem::path Server::libraryPath() const {
    return modulePathOf(address_);
}

namespace {

thread_local std::string lastFailure;

// The entry points are C functions: nothing may leave them. A registry that
// could not be written has a status of its own, any other failure kFail;
// why is kept for lastRegistrationFailure.
template <class Step>
int registrationStatus(Step&& step) {
    lastFailure.clear();
    try {
        step();
        return kOk;
    } catch (const VbError& e) {
        lastFailure = e.description();
        return e.number() == err::PathFileAccessError ? kRegistryNotWritten : kFail;
    } catch (const std::exception& e) {
        lastFailure = e.what();
        return kFail;
    }
}

}  // namespace

std::string lastRegistrationFailure() {
    return lastFailure;
}

int Server::registerServer() const {
    return registrationStatus([&] {
        for (const ClassInfo& c : classes_) registerClass(c, libraryPath());
    });
}

int Server::unregisterServer() const {
    return registrationStatus([&] {
        for (const ClassInfo& c : classes_) unregisterClass(c);
    });
}

bool Server::canUnloadNow() const {
    return live_->load() == 0;
}

namespace detail {

int getClassObject(const Server& server, const char* clsid, ClassFactory** factory) {
    if (!factory) return kFail;
    *factory = nullptr;
    for (const ClassInfo& c : server.classes()) {
        if (!equalsNoCase(c.clsid, clsid ? clsid : "")) continue;
        struct Factory : ClassFactory {
            const Server* server;
            std::string id;
            std::shared_ptr<Dispatch> createInstance() override { return server->create(id); }
        };
        auto* f = new Factory;
        f->server = &server;
        f->id = c.clsid;
        *factory = f;
        return kOk;
    }
    return kClassNotAvailable;
}

}  // namespace detail

}  // namespace corwin::com
