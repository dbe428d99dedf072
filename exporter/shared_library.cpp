// libcorwin_exporter.so is the exporter's layers, each a static library of its
// folder, taken whole (see CMakeLists.txt). A shared library needs one source
// of its own: this one, which adds nothing. The layer checks use it alike.
