// The tool's exit status, as scripts see it.
#ifndef KORVANE_SCAN_EXIT_CODES_H
#define KORVANE_SCAN_EXIT_CODES_H

namespace scan {

enum ExitCode : int {
    kExitSaved = 0,
    kExitUsage = 1,
    kExitNoSource = 2,
    kExitCancelled = 3,
    kExitTwainFailure = 4,
    kExitOutputError = 5,
    kExitNoPaper = 6,
    // --replay: the host asked what the recording cannot answer.
    kExitReplayDiverged = 7,
};

}  // namespace scan

#endif  // KORVANE_SCAN_EXIT_CODES_H
