// Window plug-ins that the program must refuse: built with
// FAKE_PLUGIN_VERSION, the version it answers, and FAKE_PLUGIN_RUNS when it
// has a run function at all. Neither does anything if called.

extern "C" {

__attribute__((visibility("default"))) int corvana_exporter_windows_version(void) {
    return FAKE_PLUGIN_VERSION;
}

#if FAKE_PLUGIN_RUNS
struct CorvanaWindowRun;
__attribute__((visibility("default"))) int corvana_exporter_windows_run(struct CorvanaWindowRun*) {
    return 1;
}
#endif
}
