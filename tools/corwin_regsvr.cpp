// corwin-regsvr: registers (or with -u unregisters) the classes of component
// libraries by calling their entry points.
//
//   corwin-regsvr [-u] [--] BIBLIOTECA...

#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "runtime/component.h"

namespace {

// Built once on first call as a function-local static, so every usage error and standard-option
// answer below shares one description.
const corwin::cli::Program& program() {
    static const corwin::cli::Program p{
        "corwin-regsvr",
        "Uso: corwin-regsvr [-u] [--] BIBLIOTECA...\n"
        "     corwin-regsvr --help | --version\n",
        "Carga cada biblioteca de componentes y llama a su punto de entrada de\n"
        "registro, que anota las clases de la biblioteca en el registro de componentes\n"
        "(components.ini junto a la biblioteca del entorno de ejecución, o el archivo\n"
        "que nombra CORWIN_REGISTRY).\n"
        "\n"
        "  -u  quita del registro las clases de las bibliotecas\n"
        "\n"
        "Un registro nuevo lo puede leer cualquiera y escribir solo su dueño (0644),\n"
        "sea cual sea la umask. Si otro proceso está registrando, se espera a lo más\n"
        "5 segundos a que termine; después falla y lo dice.\n"
        "\n"
        "Estado de salida: 0 todas las bibliotecas hechas, 1 una biblioteca no se pudo\n"
        "cargar o su punto de entrada falló, 2 error en la línea de órdenes.\n"};
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = corwin::cli::argumentsOf(argc, argv);
    bool unregister = false;
    std::vector<std::string> libraries;
    // Once "--" is seen, every later word is a library name, even "-u" or one starting with a
    // dash.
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
            return corwin::cli::usageError(program(), "opción desconocida: " + arg);
        } else {
            libraries.push_back(arg);
        }
    }
    // Usage errors are settled before anything is loaded, so exit status 2 means no entry point
    // ran.
    if (libraries.empty()) return corwin::cli::usageError(program(), "falta la BIBLIOTECA");
    // Becomes 1 on any failure, but the loop goes on, so every named library is tried and one bad
    // library does not stop the rest.
    int status = 0;
    for (const std::string& library : libraries) {
        // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails
        // here rather than inside its entry point. RTLD_LOCAL keeps its symbols out of the lookup
        // for libraries loaded later.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::cerr << "corwin-regsvr: no se puede cargar " << library << ": " << ::dlerror()
                      << "\n";
            status = 1;
            continue;
        }
        const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto fn = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry));
        // A library that lacks the entry point counts as kFail and is reported by the generic
        // message below.
        const int result = fn ? fn() : corwin::com::kFail;
        if (result == corwin::com::kRegistryNotWritten) {
            // Why, when the runtime knows: a lock another process holds too long included.
            std::string why = corwin::com::lastRegistrationFailure();
            // When the runtime has no reason text, a generic one is built from the registry path.
            if (why.empty()) why = corwin::com::registryNotWrittenText(corwin::com::registryPath());
            std::cerr << "corwin-regsvr: " << entry << " falló en " << library << ": " << why
                      << "\n";
            status = 1;
        } else if (result != corwin::com::kOk) {
            std::cerr << "corwin-regsvr: " << entry << " falló en " << library << "\n";
            status = 1;
        }
    }
    return status;
}
