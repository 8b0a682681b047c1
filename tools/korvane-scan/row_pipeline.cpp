#include "row_pipeline.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace scan {

RowPipeline::RowPipeline(std::size_t bufferBytes, std::size_t buffers)
    : bufferBytes_(bufferBytes), buffers_(std::max<std::size_t>(buffers, 2)) {
    for (std::size_t i = buffers_.size(); i > 0; --i) {
        free_.push_back(i - 1);
    }
}

RowPipeline::~RowPipeline() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        waiting_.clear();
    }
    // The row in hand is the last one written.
    failed_ = true;
    changed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

void RowPipeline::Begin(RowSink& next, std::size_t rowBytes) {
    next_ = &next;
    rowBytes_ = std::max<std::size_t>(rowBytes, 1);
    rowsPerBuffer_ = std::max<std::size_t>(bufferBytes_ / rowBytes_, 1);
    failed_ = false;
    if (writer_.joinable() || direct_) {
        return;
    }
    try {
        writer_ = std::thread([this] { WriteRows(); });
    } catch (const std::system_error&) {
        // No thread to be had: the rows are written as they come, as
        // slowly as that is, rather than not at all.
        direct_ = true;
    }
}

bool RowPipeline::WriteRow(const std::uint8_t* row) {
    if (failed_) {
        return false;
    }
    if (direct_) {
        failed_ = !next_->WriteRow(row);
        return !failed_;
    }
    if (filling_ == kNone) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || failed_; });
        if (failed_) {
            return false;
        }
        filling_ = free_.back();
        free_.pop_back();
        // Sized on first use and kept: the pool is handed back, never freed.
        buffers_[filling_].bytes.resize(rowsPerBuffer_ * rowBytes_);
    }
    Buffer& buffer = buffers_[filling_];
    std::memcpy(buffer.bytes.data() + buffer.rows * rowBytes_, row, rowBytes_);
    if (++buffer.rows == rowsPerBuffer_) {
        Hand(filling_);
        filling_ = kNone;
    }
    return true;
}

void RowPipeline::Hand(std::size_t buffer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(buffer);
    }
    changed_.notify_all();
}

bool RowPipeline::Finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        WaitUntilIdle(lock);
    }
    RethrowWhatTheWriterThrew();
    if (filling_ != kNone) {
        // The writer's thread is idle: the last rows are written here,
        // which spares a page smaller than a buffer two hand-overs.
        const std::size_t last = filling_;
        filling_ = kNone;
        {
            // Only this thread takes buffers up, and not before the rows are written.
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(last);
        }
        WriteBuffer(buffers_[last]);
    }
    return !failed_;
}

void RowPipeline::WriteBuffer(Buffer& buffer) {
    // Counted out first, so that the buffer comes back empty even when
    // `next` throws.
    const std::size_t rows = buffer.rows;
    buffer.rows = 0;
    for (std::size_t row = 0; row < rows && !failed_; ++row) {
        if (!next_->WriteRow(buffer.bytes.data() + row * rowBytes_)) {
            failed_ = true;
        }
    }
}

void RowPipeline::Drop() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (filling_ != kNone) {
            buffers_[filling_].rows = 0;
            free_.push_back(filling_);
            filling_ = kNone;
        }
        for (const std::size_t buffer : waiting_) {
            buffers_[buffer].rows = 0;
            free_.push_back(buffer);
        }
        waiting_.clear();
        WaitUntilIdle(lock);
    }
    RethrowWhatTheWriterThrew();
}

std::size_t RowPipeline::rowsWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t rows = 0;
    for (const std::size_t buffer : waiting_) {
        rows += buffers_[buffer].rows;
    }
    return rows;
}

void RowPipeline::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void RowPipeline::RethrowWhatTheWriterThrew() {
    std::exception_ptr thrown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(thrown, thrown_);
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

void RowPipeline::WriteRows() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_) {
            return;
        }
        const std::size_t index = waiting_.front();
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        // Nothing may leave the thread: what the writer throws waits for
        // the handing thread. After a refusal the rows are only handed back.
        try {
            WriteBuffer(buffers_[index]);
        } catch (...) {
            failed_ = true;
            lock.lock();
            thrown_ = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        writing_ = false;
        free_.push_back(index);
        changed_.notify_all();
    }
}

}  // namespace scan
