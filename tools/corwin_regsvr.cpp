// corwin-regsvr: registers (or with -u unregisters) the classes of component
// libraries by calling their entry points.
//
//   corwin-regsvr [-u] LIBRARY...

#include <dlfcn.h>

#include <iostream>
#include <string>

#include "runtime/component.h"

int main(int argc, char** argv) {
    bool unregister = false;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "-u") {
        unregister = true;
        first = 2;
    }
    if (first >= argc) {
        std::cerr << "usage: corwin-regsvr [-u] LIBRARY...\n";
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        void* handle = ::dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::cerr << "corwin-regsvr: cannot load " << argv[i] << ": " << ::dlerror() << "\n";
            status = 1;
            continue;
        }
        const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry));
        if (!fn || fn() != corwin::com::kOk) {
            std::cerr << "corwin-regsvr: " << entry << " failed in " << argv[i] << "\n";
            status = 1;
        }
    }
    return status;
}
