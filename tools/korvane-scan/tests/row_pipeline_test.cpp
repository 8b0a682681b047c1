// The rows' writer thread: every row arrives once and in order, memory
// stays bounded against a slow writer, a refusal stops the rows promptly
// even with every buffer full, and a drop leaves the rows waiting unwritten.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "row_pipeline.h"

namespace scan {
namespace {

constexpr std::size_t kRowBytes = 16;
// One row a buffer: how many rows the pipeline holds is its buffer count.
constexpr std::size_t kBuffers = 3;

std::vector<std::uint8_t> Row(std::uint32_t number) {
    std::vector<std::uint8_t> row(kRowBytes, static_cast<std::uint8_t>(number));
    row[0] = static_cast<std::uint8_t>(number >> 8);
    return row;
}

std::uint32_t Number(const std::uint8_t* row) { return (std::uint32_t{row[0]} << 8) | row[1]; }

// Records the rows' numbers; refuses the row `refuseAt` (counting from 0)
// or throws at it; with `slow`, takes its time, so that the handing thread
// runs ahead. Checks with each row that no more than `bound` rows were
// handed over and not yet written.
class RecordingSink : public RowSink {
public:
    enum class AtRow { kRefuse, kThrow };

    bool WriteRow(const std::uint8_t* row) override {
        const std::size_t index = numbers.size();
        if (slow) {
            std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (index == refuseAt) {
            if (atRow == AtRow::kThrow) {
                throw std::bad_alloc();
            }
            return false;
        }
        const std::size_t ahead = handed->load() - index;
        maxAhead = std::max(maxAhead, ahead);
        numbers.push_back(Number(row));
        return true;
    }

    std::vector<std::uint32_t> numbers;
    std::size_t refuseAt = static_cast<std::size_t>(-1);
    AtRow atRow = AtRow::kRefuse;
    bool slow = false;
    const std::atomic<std::size_t>* handed = nullptr;
    std::size_t maxAhead = 0;
};

// Hands `rows` rows over, counting each in `handed` once accepted; the
// number of rows accepted.
std::size_t HandRows(RowPipeline& pipeline, std::uint32_t first, std::uint32_t rows,
                     std::atomic<std::size_t>& handed) {
    for (std::uint32_t i = 0; i < rows; ++i) {
        // Counted before the hand-over: the sink may see the row at once.
        ++handed;
        if (!pipeline.WriteRow(Row(first + i).data())) {
            --handed;
            return i;
        }
    }
    return rows;
}

std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < count; ++i) {
        numbers.push_back(first + i);
    }
    return numbers;
}

TEST(RowPipelineTest, PagesArriveWholeInOrderWithASlowWriterHeldToTheBuffers) {
    // Buffers of several rows, and one of one row per buffer.
    for (const std::size_t bufferBytes : {kRowBytes * 5 + 3, kRowBytes}) {
        SCOPED_TRACE(bufferBytes);
        std::atomic<std::size_t> handed{0};
        RowPipeline pipeline(bufferBytes, kBuffers);
        const std::size_t rowsHeld = std::max<std::size_t>(bufferBytes / kRowBytes, 1) * kBuffers;
        for (const std::uint32_t page : {1u, 2u}) {
            RecordingSink sink;
            sink.slow = true;
            sink.handed = &handed;
            handed = 0;
            pipeline.Begin(sink, kRowBytes);
            // Not a whole number of buffers: Finish writes the last rows.
            ASSERT_EQ(HandRows(pipeline, page * 1000, 203, handed), 203u);
            ASSERT_TRUE(pipeline.Finish());
            EXPECT_FALSE(pipeline.failed());
            EXPECT_EQ(sink.numbers, Numbers(page * 1000, 203));
            // The row being written, those in every buffer, and the one
            // being handed over.
            EXPECT_LE(sink.maxAhead, rowsHeld + 1);
            EXPECT_EQ(pipeline.rowsWaiting(), 0u);
        }
    }
}

TEST(RowPipelineTest, ARefusalMidPageStopsTheRowsWithEveryBufferFull) {
    std::atomic<std::size_t> handed{0};
    RowPipeline pipeline(kRowBytes, kBuffers);
    RecordingSink refusing;
    refusing.slow = true;
    refusing.handed = &handed;
    refusing.refuseAt = 40;
    pipeline.Begin(refusing, kRowBytes);
    const std::size_t accepted = HandRows(pipeline, 0, 500, handed);
    // Refused promptly: no further than the rows the buffers held.
    EXPECT_GE(accepted, 41u);
    EXPECT_LE(accepted, 41u + kBuffers + 1);
    EXPECT_FALSE(pipeline.Finish());
    EXPECT_TRUE(pipeline.failed());
    EXPECT_EQ(refusing.numbers, Numbers(0, 40));

    // The next page starts afresh.
    RecordingSink next;
    next.handed = &handed;
    handed = 0;
    pipeline.Begin(next, kRowBytes);
    EXPECT_EQ(HandRows(pipeline, 7, 10, handed), 10u);
    EXPECT_TRUE(pipeline.Finish());
    EXPECT_EQ(next.numbers, Numbers(7, 10));
}

TEST(RowPipelineTest, WhatTheWriterThrowsComesOutOnTheHandingThread) {
    std::atomic<std::size_t> handed{0};
    RowPipeline pipeline(kRowBytes, kBuffers);
    RecordingSink throwing;
    throwing.handed = &handed;
    throwing.refuseAt = 2;
    throwing.atRow = RecordingSink::AtRow::kThrow;
    pipeline.Begin(throwing, kRowBytes);
    HandRows(pipeline, 0, 20, handed);
    EXPECT_THROW(pipeline.Finish(), std::bad_alloc);
    EXPECT_TRUE(pipeline.failed());
    EXPECT_EQ(throwing.numbers, Numbers(0, 2));
}

// Holds the first row until opened, so that the rows after it wait.
class GateSink : public RowSink {
public:
    bool WriteRow(const std::uint8_t* row) override {
        std::unique_lock<std::mutex> lock(mutex_);
        numbers_.push_back(Number(row));
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        return true;
    }
    // True once the first row came, within the timeout.
    bool HoldingFirstRow() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !numbers_.empty(); });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<std::uint32_t> numbers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> numbers_;
    bool open_ = false;
};

TEST(RowPipelineTest, ADropWithEveryBufferFullWritesNoRowThatWaited) {
    std::atomic<std::size_t> handed{0};
    RowPipeline pipeline(kRowBytes, kBuffers);
    GateSink gate;
    pipeline.Begin(gate, kRowBytes);
    // One row in the writer's hands, the others in every other buffer.
    ASSERT_EQ(HandRows(pipeline, 0, kBuffers, handed), kBuffers);
    ASSERT_TRUE(gate.HoldingFirstRow());
    EXPECT_EQ(pipeline.rowsWaiting(), kBuffers - 1);
    // Opened only once the drop has taken the waiting rows back.
    std::thread opener([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pipeline.rowsWaiting() != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        gate.Open();
    });
    pipeline.Drop();
    opener.join();
    EXPECT_FALSE(pipeline.failed());
    EXPECT_EQ(gate.numbers(), Numbers(0, 1));

    // Every buffer came back.
    RecordingSink next;
    next.handed = &handed;
    handed = 0;
    pipeline.Begin(next, kRowBytes);
    EXPECT_EQ(HandRows(pipeline, 50, 3 * kBuffers, handed), 3 * kBuffers);
    EXPECT_TRUE(pipeline.Finish());
    EXPECT_EQ(next.numbers, Numbers(50, 3 * kBuffers));
}

}  // namespace
}  // namespace scan
