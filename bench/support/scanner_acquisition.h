// One page from the Korvane Virtual Scanner through our Linux Data Source
// Manager, the way a host takes it: OpenDS, resolution and pixel type,
// StartTransfer without the source's interface, WaitTillDSReady, StartImage,
// FetchData until done, EndImage; then EndTransfer and CloseDS.
#ifndef KORVANE_BENCH_SCANNER_ACQUISITION_H
#define KORVANE_BENCH_SCANNER_ACQUISITION_H

#include <windows.h>

#include "Korvane.h"

namespace bench {

constexpr char kVirtualScanner[] = "Korvane Virtual Scanner";

struct Page {
    float dpi = 600;
    TW_UINT16 pixelType = TWPT_RGB;
};

struct Acquired {
    bool complete = false;        // every byte of the image came and it ended
    unsigned long long bytes = 0;  // image bytes delivered
    TW_UINT32 bufferBytes = 0;     // the strip buffer's size
    unsigned strips = 0;           // strips that brought the bytes
    double seconds = 0;            // from OpenDS to the end of EndImage
};

// A wait that would outlast `seconds` ends with WM_QUIT, so a lost ready
// event fails the acquisition instead of hanging the benchmark.
Acquired AcquirePage(CMemBufDSManager& manager, const Page& page, unsigned timeoutSeconds = 120);

}  // namespace bench

#endif  // KORVANE_BENCH_SCANNER_ACQUISITION_H
