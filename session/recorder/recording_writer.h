// The recorder's writer: the host's thread only copies what crosses the
// manager (a call's records, a strip's bytes into a buffer handed back
// here) and queues it; the writer's threads (one a core, up to
// kMostThreads) deflate the strips, each strip on one thread, and write the
// calls in the order they were queued, one thread at a time, through a
// SessionWriter: the same file as writing them on the host's thread gave.
//
// Memory stays flat: at most kBuffers strips' bytes are out (with the host
// or queued) and at most kMostQueued calls wait, so a writer slower than
// the host holds the host back instead of growing. The first failed write
// ends the session's writing: it is reported once, what waits is dropped,
// and every later call is refused at once, so the host is never held.
#ifndef KORVANE_SESSION_RECORDING_WRITER_H
#define KORVANE_SESSION_RECORDING_WRITER_H

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "record_codec.h"
#include "session_file.h"
#include "writer_thread.h"

namespace session {

// A call on its way to the file. With `strip`, its record after the call
// is `stripRecord` with `bytes` deflated into it (none when `deflate` is
// false: the strip's memory was not readable).
struct PendingCall {
    Call call;
    bool strip = false;
    bool deflate = false;
    StripRecord stripRecord;
    std::vector<std::uint8_t> bytes;
};

class RecordingWriter {
public:
    static constexpr std::size_t kMostThreads = 4;
    static constexpr std::size_t kBuffers = kMostThreads + 2;
    static constexpr std::size_t kMostQueued = 1024;

    // Writes the header to `file` (which the caller closes after Finish);
    // `report` is told of a failure once, in a sentence naming `path`.
    RecordingWriter(std::FILE* file, const std::string& recorder, std::string path,
                    std::function<void(const std::string&)> report);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // A buffer for a strip's bytes into `buffer`: one the writer handed
    // back when there is one. Waits while kBuffers are out; false at once
    // after a failure (no buffer is then out).
    bool TakeBuffer(std::vector<std::uint8_t>& buffer);
    // Queues `call` (its buffer, if any, comes back to the writer). One
    // caller at a time queues, flushes or finishes, in the calls' order.
    // False, dropping it, once writing has failed.
    bool Submit(PendingCall&& call);
    // Everything queued written and flushed, and the thread joined (the
    // next call starts one again): at MSG_CLOSEDSM, before a fork.
    bool Flush();
    // Flush, then the end record: the session is complete. Once only.
    bool Finish();
    // Waits until every call queued is written (not flushed): the host
    // is then free to end the process with nothing in flight.
    void Drain();
    // Finish where the threads were ended by the system (Windows, at a
    // process's end, under the loader lock): only when every call queued
    // was written, so no thread was stopped inside a write; otherwise the
    // session ends at its last whole call, and the report says so. Either
    // way nothing of the threads' is touched again (abandoned()): a thread
    // the system stopped may hold a lock.
    bool FinishAfterThreadEnded();
    bool abandoned() const { return abandoned_.load(); }

    // In a forked child: the file is the parent's, so the child writes
    // nothing more to it (Flush before the fork left nothing buffered).
    void LockForFork();
    void UnlockAfterForkInParent();
    void ForgetAfterForkInChild();

    bool failed() const { return failed_.load(std::memory_order_acquire); }
    bool threadRunning() const;
    std::size_t threadCount() const { return threadCount_; }
    // The most buffers ever out at once, for the tests of the bound.
    std::size_t mostBuffersOut() const;

private:
    enum class State { kWaiting, kDeflating, kReady };
    struct Queued {
        PendingCall pending;
        State state;
    };
    static void RunThread(void* self);
    void Run();
    // The next strip no thread deflates yet; null when none waits.
    Queued* NextToDeflate();
    bool HeadReady() const { return !writing_ && !queue_.empty() && queue_.front().state == State::kReady; }
    // Deflates a strip's bytes into its record after the call.
    static void Deflate(PendingCall& pending, StripDeflater& deflater);
    // Writes the oldest call, ready, and takes it off the queue; called
    // with `lock` held, which it releases while it writes.
    void WriteHead(std::unique_lock<std::mutex>& lock);
    // Writes what is queued on the calling thread, no other running.
    void WriteQueued(std::unique_lock<std::mutex>& lock);
    bool StartThreads();
    void GiveBack(std::vector<std::uint8_t>&& buffer);
    // After the first failed write: says so and wakes everyone; what is
    // queued is dropped once no thread runs (DropQueue).
    void Fail(int error);
    void DropQueue();
    // Lets the threads write what is queued and joins them (not from one
    // of them).
    void StopThreads(std::unique_lock<std::mutex>& lock);
    bool AnyThreadRunning() const;

    std::FILE* file_;
    std::string path_;
    std::function<void(const std::string&)> report_;
    SessionWriter writer_;

    mutable std::mutex mutex_;
    std::condition_variable work_;   // the threads wait for calls
    std::condition_variable space_;  // the host waits for room
    std::deque<Queued> queue_;
    std::size_t taken_ = 0;        // calls written and off the queue
    std::size_t nextDeflate_ = 0;  // the queue's next strip to look at, counted as taken_
    bool writing_ = false;
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t buffersOut_ = 0;
    std::size_t mostBuffersOut_ = 0;
    bool stopping_ = false;
    bool forked_ = false;
    bool finished_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> abandoned_{false};
    // Calls queued, and calls written, ever: equal when none is in flight.
    std::atomic<std::uint64_t> queued_{0};
    std::atomic<std::uint64_t> written_{0};
    std::size_t threadCount_ = 1;
    WriterThread threads_[kMostThreads];
};

}  // namespace session

#endif  // KORVANE_SESSION_RECORDING_WRITER_H
