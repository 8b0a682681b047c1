/*
 * Passes calls from the host's thread to the file through one queue, guarded by one mutex. A call
 * with a strip enters waiting, is deflated outside the lock and becomes ready; a call without one
 * enters ready. Only a ready call at the head is written, and one at a time, which keeps the file
 * in queue order however the deflating finishes. Threads start with the first queued call and are
 * joined by a flush or finish, after which another call may start them again. A failure wakes all
 * waiters and turns later calls away.
 */
#include "recording_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace session {

RecordingWriter::RecordingWriter(std::FILE* file, const std::string& recorder, std::string path,
                                 std::function<void(const std::string&)> report)
    : file_(file),
      path_(std::move(path)),
      report_(std::move(report)),
      writer_(file, recorder),
      threadCount_(std::min<std::size_t>(kMostThreads, UsableCores())) {
    if (!writer_.ok()) {
        std::lock_guard<std::mutex> lock(mutex_);
        Fail(errno);
    }
}

RecordingWriter::~RecordingWriter() {
    if (abandoned()) {
        return;
    }
    Finish();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!forked_) {
        DropQueue();
    }
}

bool RecordingWriter::TakeBuffer(std::vector<std::uint8_t>& buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return buffersOut_ < kBuffers || failed() || forked_ || finished_; });
    if (failed() || forked_ || finished_) {
        return false;
    }
    // The buffer counts as out even when there is no spare and the caller fills its own vector, so
    // each success here needs one GiveBack, through Submit.
    mostBuffersOut_ = std::max(mostBuffersOut_, ++buffersOut_);
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
    }
    return true;
}

bool RecordingWriter::Submit(PendingCall&& call) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return queue_.size() < kMostQueued || failed() || forked_ || finished_; });
    if (failed() || forked_ || finished_) {
        // A refused call still returns its buffer, or the count of buffers out would stay too
        // high.
        if (call.strip) {
            GiveBack(std::move(call.bytes));
        }
        return false;
    }
    const State state = call.strip ? State::kWaiting : State::kReady;
    queue_.push_back(Queued{std::move(call), state});
    // Counted under the lock, before a thread can see the call, so the written count cannot
    // overtake this one.
    queued_.fetch_add(1, std::memory_order_release);
    if (!AnyThreadRunning() && !StartThreads()) {
        // No thread to be had: written here, as if the writer were as
        // fast as the host.
        WriteQueued(lock);
        return !failed();
    }
    work_.notify_all();
    return true;
}

bool RecordingWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (forked_ || finished_) {
        return !failed();
    }
    StopThreads(lock);
    if (!failed() && std::fflush(file_) != 0) {
        Fail(errno);
    }
    return !failed();
}

bool RecordingWriter::Finish() {
    if (abandoned()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (forked_ || finished_) {
        return !failed();
    }
    StopThreads(lock);
    // Set before the end record is written: a second Finish then only returns the outcome and adds
    // no second record.
    finished_ = true;
    if (!failed() && !writer_.Finish()) {
        Fail(errno);
    }
    space_.notify_all();
    return !failed();
}

void RecordingWriter::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A failed writer may never bring the counts level, so failure must end the wait too.
    space_.wait(lock, [&] { return written_.load() == queued_.load() || failed() || forked_; });
}

bool RecordingWriter::FinishAfterThreadEnded() {
    // Unlocked: every other thread of the process has ended.
    if (abandoned_.exchange(true) || failed() || finished_) {
        return !failed();
    }
    // Equal counts mean that WriteCall has returned for each queued call. With 5 queued and 4
    // written, the fifth may be half in the file, and an end record must not follow it.
    if (written_.load(std::memory_order_acquire) != queued_.load(std::memory_order_acquire)) {
        report_("korvane recorder: the process ended while the session file " + path_ +
                " was being written; the session ends at its last whole call");
        return false;
    }
    // No thread was inside a write: the file is as the last one left it.
    return writer_.Finish();
}

// The mutex stays held across the fork, so that neither process gets the queue half changed; each
// side then unlocks its own copy.
void RecordingWriter::LockForFork() {
    Flush();
    mutex_.lock();
}

void RecordingWriter::UnlockAfterForkInParent() { mutex_.unlock(); }

void RecordingWriter::ForgetAfterForkInChild() {
    // From here on TakeBuffer and Submit refuse, and Flush and Finish return before they reach the
    // file.
    forked_ = true;
    for (WriterThread& thread : threads_) {
        thread.Forget();
    }
    mutex_.unlock();
}

bool RecordingWriter::threadRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return AnyThreadRunning();
}

std::size_t RecordingWriter::mostBuffersOut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostBuffersOut_;
}

void RecordingWriter::RunThread(void* self) { static_cast<RecordingWriter*>(self)->Run(); }

// One thread's loop. Writing a ready head comes before deflating, as it frees room for the host.
// When stopping, a thread leaves only once the queue is empty, so the queued calls still reach the
// file unless a write fails.
void RecordingWriter::Run() {
    StripDeflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Queued* strip = nullptr;
        // The test also picks the strip. If no other condition holds after the wait, `strip` is
        // set, and the lock held since then keeps another thread from picking the same one.
        work_.wait(lock, [&] {
            return failed() || HeadReady() || (strip = NextToDeflate()) != nullptr || (stopping_ && queue_.empty());
        });
        if (failed() || (queue_.empty() && stopping_)) {
            break;
        }
        if (HeadReady()) {
            WriteHead(lock);
            continue;
        }
        // Only the thread that writes the oldest call takes it off the
        // queue, and that waits until this strip is ready: it stays where
        // it is while the host adds calls behind it.
        strip->state = State::kDeflating;
        lock.unlock();
        Deflate(strip->pending, deflater);
        lock.lock();
        strip->state = State::kReady;
        work_.notify_all();
    }
    work_.notify_all();
}

RecordingWriter::Queued* RecordingWriter::NextToDeflate() {
    // Both counters run over all calls ever queued, so their difference is an index: with 10 taken
    // and 12 next, the scan starts at queue_[2]. Calls without a strip can be written before the
    // scan reaches them; without the max the unsigned difference would then wrap.
    nextDeflate_ = std::max(nextDeflate_, taken_);
    while (nextDeflate_ - taken_ < queue_.size()) {
        Queued& queued = queue_[nextDeflate_ - taken_];
        if (queued.state == State::kWaiting) {
            // Not stepped over yet: the caller marks it as deflating, and the next scan passes it.
            return &queued;
        }
        ++nextDeflate_;
    }
    return nullptr;
}

// Touches only this call and the thread's own deflater, so several strips can be deflated at once
// without the lock.
void RecordingWriter::Deflate(PendingCall& pending, StripDeflater& deflater) {
    StripRecord& strip = pending.stripRecord;
    if (pending.deflate) {
        strip.deflated.resize(StripDeflater::Bound(strip.byteCount));
        std::size_t size = 0;
        const bool deflated = deflater.Deflate(pending.bytes.data(), strip.byteCount, strip.deflated.data(), size);
        // Cut from the worst-case bound to the real size, or to nothing if deflating failed; the
        // record is encoded either way.
        strip.deflated.resize(deflated ? size : 0);
    }
    pending.call.after = EncodeStrip(strip);
}

void RecordingWriter::WriteHead(std::unique_lock<std::mutex>& lock) {
    // Keeps HeadReady false while the lock is off, so no second thread starts a write. The
    // reference below stays valid meanwhile, because adding to the end of a deque moves no
    // element.
    writing_ = true;
    PendingCall& oldest = queue_.front().pending;
    lock.unlock();
    const bool written = writer_.WriteCall(oldest.call);
    // Read at once, before another library call can change it.
    const int error = errno;
    // Counted before the lock is retaken: a thread ended while it waits for the mutex has already
    // counted its write.
    written_.fetch_add(1, std::memory_order_release);
    lock.lock();
    if (oldest.strip) {
        GiveBack(std::move(oldest.bytes));
    }
    queue_.pop_front();
    ++taken_;
    writing_ = false;
    space_.notify_all();
    work_.notify_all();
    if (!written) {
        Fail(error);
    }
}

void RecordingWriter::WriteQueued(std::unique_lock<std::mutex>& lock) {
    StripDeflater deflater;
    while (!queue_.empty() && !failed()) {
        Queued& oldest = queue_.front();
        if (oldest.state != State::kReady) {
            Deflate(oldest.pending, deflater);
            oldest.state = State::kReady;
        }
        WriteHead(lock);
    }
}

bool RecordingWriter::StartThreads() {
    std::size_t started = 0;
    for (std::size_t i = 0; i < threadCount_; ++i) {
        started += threads_[i].Start(&RecordingWriter::RunThread, this) ? 1 : 0;
    }
    // One thread is enough to go on, since each can both deflate and write.
    return started > 0;
}

bool RecordingWriter::AnyThreadRunning() const {
    return std::any_of(std::begin(threads_), std::end(threads_), [](const WriterThread& t) { return t.running(); });
}

void RecordingWriter::GiveBack(std::vector<std::uint8_t>&& buffer) {
    --buffersOut_;
    if (spare_.size() < kBuffers) {
        spare_.push_back(std::move(buffer));
    }
    space_.notify_all();
}

// Needs the mutex held. `report_` runs under it, so it must not call back into a method that
// locks.
void RecordingWriter::Fail(int error) {
    if (failed()) {
        return;
    }
    failed_.store(true, std::memory_order_release);
    space_.notify_all();
    work_.notify_all();
    report_("korvane recorder: cannot write the session file " + path_ + " (" +
            (error != 0 ? std::strerror(error) : "write failed") + "); recording nothing more");
}

void RecordingWriter::DropQueue() {
    for (Queued& queued : queue_) {
        if (queued.pending.strip) {
            GiveBack(std::move(queued.pending.bytes));
        }
    }
    // Dropped calls count as taken, which keeps the deflate index in step with the emptied queue.
    taken_ += queue_.size();
    queue_.clear();
}

void RecordingWriter::StopThreads(std::unique_lock<std::mutex>& lock) {
    // A thread cannot join itself, so a call from one of the writer's own threads returns here.
    if (!AnyThreadRunning() || std::any_of(std::begin(threads_), std::end(threads_),
                                           [](const WriterThread& t) { return t.IsCurrent(); })) {
        return;
    }
    stopping_ = true;
    work_.notify_all();
    // The threads need the mutex to empty the queue and leave; joining with it held would
    // deadlock.
    lock.unlock();
    for (WriterThread& thread : threads_) {
        thread.Join();
    }
    lock.lock();
    // Left set, it would make newly started threads leave as soon as the queue ran empty.
    stopping_ = false;
    // After a failure the threads leave calls behind, which can go now that no thread refers to
    // them.
    if (failed()) {
        DropQueue();
    }
}

}  // namespace session
