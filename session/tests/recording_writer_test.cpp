// The recorder's writer thread against a file that is slow, fails, or is
// shared with a forked child: the calls keep their order and bytes, memory
// stays within its buffers, and the host is never held by a failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record_codec.h"
#include "recording_writer.h"
#include "session_file.h"
#include "session_read_back.h"
#include "session_sample.h"

namespace {

using session::Call;
using session::PendingCall;
using session::RecordingWriter;

// What a session file received, through stdio's cookie streams: held at a
// gate until opened, or failing from a given byte on.
struct Sink {
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    std::size_t failFrom = SIZE_MAX;
    std::vector<std::uint8_t> bytes;

    static ssize_t Write(void* self, const char* data, std::size_t size) {
        Sink& sink = *static_cast<Sink*>(self);
        std::unique_lock<std::mutex> lock(sink.mutex);
        sink.opened.wait(lock, [&] { return sink.gateOpen; });
        if (sink.bytes.size() + size > sink.failFrom) {
            errno = ENOSPC;
            return -1;
        }
        sink.bytes.insert(sink.bytes.end(), data, data + size);
        return static_cast<ssize_t>(size);
    }
    std::FILE* Open() {
        return fopencookie(this, "wb", cookie_io_functions_t{nullptr, &Sink::Write, nullptr, nullptr});
    }
    void OpenGate() {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = true;
        opened.notify_all();
    }
    testhost::ReadBack ReadBack() {
        std::lock_guard<std::mutex> lock(mutex);
        std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
        testhost::ReadBack back = testhost::ReadAll(file);
        std::fclose(file);
        return back;
    }
};

// Strip `n`'s bytes: hardly compressible, and each strip its own.
std::vector<std::uint8_t> StripBytes(std::uint32_t n, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 2463534242u ^ (n * 2654435761u);
    for (std::uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

TW_IMAGEMEMXFER StripOf(std::vector<std::uint8_t>& buffer, std::uint32_t written, std::uint32_t row) {
    TW_IMAGEMEMXFER block{};
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    block.Memory.TheMem = buffer.empty() ? nullptr : buffer.data();
    block.BytesPerRow = 64;
    block.Rows = written / 64;
    block.YOffset = row;
    block.BytesWritten = written;
    return block;
}

// As the recorder queues a call: a strip's bytes copied into a buffer the
// writer handed back, everything else encoded at once.
bool Queue(RecordingWriter& writer, Call call, TW_UINT16 dat, const void* after) {
    PendingCall pending;
    pending.call = std::move(call);
    if (dat == DAT_IMAGEMEMXFER && after != nullptr) {
        if (!writer.TakeBuffer(pending.bytes)) {
            return false;
        }
        pending.strip = true;
        pending.deflate = session::CopyStrip(after, pending.stripRecord, pending.bytes);
    } else {
        pending.call.after = session::EncodeRecord(dat, after, session::Moment::kAfter);
    }
    return writer.Submit(std::move(pending));
}

Call StripCall(std::uint64_t sequence, TW_IMAGEMEMXFER* block) {
    return testhost::SampleCall(sequence, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, block, nullptr);
}

std::vector<std::uint8_t> Inflated(const Call& call) {
    session::StripRecord strip;
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(session::DecodeStrip(call.after, strip, error)) << error;
    EXPECT_TRUE(session::InflateStrip(strip, bytes, error)) << error;
    return bytes;
}

std::vector<std::uint8_t> Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    return bytes;
}

// The file the host's thread wrote before the writer had a thread, byte
// for byte: every kind of record, and strips in a pointer, in a handle,
// with no memory, with no bytes and of a real page's size.
TEST(RecordingWriter, WritesTheSameBytesAsTheHostsThreadDid) {
    std::vector<std::uint8_t> page = StripBytes(1, 256 * 1024);
    std::vector<std::uint8_t> none;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 4096);
    std::memcpy(GlobalLock(handle), StripBytes(2, 4096).data(), 4096);
    GlobalUnlock(handle);
    TW_IMAGEMEMXFER strips[] = {StripOf(page, 256 * 1024, 0), StripOf(page, 0, 0), StripOf(none, 0, 0),
                                StripOf(page, 64 * 1024, 4096)};
    TW_IMAGEMEMXFER inHandle = StripOf(none, 4096, 0);
    inHandle.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    inHandle.Memory.TheMem = handle;
    inHandle.Memory.Length = 8192;  // larger than what was written

    std::vector<Call> calls = testhost::SampleCalls();
    std::vector<std::pair<TW_UINT16, const void*>> afters(calls.size(), {0, nullptr});
    for (TW_IMAGEMEMXFER* block : {&strips[0], &strips[1], &strips[2], &inHandle, &strips[3]}) {
        calls.push_back(StripCall(calls.size() + 1, block));
        afters.push_back({DAT_IMAGEMEMXFER, block});
    }

    std::FILE* before = std::tmpfile();
    std::FILE* now = std::tmpfile();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(now, nullptr);
    {
        session::SessionWriter host(before, "recorder");
        for (std::size_t i = 0; i < calls.size(); ++i) {
            Call call = calls[i];
            if (afters[i].second != nullptr) {
                call.after = session::EncodeRecord(DAT_IMAGEMEMXFER, afters[i].second, session::Moment::kAfter);
            }
            ASSERT_TRUE(host.WriteCall(call));
        }
        ASSERT_TRUE(host.Finish());
    }
    RecordingWriter writer(now, "recorder", "now", [](const std::string& message) { ADD_FAILURE() << message; });
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (afters[i].second != nullptr) {
            ASSERT_TRUE(Queue(writer, calls[i], DAT_IMAGEMEMXFER, afters[i].second));
        } else {
            PendingCall pending;
            pending.call = calls[i];
            ASSERT_TRUE(writer.Submit(std::move(pending)));
        }
    }
    ASSERT_TRUE(writer.Finish());
    GlobalFree(handle);

    const std::vector<std::uint8_t> expected = Contents(before);
    EXPECT_EQ(Contents(now), expected);
    std::rewind(now);
    const testhost::ReadBack back = testhost::ReadAll(now);
    ASSERT_TRUE(back.ended) << back.error;
    ASSERT_EQ(back.calls.size(), calls.size());
    EXPECT_EQ(Inflated(back.calls[calls.size() - 5]), page);
    EXPECT_EQ(Inflated(back.calls[calls.size() - 2]), StripBytes(2, 4096));
    std::fclose(before);
    std::fclose(now);
}

// A writer that cannot keep up holds the host back at its buffers instead
// of growing, and the calls come out in their order with their bytes.
TEST(RecordingWriter, CallsKeepTheirOrderAndTheBuffersBoundMemoryBehindASlowWriter) {
    constexpr std::uint32_t kStrips = 40;
    constexpr std::size_t kStripSize = 64 * 1024;
    Sink sink;
    sink.gateOpen = false;
    std::FILE* file = sink.Open();
    ASSERT_NE(file, nullptr);
    RecordingWriter writer(file, "recorder", "slow", [](const std::string& message) { ADD_FAILURE() << message; });
    std::atomic<std::uint32_t> queued{0};
    std::thread host([&] {
        std::vector<std::uint8_t> buffer(kStripSize);
        for (std::uint32_t n = 0; n < kStrips; ++n) {
            buffer = StripBytes(n, kStripSize);
            TW_IMAGEMEMXFER block = StripOf(buffer, kStripSize, n);
            ASSERT_TRUE(Queue(writer, StripCall(n + 1, &block), DAT_IMAGEMEMXFER, &block));
            queued.store(n + 1);
        }
    });
    // The host runs as far ahead as the buffers let it while the file
    // takes nothing.
    for (int spins = 0; queued.load() < RecordingWriter::kBuffers && spins < 100000; ++spins) {
        std::this_thread::yield();
    }
    EXPECT_GE(queued.load(), RecordingWriter::kBuffers);
    sink.OpenGate();
    host.join();
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(writer.mostBuffersOut(), RecordingWriter::kBuffers);
    std::fclose(file);

    const testhost::ReadBack back = sink.ReadBack();
    ASSERT_TRUE(back.ended) << back.error;
    ASSERT_EQ(back.calls.size(), kStrips);
    for (std::uint32_t n = 0; n < kStrips; ++n) {
        EXPECT_EQ(back.calls[n].sequence, n + 1);
        EXPECT_TRUE(Inflated(back.calls[n]) == StripBytes(n, kStripSize)) << n;
    }
}

// A disk that fills mid-batch: said once, the whole calls before it stay
// readable, and the host goes on at once, its calls refused.
TEST(RecordingWriter, AWriteFailingMidBatchIsReportedOnceAndNeverHoldsTheHost) {
    constexpr std::uint32_t kStrips = 60;
    constexpr std::size_t kStripSize = 32 * 1024;
    Sink sink;
    sink.failFrom = 10 * kStripSize;
    std::FILE* file = sink.Open();
    ASSERT_NE(file, nullptr);
    std::vector<std::string> reports;
    RecordingWriter writer(file, "recorder", "full.korvane-session",
                           [&](const std::string& message) { reports.push_back(message); });
    std::uint32_t refused = 0;
    std::vector<std::uint8_t> buffer;
    for (std::uint32_t n = 0; n < kStrips; ++n) {
        buffer = StripBytes(n, kStripSize);
        TW_IMAGEMEMXFER block = StripOf(buffer, kStripSize, n);
        refused += Queue(writer, StripCall(n + 1, &block), DAT_IMAGEMEMXFER, &block) ? 0 : 1;
    }
    EXPECT_FALSE(writer.Finish());
    EXPECT_TRUE(writer.failed());
    EXPECT_GT(refused, 0u);
    EXPECT_LE(writer.mostBuffersOut(), RecordingWriter::kBuffers);
    std::fclose(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "korvane recorder: cannot write the session file full.korvane-session (" +
                              std::string(std::strerror(ENOSPC)) + "); recording nothing more");

    const testhost::ReadBack back = sink.ReadBack();
    EXPECT_FALSE(back.ended);
    ASSERT_GE(back.calls.size(), 5u) << back.error;
    ASSERT_LT(back.calls.size(), 10u);
    for (std::uint32_t n = 0; n < back.calls.size(); ++n) {
        EXPECT_EQ(back.calls[n].sequence, n + 1);
        EXPECT_TRUE(Inflated(back.calls[n]) == StripBytes(n, kStripSize)) << n;
    }
}

// A child forked mid-session shares its parent's file: it writes nothing
// into it, even as it ends, and the parent's session stays whole.
TEST(RecordingWriter, AForkedChildLeavesItsParentsSessionWhole) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    RecordingWriter writer(file, "recorder", "forked", [](const std::string& message) { ADD_FAILURE() << message; });
    std::vector<std::uint8_t> buffer = StripBytes(0, 4096);
    TW_IMAGEMEMXFER block = StripOf(buffer, 4096, 0);
    ASSERT_TRUE(Queue(writer, StripCall(1, &block), DAT_IMAGEMEMXFER, &block));

    writer.LockForFork();
    const pid_t child = fork();
    if (child == 0) {
        writer.ForgetAfterForkInChild();
        const bool refused = !Queue(writer, StripCall(2, &block), DAT_IMAGEMEMXFER, &block);
        writer.Finish();
        std::fclose(file);
        _exit(refused ? 0 : 1);
    }
    writer.UnlockAfterForkInParent();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(Queue(writer, StripCall(2, &block), DAT_IMAGEMEMXFER, &block));
    ASSERT_TRUE(writer.Finish());
    std::rewind(file);
    const testhost::ReadBack back = testhost::ReadAll(file);
    ASSERT_TRUE(back.ended) << back.error;
    ASSERT_EQ(back.calls.size(), 2u);
    EXPECT_EQ(back.calls[1].sequence, 2u);
    EXPECT_EQ(Inflated(back.calls[1]), buffer);
    std::fclose(file);
}

}  // namespace
