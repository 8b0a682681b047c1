#include "recording_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace session {

RecordingWriter::RecordingWriter(std::FILE* file, const std::string& recorder, std::string path,
                                 std::function<void(const std::string&)> report)
    : file_(file), path_(std::move(path)), report_(std::move(report)), writer_(file, recorder) {
    if (!writer_.ok()) {
        std::unique_lock<std::mutex> lock(mutex_);
        Fail(lock, errno);
    }
}

RecordingWriter::~RecordingWriter() { Finish(); }

bool RecordingWriter::TakeBuffer(std::vector<std::uint8_t>& buffer) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return buffersOut_ < kBuffers || failed() || forked_ || finished_; });
    if (failed() || forked_ || finished_) {
        return false;
    }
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
        if (call.strip) {
            GiveBack(std::move(call.bytes));
        }
        return false;
    }
    queue_.push_back(std::move(call));
    if (!thread_.running() && !thread_.Start(&RecordingWriter::RunThread, this)) {
        // No thread to be had: written here, as if the writer were as
        // fast as the host.
        WriteQueued(lock);
        return !failed();
    }
    work_.notify_one();
    return true;
}

bool RecordingWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (forked_ || finished_) {
        return !failed();
    }
    StopThread(lock);
    if (!failed() && std::fflush(file_) != 0) {
        Fail(lock, errno);
    }
    return !failed();
}

bool RecordingWriter::Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (forked_ || finished_) {
        return !failed();
    }
    StopThread(lock);
    finished_ = true;
    if (!failed() && !writer_.Finish()) {
        Fail(lock, errno);
    }
    space_.notify_all();
    return !failed();
}

bool RecordingWriter::FinishAfterThreadEnded() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || (thread_.running() && phase_.load() == Phase::kBusy)) {
        if (!failed()) {
            report_("korvane recorder: the process ended while the session file " + path_ +
                    " was being written; the session ends at its last whole call");
        }
        return false;
    }
    if (forked_ || finished_) {
        return !failed();
    }
    // The system ended the thread waiting or deflating: the file holds
    // nothing of the oldest call yet, which is written again from the start.
    thread_.Forget();
    WriteQueued(lock);
    finished_ = true;
    if (!failed() && !writer_.Finish()) {
        Fail(lock, errno);
    }
    return !failed();
}

void RecordingWriter::LockForFork() {
    Flush();
    mutex_.lock();
}

void RecordingWriter::UnlockAfterForkInParent() { mutex_.unlock(); }

void RecordingWriter::ForgetAfterForkInChild() {
    forked_ = true;
    thread_.Forget();
    mutex_.unlock();
}

bool RecordingWriter::threadRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.running();
}

std::size_t RecordingWriter::mostBuffersOut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostBuffersOut_;
}

void RecordingWriter::RunThread(void* self) { static_cast<RecordingWriter*>(self)->Run(); }

void RecordingWriter::Run() {
    StripDeflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        phase_.store(Phase::kIdle);
        work_.wait(lock, [&] { return !queue_.empty() || stopping_ || failed(); });
        if (queue_.empty() || failed()) {
            break;
        }
        WriteOldest(lock, deflater);
    }
}

void RecordingWriter::WriteOldest(std::unique_lock<std::mutex>& lock, StripDeflater& deflater) {
    // Only this thread takes calls off the queue, and a deque's elements
    // stay where they are while the host adds more behind them.
    PendingCall& oldest = queue_.front();
    phase_.store(Phase::kBusy);
    lock.unlock();
    if (oldest.strip) {
        StripRecord& strip = oldest.stripRecord;
        if (oldest.deflate) {
            strip.deflated.resize(StripDeflater::Bound(strip.byteCount));
            std::size_t size = 0;
            phase_.store(Phase::kDeflating);
            const bool deflated = deflater.Deflate(oldest.bytes.data(), strip.byteCount, strip.deflated.data(), size);
            phase_.store(Phase::kBusy);
            strip.deflated.resize(deflated ? size : 0);
        }
        oldest.call.after = EncodeStrip(strip);
    }
    const bool written = writer_.WriteCall(oldest.call);
    const int error = errno;
    lock.lock();
    if (oldest.strip) {
        GiveBack(std::move(oldest.bytes));
    }
    queue_.pop_front();
    space_.notify_all();
    if (!written) {
        Fail(lock, error);
    }
}

void RecordingWriter::WriteQueued(std::unique_lock<std::mutex>& lock) {
    StripDeflater deflater;
    while (!queue_.empty() && !failed()) {
        WriteOldest(lock, deflater);
    }
}

void RecordingWriter::GiveBack(std::vector<std::uint8_t>&& buffer) {
    --buffersOut_;
    if (spare_.size() < kBuffers) {
        spare_.push_back(std::move(buffer));
    }
    space_.notify_all();
}

void RecordingWriter::Fail(std::unique_lock<std::mutex>&, int error) {
    if (failed()) {
        return;
    }
    failed_.store(true, std::memory_order_release);
    for (PendingCall& call : queue_) {
        if (call.strip) {
            GiveBack(std::move(call.bytes));
        }
    }
    queue_.clear();
    space_.notify_all();
    work_.notify_all();
    report_("korvane recorder: cannot write the session file " + path_ + " (" +
            (error != 0 ? std::strerror(error) : "write failed") + "); recording nothing more");
}

void RecordingWriter::StopThread(std::unique_lock<std::mutex>& lock) {
    if (!thread_.running() || thread_.IsCurrent()) {
        return;
    }
    stopping_ = true;
    work_.notify_one();
    lock.unlock();
    thread_.Join();
    lock.lock();
    stopping_ = false;
}

}  // namespace session
