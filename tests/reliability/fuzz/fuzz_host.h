// What both fuzz targets need beside their host window (host_window.h) and
// the scripted Data Source Manager answering from the fuzzer's input.
#ifndef KORVANE_RELIABILITY_FUZZ_HOST_H
#define KORVANE_RELIABILITY_FUZZ_HOST_H

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "Korvane.h"

namespace testhost {

// Reports a broken promise of the library and stops the run: libFuzzer
// keeps the input that did it.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

}  // namespace testhost

#endif  // KORVANE_RELIABILITY_FUZZ_HOST_H
