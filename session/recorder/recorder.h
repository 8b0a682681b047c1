// The recorder: a Data Source Manager that a host loads in place of the
// real one, passing every call through unchanged and writing it to a
// session file (docs/session-format.md, docs/recording.md).
//
// It records whichever side calls: the host, a source that imports the
// manager (and so binds to the recorder: its DAT_NULL events), the calls
// made through the entry point it hands out at DAT_ENTRYPOINT in place of
// the manager's, and the manager's calls of a callback a host registers
// (DAT_CALLBACK), which it registers in its own name and passes on.
//
// KORVANE_RECORD_FILE names the session file; KORVANE_RECORD_DSM the real
// manager, by full path (recorder_platform.h says where it looks without).
// A session file that cannot be written does not change what the host
// sees: the calls still pass, and the recorder says once on standard error
// that it records nothing (more).
//
// The host's thread only copies what crosses; the writer's threads deflate
// and write (recording_writer.h). Only strips run ahead of the file: any
// other call returns once everything queued is written. The file is
// flushed and the threads joined at each MSG_CLOSEDSM (they start again
// with the next call) and before a fork (the child records nothing into
// its parent's file); the session is completed when the process ends or
// the module is unloaded (on Windows from the detach: EndAtDetach).
#ifndef KORVANE_SESSION_RECORDER_H
#define KORVANE_SESSION_RECORDER_H

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "recording_writer.h"

namespace session {

class Recorder {
public:
    static Recorder& Instance();
    ~Recorder();

    TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data);
    TW_UINT16 EntryHandedOut(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                             TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Callback(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                       TW_MEMREF data);

    // The module's detach on Windows (the loader lock held): completes the
    // session, if one was recorded, without joining a thread. With
    // `processEnding` the system has already ended the writer's thread; on
    // FreeLibrary none runs (writer_thread.h).
    static void EndAtDetach(bool processEnding);

private:
    // A party by value: Id and product name, as a source is known to both
    // host and manager.
    struct Party {
        TW_UINT32 id;
        std::string product;
        bool Is(const TW_IDENTITY* identity) const;
    };
    struct RegisteredCallback {
        Party source;
        TW_MEMREF proc;
    };

    Recorder();
    // The real manager's entry point; null when none can be loaded.
    DSMENTRYPROC RealEntry();
    TW_UINT16 Through(DSMENTRYPROC manager, pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg,
                      TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    // Calls `target` and writes the call as `side` made it; `around`, when
    // given, runs just before the call (true) and just after it (false).
    template <typename Around>
    TW_UINT16 Record(Side side, DSMENTRYPROC target, pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg,
                     TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, Around around);
    Side SideOf(const TW_IDENTITY* origin);
    bool Recording() const { return writer_ != nullptr && !writer_->failed(); }
    static void LockForFork();
    static void UnlockAfterForkInParent();
    static void ForgetAfterForkInChild();
    void NoteSource(TW_UINT16 msg, const TW_IDENTITY* source);
    void NoteCallback(const TW_IDENTITY* source, TW_MEMREF proc);
    TW_MEMREF CallbackFor(const TW_IDENTITY* source);

    std::mutex mutex_;
    DSMENTRYPROC real_ = nullptr;
    bool realTried_ = false;
    DSMENTRYPROC handedOut_ = nullptr;  // what the manager gave at DAT_ENTRYPOINT
    std::vector<Party> openSources_;
    std::vector<RegisteredCallback> callbacks_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<RecordingWriter> writer_;
    std::uint64_t sequence_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace session

#endif  // KORVANE_SESSION_RECORDER_H
