// How many threads an encoder should compress on.
#ifndef KORVANE_SCAN_USABLE_CORES_H
#define KORVANE_SCAN_USABLE_CORES_H

namespace scan {

// The processors this process may run on (its affinity, where the system
// says), at least 1.
unsigned UsableCores();
// Worker threads for one image's compression: the usable cores, at most 8
// (past that a page's bands are too few to share).
unsigned EncoderThreads();

}  // namespace scan

#endif  // KORVANE_SCAN_USABLE_CORES_H
