// Rows on their way to the writers, written on a thread of their own, so
// that reading the source (on the manager's thread) and encoding and
// writing the file overlap.
//
// The rows are copied into a few buffers of fixed size that the writer's
// thread hands back once written: memory stays flat whatever the page and
// however many pages, and a writer slower than the source holds the
// source back instead of letting rows pile up. Only the thread that hands
// rows over calls the members. What the rows go to is written by one
// thread at a time between Begin and Finish or Drop (the writer's, and in
// Finish the caller's, once the writer is idle), and may be used freely
// outside them.
#ifndef KORVANE_SCAN_ROW_PIPELINE_H
#define KORVANE_SCAN_ROW_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "row_sink.h"

namespace scan {

class RowPipeline : public RowSink {
public:
    // A buffer holds as many whole rows as fit in `bufferBytes` (one at
    // least); `buffers` of them (two at least) are all the memory taken.
    explicit RowPipeline(std::size_t bufferBytes = kDefaultBufferBytes, std::size_t buffers = kDefaultBuffers);
    // Drops what is still waiting and waits for the row in hand.
    ~RowPipeline() override;
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // 1 MiB in all. Measured: larger buffers make no page faster, and a
    // page smaller than a buffer is written without a hand-over.
    static constexpr std::size_t kDefaultBufferBytes = std::size_t{256} << 10;
    static constexpr std::size_t kDefaultBuffers = 4;

    // A page begins: its rows, `rowBytes` each, go to `next`.
    void Begin(RowSink& next, std::size_t rowBytes);
    // Copies the row; waits while every buffer is full. False once `next`
    // has refused a row: the rows after it are not written.
    bool WriteRow(const std::uint8_t* row) override;
    // Waits until every row is written; false when `next` refused one.
    // What `next` threw comes out here.
    bool Finish();
    // Rows not yet taken up by the writer's thread are dropped; waits for
    // those it holds. What `next` threw comes out here.
    void Drop();
    // True when `next` refused a row of this page.
    bool failed() const { return failed_; }
    // Rows handed over that the writer's thread has not taken up yet.
    std::size_t rowsWaiting() const;

private:
    struct Buffer {
        std::vector<std::uint8_t> bytes;
        std::size_t rows = 0;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void WriteRows();
    // Hands the buffer's rows to `next`, on whichever thread holds it.
    void WriteBuffer(Buffer& buffer);
    void Hand(std::size_t buffer);
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock);
    void RethrowWhatTheWriterThrew();

    const std::size_t bufferBytes_;
    std::vector<Buffer> buffers_;
    RowSink* next_ = nullptr;
    std::size_t rowBytes_ = 0;
    std::size_t rowsPerBuffer_ = 1;
    std::size_t filling_ = kNone;  // the buffer rows are copied into, the handing thread's own
    std::atomic<bool> failed_{false};
    bool direct_ = false;  // no thread could be started: rows go straight to `next`

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> free_;
    std::deque<std::size_t> waiting_;
    bool writing_ = false;  // the writer's thread holds a buffer
    bool stop_ = false;
    std::exception_ptr thrown_;
    // Started with the first page, so that a run that scans nothing has
    // no thread.
    std::thread writer_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_ROW_PIPELINE_H
