#include "session_recording.h"

namespace scan {

// Refused when the command line is read; kept for the call's sake.
bool StartRecording(const std::string&, std::string& error) {
    error = "--record is not available on Windows: put the recorder beside the host instead";
    return false;
}

}  // namespace scan
