// Windows: a program started without standard handles has none to lose;
// files the tool opens never take their place.
#include <windows.h>

#include "standard_streams.h"

namespace scan {

namespace {

bool outputClosed = false;

}  // namespace

void GuardStandardStreams() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    outputClosed = output == nullptr || output == INVALID_HANDLE_VALUE;
}

bool StandardOutputClosed() { return outputClosed; }

}  // namespace scan
