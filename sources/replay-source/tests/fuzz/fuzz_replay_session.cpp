// A stranger's session replayed: whatever the file holds (records of the
// wrong size, containers cut short, strips larger than any buffer), the
// replay source answers a host's usual calls without reading outside a
// record or writing outside the host's memory, and frees what it hands
// over only to the host.
#include <windows.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_window.h"
#include "recording.h"
#include "replay_settings.h"
#include "session.h"
#include "twain2_records.h"

namespace {

// Divergences go to a report of the run's own, not to the terminal, and
// it goes when the run ends.
struct FuzzReport {
    FuzzReport() {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                              "/korvane-fuzz-replay-XXXXXX";
        const int fd = mkstemp(&pattern[0]);
        if (fd >= 0) {
            close(fd);
        }
        settings = replay::Settings{"fuzz input", pattern};
    }
    ~FuzzReport() { std::remove(settings.reportPath.c_str()); }
    replay::Settings settings;
};

const replay::Settings& FuzzSettings() {
    static const FuzzReport report;
    return report.settings;
}

void Capability(replay::Session& source, TW_UINT16 msg, TW_UINT16 cap) {
    TW_CAPABILITY request{cap, TWON_DONTCARE16, nullptr};
    if (msg == MSG_SET) {
        request.ConType = TWON_ONEVALUE;
        request.hContainer = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(request.hContainer));
        value->ItemType = TWTY_FIX32;
        value->Item = 50;
        GlobalUnlock(request.hContainer);
    }
    source.Entry(DG_CONTROL, DAT_CAPABILITY, msg, &request);
    if (request.hContainer != nullptr) {
        GlobalFree(request.hContainer);
    }
}

// The manager the source notifies: it takes MSG_XFERREADY and refuses the
// rest, so that both roads (taken, and posted instead) are driven.
TW_UINT16 TWAIN_CALL FuzzManager(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
    return dg == DG_CONTROL && dat == DAT_NULL && msg == MSG_XFERREADY ? TWRC_SUCCESS : TWRC_FAILURE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return 0;
    }
    replay::Recording recording;
    std::string error;
    const bool loaded = replay::LoadRecording(file, "fuzz input", recording, error);
    std::fclose(file);
    if (!loaded) {
        return 0;
    }
    static testhost::HostWindow window("Korvane Fuzz Replay");
    const TW_IDENTITY app{};
    const TW_IDENTITY self = recording.source;
    replay::Session source(std::move(recording), FuzzSettings(), app, self, &FuzzManager);
    TW_CALLBACK callback{nullptr, 0, 0};
    source.Entry(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback);
    for (const TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_PIXELTYPE, CAP_FEEDERLOADED}) {
        for (const TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET}) {
            Capability(source, msg, cap);
        }
    }
    TW_IMAGELAYOUT layout{};
    source.Entry(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
    TW_USERINTERFACE ui{};
    ui.hParent = window.hwnd();
    source.Entry(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    MSG message{};
    for (int i = 0; i < 4 && PeekMessageA(&message, window.hwnd(), 0, 0, PM_REMOVE); ++i) {
        TW_EVENT event{&message, MSG_NULL};
        source.Entry(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    }
    TW_IMAGEINFO info{};
    source.Entry(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    TW_SETUPMEMXFER sizes{};
    source.Entry(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes);
    std::vector<unsigned char> buffer(4096);
    for (int strip = 0; strip < 8; ++strip) {
        TW_IMAGEMEMXFER block{};
        block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        block.Memory.TheMem = buffer.data();
        if (source.Entry(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block) != TWRC_SUCCESS) {
            break;
        }
    }
    TW_PENDINGXFERS pending{};
    source.Entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    source.Entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    source.Entry(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    // Messages left for a window the next input's session does not know.
    while (PeekMessageA(&message, window.hwnd(), 0, 0, PM_REMOVE)) {
    }
    return 0;
}
