// What every benchmark needs around a manager: a host window and a manager
// whose event window can be reached from outside.
#ifndef KORVANE_BENCH_HOST_H
#define KORVANE_BENCH_HOST_H

#include <windows.h>

#include "Korvane.h"
#include "host_window.h"

namespace bench {

// A plain top-level window; its procedure hands every message to
// DefWindowProcA, and nothing else, so it is the cheapest dispatch there is.
using PlainWindow = testhost::HostWindow;

// A memory-transfer manager that shows its event window.
class ExposedManager : public CMemBufDSManager {
public:
    using CMemBufDSManager::CMemBufDSManager;
    HWND EventWindow() const { return hEventWnd; }
};

// A message of `message` addressed to `hwnd`, as a message loop hands it to
// DispatchMessageA.
MSG MessageFor(HWND hwnd, UINT message);

// True when the benchmarks run in CI's smoke mode (KORVANE_BENCH_SMOKE set
// and not "0"): tiny sizes, only to prove they still build and work.
bool SmokeRun();

}  // namespace bench

#endif  // KORVANE_BENCH_HOST_H
