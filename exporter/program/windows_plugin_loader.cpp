/*
 * Loads the window plug-in for --gui. The first candidate path that exists is opened, both entry
 * points are resolved, and the plug-in is accepted only when its reported interface version equals
 * kWindowsPluginVersion. Each failure returns at once with a Spanish line in `failure`, and `run`
 * is set only on success.
 */
#include "exporter/program/windows_plugin_loader.h"

#include <dlfcn.h>

#include <system_error>

namespace corwin::exporter {

namespace fs = std::filesystem;

namespace {

// dlerror gives null when nothing has failed since its last call, so a fixed text stands in for
// it.
std::string loaderError() {
    const char* text = ::dlerror();
    return text ? text : "error desconocido del cargador";
}

}  // namespace

// The installed layout comes first, then the program's own folder; lexically_normal folds ".."
// without touching the disk, e.g. /usr/bin/x gives /usr/lib/corwin/libcorvana_exporter_windows.so.
std::vector<fs::path> windowsPluginCandidates(const fs::path& program) {
    const fs::path folder = program.parent_path();
    return {(folder / ".." / "lib" / "corwin" / kWindowsPluginFile).lexically_normal(),
            (folder / kWindowsPluginFile).lexically_normal()};
}

WindowsPluginLoad loadWindowsPlugin(const fs::path& program) {
    WindowsPluginLoad load;
    const std::vector<fs::path> candidates = windowsPluginCandidates(program);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // The error_code form never throws, so a path that cannot be checked counts as absent and
        // the next candidate is tried.
        if (fs::exists(candidate, ec)) {
            load.file = candidate;
            break;
        }
    }
    if (load.file.empty()) {
        // The message names the first candidate, the installed location.
        load.failure = "las ventanas del exportador no están instaladas (falta " +
                       candidates.front().string() +
                       "): instale el paquete corvana-desktop, o ejecútelo sin --gui.";
        return load;
    }
    const std::string cannotLoad =
        "no se pueden cargar las ventanas del exportador " + load.file.string() + ": ";
    const std::string remedy = "; reinstale el paquete corvana-desktop, o ejecútelo sin --gui.";
    // Every symbol is bound now, so a plug-in built against another exporter
    // library fails here rather than in the middle of a run.
    void* handle = ::dlopen(load.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        load.failure = cannotLoad + loaderError() + remedy;
        return load;
    }
    const auto version = reinterpret_cast<CorvanaWindowsVersionFunction>(
        ::dlsym(handle, kWindowsPluginVersionSymbol));
    if (!version) {
        load.failure = cannotLoad + loaderError() + remedy;
        return load;
    }
    const auto run =
        reinterpret_cast<CorvanaWindowsRunFunction>(::dlsym(handle, kWindowsPluginRunSymbol));
    if (!run) {
        load.failure = cannotLoad + loaderError() + remedy;
        return load;
    }
    // The version is asked only after both symbols resolve, so a plug-in of another interface
    // never has its run function called.
    if (const int built = version(); built != kWindowsPluginVersion) {
        load.failure = "las ventanas del exportador " + load.file.string() +
                       " son de otra versión (interfaz " + std::to_string(built) +
                       "; este programa usa la " + std::to_string(kWindowsPluginVersion) +
                       "): instale corvana-desktop de la misma versión que corvana-exporter, "
                       "o ejecútelo sin --gui.";
        return load;
    }
    load.run = run;
    return load;
}

}  // namespace corwin::exporter
