// A plugin that uses the library: loading it loads Korvane, unloading it
// (the last reference) unloads Korvane too, as in a host that loads its
// scanning support on demand.
#include "Korvane.h"

#if defined(_WIN32)
#define RELOAD_PLUGIN_EXPORT __declspec(dllexport)
#else
#define RELOAD_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// 1 when a manager could be constructed (and was destroyed again), 0 when
// the construction threw.
extern "C" RELOAD_PLUGIN_EXPORT int KorvaneReloadConstruct(HWND host) {
    try {
        CDSManager manager(host);
        return manager.GetTWStatus() == TWRC_SUCCESS ? 1 : 2;
    } catch (const CDSManagerConstructionError&) {
        return 0;
    }
}
