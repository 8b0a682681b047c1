// What both fuzz targets need beside their host window (host_window.h) and
// the scripted Data Source Manager answering from the fuzzer's input.
#ifndef KORVANE_RELIABILITY_FUZZ_HOST_H
#define KORVANE_RELIABILITY_FUZZ_HOST_H

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Korvane.h"

namespace testhost {

// Reports a broken promise of the library and stops the run: libFuzzer
// keeps the input that did it.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

// Global memory holding `bytes`; null for none, or when none can be had.
inline HGLOBAL GlobalCopy(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (h != nullptr) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

}  // namespace testhost

#endif  // KORVANE_RELIABILITY_FUZZ_HOST_H
