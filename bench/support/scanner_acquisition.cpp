/*
 * Takes one page from the virtual scanner, counting strips and bytes as they pass and keeping none
 * of the pixels, then checks the total against the size the source announced. A guard object arms
 * a process-wide watchdog thread around the whole acquisition. If the deadline passes, that thread
 * posts WM_QUIT to the acquiring thread, so a message loop waiting there can end. The acquisition
 * must therefore run on the thread that pumps the messages.
 */
#include "scanner_acquisition.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// One thread for the whole process, armed for each acquisition: a thread
// per page would itself make the memory that the memory benchmark watches
// move (thread stacks and their bookkeeping are cached by the C library).
class Watchdog {
public:
    Watchdog() : thread_([this] { Run(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Arm(unsigned seconds) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            owner_ = GetCurrentThreadId();
            deadline_ = Clock::now() + std::chrono::seconds(seconds);
            armed_ = true;
        }
        // Wakes Run so that it waits for the new deadline. Disarm needs no wake-up: Run sleeps on
        // to the old deadline, finds armed_ false and goes back to waiting.
        wake_.notify_all();
    }
    void Disarm() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                wake_.wait(lock);
            } else if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
                       Clock::now() >= deadline_) {
                // Reached only after the flag and the clock are checked again under the lock,
                // since a new Arm may have moved the deadline while the timed-out wait was getting
                // the mutex back. Clearing armed_ keeps it to one WM_QUIT per Arm.
                PostThreadMessageA(owner_, WM_QUIT, 0, 0);
                armed_ = false;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool armed_ = false;
    DWORD owner_ = 0;
    Clock::time_point deadline_;
    // Declared last so that the mutex, the condition and the flags exist before Run starts using
    // them.
    std::thread thread_;
};

// Disarms however the acquisition ends.
class ArmedWatchdog {
public:
    explicit ArmedWatchdog(unsigned seconds) { Instance().Arm(seconds); }
    ~ArmedWatchdog() { Instance().Disarm(); }
    ArmedWatchdog(const ArmedWatchdog&) = delete;
    ArmedWatchdog& operator=(const ArmedWatchdog&) = delete;

private:
    static Watchdog& Instance() {
        // Made at the first acquisition; its destructor joins the thread at process exit.
        static Watchdog watchdog;
        return watchdog;
    }
};

bool Negotiate(CMemBufDSManager& manager, const Page& page) {
    const TW_FIX32 dpi = FloatToFIX32(page.dpi);
    return manager.SetImageXRes(dpi) && manager.SetImageYRes(dpi) &&
           manager.SetImagePixelType(page.pixelType);
}

}  // namespace

Acquired AcquirePage(CMemBufDSManager& manager, const Page& page, unsigned timeoutSeconds) {
    Acquired acquired;
    // Lives until the function returns, so CloseDS falls under the deadline too.
    const ArmedWatchdog watchdog(timeoutSeconds);
    const Clock::time_point start = Clock::now();
    if (!manager.OpenDS(kVirtualScanner)) {
        return acquired;
    }
    bool whole = false;
    if (Negotiate(manager, page) && manager.StartTransfer(FALSE) && manager.WaitTillDSReady()) {
        TW_IMAGEINFO info{};
        const bool described = manager.GetImageInfo(info) != FALSE;
        if (manager.StartImage()) {
            while (TW_IMAGEMEMXFER* strip = manager.FetchData()) {
                acquired.bytes += strip->BytesWritten;
                acquired.bufferBytes = strip->Memory.Length;
                ++acquired.strips;
            }
            // Rows are counted as packed to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2
            // bytes. A source that pads its rows further would not count as whole. The 64-bit
            // casts keep large pages from overflowing.
            const unsigned long long expected = static_cast<unsigned long long>(info.ImageLength) *
                                                ((static_cast<unsigned long long>(info.ImageWidth) *
                                                      static_cast<unsigned>(info.BitsPerPixel) + 7) / 8);
            // A null strip ends the loop whatever the cause, so the status has to tell a finished
            // image from a broken one.
            whole = described && manager.GetTWStatus() == TWRC_XFERDONE && acquired.bytes == expected;
        }
        // EndImage stands first so that it runs even when the image is already known to be
        // incomplete.
        whole = manager.EndImage() && whole;
    }
    // Read before CloseDS, which is thus left out of the time.
    acquired.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    acquired.complete = whole;
    if (manager.DSIsOpen()) {
        manager.CloseDS();  // disables the source first
    }
    return acquired;
}

}  // namespace bench
