#include "sane_runtime.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "timed_call.h"

namespace sanebridge {
namespace {

// How long the end of the process waits for sane_exit.
constexpr std::chrono::seconds kExitWait(3);

// A broken backend must not make the list endless; far beyond any room of
// scanners, network ones included, as the bounds on what options describe.
constexpr std::size_t kMaxDevices = 4096;

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

int KeepIfBackend(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/sane/libsane-") != nullptr) {
        // Only marks it; the reference this takes is dropped at once.
        if (void* module = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
            dlclose(module);
        }
    }
    return 0;
}

void* ExitAtOnce(void*) { pthread_exit(nullptr); }

// Backends run their readers on threads they cancel asynchronously
// (sane_cancel). glibc loads the unwinder the first time a thread exits,
// inside dlopen and under the loader's lock; a cancel landing there ends the
// thread with that lock held, and every later dlopen, dlclose and the
// process's exit then wait for ever. One thread of ours that exits first
// makes glibc load it now, so no backend thread ever takes that lock then.
void LoadThreadUnwinder() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ExitAtOnce, nullptr) == 0) {
        pthread_join(thread, nullptr);
    }
}

bool WantsNetwork() {
    const char* value = std::getenv("KORVANE_SANE_NETWORK");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

SaneRuntime::~SaneRuntime() { Exit(); }

void SaneRuntime::Exit() {
    if (init_ == Init::Done) {
        // A backend may hang in sane_exit now and then (SANE's test backend
        // does, with scanimage too); a process that is ending waits for it
        // a while, not for ever.
        ReturnsWithin(kExitWait, [] { sane_exit(); });
    }
    init_ = Init::Ended;
}

bool SaneRuntime::Ready() {
    if (init_ == Init::NotYet) {
        LoadThreadUnwinder();
        // No authorization callback: a device that asks for a password is refused.
        init_ = sane_init(&version_, nullptr) == SANE_STATUS_GOOD ? Init::Done : Init::Failed;
    }
    return init_ == Init::Done;
}

std::string SaneRuntime::VersionText() const {
    return "SANE " + std::to_string(SANE_VERSION_MAJOR(version_)) + "." +
           std::to_string(SANE_VERSION_MINOR(version_)) + "." + std::to_string(SANE_VERSION_BUILD(version_));
}

void SaneRuntime::KeepBackendsLoaded() { dl_iterate_phdr(KeepIfBackend, nullptr); }

std::vector<ListedDevice> SaneRuntime::Devices() {
    std::vector<ListedDevice> listed;
    const SANE_Device** devices = nullptr;
    if (!Ready() || sane_get_devices(&devices, WantsNetwork() ? SANE_FALSE : SANE_TRUE) != SANE_STATUS_GOOD ||
        devices == nullptr) {
        return listed;
    }
    KeepBackendsLoaded();
    std::vector<DeviceDescription> descriptions;
    for (std::size_t i = 0; devices[i] != nullptr && i < kMaxDevices; ++i) {
        const SANE_Device& d = *devices[i];
        if (d.name == nullptr || d.name[0] == '\0') {
            continue;  // nothing sane_open could take
        }
        descriptions.push_back(DeviceDescription{Text(d.name), Text(d.vendor), Text(d.model), Text(d.type)});
    }
    const std::vector<std::string> names = ProductNames(descriptions);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        listed.push_back(ListedDevice{descriptions[i], names[i]});
    }
    return listed;
}

}  // namespace sanebridge
