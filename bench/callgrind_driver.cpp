// Runs each operation to be counted many times between callgrind client
// requests, so that each dump holds just that operation; run natively the
// requests do nothing and the driver only proves that every section works.
// bench/callgrind-counts.sh runs it under callgrind and reads the dumps.
//
// Sections, in order (the dump names):
//   fetch           kCalls FetchData calls in the middle of an image
//   manager_image   one whole image through the manager, ready event excluded
//   raw_image       the same image through the raw loop
//   event_dispatch  kCalls messages dispatched to the event window
//   plain_dispatch  kCalls messages dispatched to a plain window
#include <valgrind/callgrind.h>

#include <cstdio>

#include "transfer_paths.h"

namespace {

constexpr TW_UINT32 kBytesPerRow = 4096;
constexpr TW_UINT32 kStripBytes = 64 * 1024;
constexpr TW_UINT32 kRowsPerStrip = kStripBytes / kBytesPerRow;
constexpr UINT kHostMessage = WM_USER + 1;

int Fail(const char* what) {
    std::fprintf(stderr, "callgrind_driver: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const int calls = bench::SmokeRun() ? 10 : 1000;
    bench::ManagerPath managed;
    bench::RawPath raw;
    bench::PlainWindow plain("Korvane Bench Plain");
    // Room for the calls counted and the warm-up strips around them.
    const TW_UINT32 rows = static_cast<TW_UINT32>(calls + 4) * kRowsPerStrip;
    if (!bench::ConfigureSource({kBytesPerRow, rows, kStripBytes}) || !managed.opened() || !raw.loaded()) {
        return Fail("the bench source could not be opened");
    }
    bench::ExposedManager& manager = managed.manager();

    managed.MakeReady();
    if (!manager.StartImage() || manager.FetchData() == nullptr) {
        return Fail("no first strip");
    }
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < calls; ++i) {
        if (manager.FetchData() == nullptr) {
            return Fail("a strip went missing");
        }
    }
    CALLGRIND_DUMP_STATS_AT("fetch");
    manager.EndImage();

    // Warm both paths once so that neither pays first-use costs when counted.
    managed.MakeReady();
    if (managed.TakeImage() == 0 || raw.TakeImage() == 0) {
        return Fail("a whole image did not arrive");
    }
    managed.MakeReady();
    CALLGRIND_ZERO_STATS;
    const TW_UINT32 managerBytes = managed.TakeImage();
    CALLGRIND_DUMP_STATS_AT("manager_image");
    CALLGRIND_ZERO_STATS;
    const TW_UINT32 rawBytes = raw.TakeImage();
    CALLGRIND_DUMP_STATS_AT("raw_image");
    if (managerBytes == 0 || managerBytes != rawBytes) {
        return Fail("the two paths delivered different images");
    }

    const MSG toEventWindow = bench::MessageFor(manager.EventWindow(), kHostMessage);
    const MSG toPlainWindow = bench::MessageFor(plain.hwnd(), kHostMessage);
    DispatchMessageA(&toEventWindow);
    DispatchMessageA(&toPlainWindow);
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < calls; ++i) {
        DispatchMessageA(&toEventWindow);
    }
    CALLGRIND_DUMP_STATS_AT("event_dispatch");
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < calls; ++i) {
        DispatchMessageA(&toPlainWindow);
    }
    CALLGRIND_DUMP_STATS_AT("plain_dispatch");
    if (manager.GetTWStatus() != TWRC_NOTDSEVENT) {
        return Fail("the event window did not offer the messages to the source");
    }
    std::printf("calls %d\nimage_strips %u\n", calls, managerBytes / kStripBytes);
    return 0;
}
