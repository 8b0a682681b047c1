// Standard input, output and error as the tool was started with them. A
// descriptor among 0-2 that was closed would be taken by the next file the
// tool opens, so that the image went where messages go, or messages into
// the image: each is opened on the null device first, and remembered.
#ifndef KORVANE_SCAN_STANDARD_STREAMS_H
#define KORVANE_SCAN_STANDARD_STREAMS_H

namespace scan {

// Called first thing, before any file is opened.
void GuardStandardStreams();

// True when the tool was started with standard output closed.
bool StandardOutputClosed();

}  // namespace scan

#endif  // KORVANE_SCAN_STANDARD_STREAMS_H
