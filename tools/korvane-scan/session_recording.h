// --record: the recorder (session/recorder) put between the library and the
// Data Source Manager for this run, before the manager is loaded.
#ifndef KORVANE_SCAN_SESSION_RECORDING_H
#define KORVANE_SCAN_SESSION_RECORDING_H

#include <string>

namespace scan {

// False, with `error` saying why, when the recorder is not installed beside
// the tool or the session file cannot be written.
bool StartRecording(const std::string& sessionPath, std::string& error);

}  // namespace scan

#endif  // KORVANE_SCAN_SESSION_RECORDING_H
