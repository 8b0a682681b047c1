// The benchmarks' own twain_32.dll: a Data Source Manager and one source in
// a single module, serving a memory transfer of a configured image by
// filling each strip with one memset. It is as cheap as a source can be, so
// what it costs is the floor of every transfer and what a manager adds on
// top shows plainly.
#ifndef KORVANE_BENCH_SOURCE_H
#define KORVANE_BENCH_SOURCE_H

#include <windows.h>

#include "KorvaneTwain.h"

namespace bench {

// The product name under which the source is listed.
constexpr char kProductName[] = "Korvane Bench Source";

// A message that the source claims as MSG_XFERREADY when it reaches the
// event window; it answers every other message TWRC_NOTDSEVENT.
constexpr UINT kXferReadyMessage = WM_APP + 0x4B;

struct Image {
    TW_UINT32 bytesPerRow = 4096;
    TW_UINT32 rows = 4096;
    // The source's Preferred (and only) buffer size; each strip holds the
    // whole rows that fit in it.
    TW_UINT32 stripBytes = 64 * 1024;
};

// The module's export that sets the image (for the next transfer; one in
// progress is dropped). Hosts reach it through GetProcAddress, as they reach
// DSM_Entry, rather than by linking: the bin/ folder holds another
// twain_32.dll that the loader could pick instead.
constexpr char kConfigureExport[] = "BenchSource_Configure";
typedef void (*ConfigureProc)(const Image* image);

}  // namespace bench

#endif  // KORVANE_BENCH_SOURCE_H
