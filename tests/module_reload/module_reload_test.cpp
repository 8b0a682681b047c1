// The library unloaded and loaded again in one process: its event window
// class goes with it, so the reloaded library registers it afresh and can
// construct managers. This program does not link the library; it reaches it
// only through the plugin.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <link.h>

#include <cstring>
#endif

#include "host_window.h"

namespace {

using Construct = int (*)(HWND);

bool KorvaneLoaded() {
#if defined(_WIN32)
    return GetModuleHandleA("Korvane.dll") != nullptr;
#else
    // The loaded objects by path: asking the loader by name would count as
    // a load of our own.
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const char* slash = std::strrchr(info->dlpi_name, '/');
            const char* name = slash != nullptr ? slash + 1 : info->dlpi_name;
            if (std::strncmp(name, "libKorvane.so", std::strlen("libKorvane.so")) == 0) {
                *static_cast<bool*>(data) = true;
            }
            return 0;
        },
        &found);
    return found;
#endif
}

TEST(ModuleReload, ALibraryLoadedAgainConstructsManagersAgain) {
    testhost::HostWindow host;
    ASSERT_FALSE(KorvaneLoaded());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        HMODULE plugin = LoadLibraryA("reload_plugin.dll");
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(KorvaneLoaded());
        const auto construct =
            reinterpret_cast<Construct>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, "KorvaneReloadConstruct")));
        ASSERT_NE(construct, nullptr);
        EXPECT_EQ(construct(host.hwnd()), 1);
        EXPECT_EQ(construct(host.hwnd()), 1) << "the class registered once per load";
        ASSERT_TRUE(FreeLibrary(plugin));
        ASSERT_FALSE(KorvaneLoaded()) << "unloaded with the plugin";
        // The class went with the library: its name is free again.
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "Korvane Event Handler Windows";
        const ATOM atom = RegisterClassA(&wc);
        EXPECT_NE(atom, 0);
        if (atom != 0) {
            EXPECT_TRUE(UnregisterClassA(wc.lpszClassName, wc.hInstance));
        }
    }
}

}  // namespace
