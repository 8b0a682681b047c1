// The recorder: a Data Source Manager that a host loads in place of the
// real one, passing every call through unchanged and writing it to a
// session file (docs/session-format.md).
//
// KORVANE_RECORD_FILE names the session file; KORVANE_RECORD_DSM the real
// manager, by full path (by default, the twain_32.dll beside the host's
// executable, the one the host would have loaded). A session file that
// cannot be written does not change what the host sees: the calls still
// pass, and the recorder says once on standard error that it records
// nothing.
#ifndef KORVANE_SESSION_RECORDER_H
#define KORVANE_SESSION_RECORDER_H

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "KorvaneTwain.h"
#include "session_file.h"

namespace session {

class Recorder {
public:
    static Recorder& Instance();
    ~Recorder();

    TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data);

private:
    Recorder();
    // The real manager's entry point; null when it cannot be loaded.
    DSMENTRYPROC RealEntry();

    std::mutex mutex_;
    DSMENTRYPROC real_ = nullptr;
    bool realTried_ = false;
    std::FILE* file_ = nullptr;
    std::unique_ptr<SessionWriter> writer_;
    std::uint64_t sequence_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace session

#endif  // KORVANE_SESSION_RECORDER_H
