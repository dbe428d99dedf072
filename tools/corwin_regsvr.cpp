// corwin-regsvr: registers (or with -u unregisters) the classes of component
// libraries by calling their entry points.
//
//   corwin-regsvr [-u] [--] LIBRARY...

#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "runtime/component.h"

namespace {

const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-regsvr",
        "usage: corwin-regsvr [-u] [--] LIBRARY...\n"
        "       corwin-regsvr --help | --version\n",
        "Loads each component library and calls its registration entry point, which\n"
        "records the library's classes in the component registry (components.ini\n"
        "beside the runtime library, or the file CORWIN_REGISTRY names).\n"
        "\n"
        "  -u  unregisters the libraries' classes instead\n"
        "\n"
        "A new registry is made readable by everyone and writable by its owner alone\n"
        "(0644), whatever the umask. Registrations wait at most 5 seconds for a\n"
        "registration of another process to end, then fail saying so.\n"
        "\n"
        "Exit status: 0 every library done, 1 a library could not be loaded or its\n"
        "entry point failed, 2 a mistake on the command line.\n"};
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    bool unregister = false;
    std::vector<std::string> libraries;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "-u") {
            unregister = true;
        } else if (options && arg.size() > 1 && arg.starts_with("-")) {
            if (const auto answered = corwin::cli::answerStandardOption(program(), arg)) {
                return *answered;
            }
            return corwin::cli::usageError(program(), "unknown option " + arg);
        } else {
            libraries.push_back(arg);
        }
    }
    if (libraries.empty()) return corwin::cli::usageError(program(), "missing LIBRARY");
    int status = 0;
    for (const std::string& library : libraries) {
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::cerr << "corwin-regsvr: cannot load " << library << ": " << ::dlerror() << "\n";
            status = 1;
            continue;
        }
        const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry));
        const int result = fn ? fn() : corwin::com::kFail;
        if (result == corwin::com::kRegistryNotWritten) {
            // Why, when the runtime knows: a lock another process holds too long included.
            std::string why = corwin::com::lastRegistrationFailure();
            if (why.empty()) why = corwin::com::registryNotWrittenText(corwin::com::registryPath());
            std::cerr << "corwin-regsvr: " << entry << " failed in " << library << ": " << why
                      << "\n";
            status = 1;
        } else if (result != corwin::com::kOk) {
            std::cerr << "corwin-regsvr: " << entry << " failed in " << library << "\n";
            status = 1;
        }
    }
    return status;
}
