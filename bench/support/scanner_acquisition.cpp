#include "scanner_acquisition.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

class Watchdog {
public:
    explicit Watchdog(unsigned seconds) {
        const DWORD owner = GetCurrentThreadId();
        thread_ = std::thread([this, owner, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
                PostThreadMessageA(owner, WM_QUIT, 0, 0);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

bool Negotiate(CMemBufDSManager& manager, const Page& page) {
    const TW_FIX32 dpi = FloatToFIX32(page.dpi);
    return manager.SetImageXRes(dpi) && manager.SetImageYRes(dpi) &&
           manager.SetImagePixelType(page.pixelType);
}

}  // namespace

Acquired AcquirePage(CMemBufDSManager& manager, const Page& page, unsigned timeoutSeconds) {
    Acquired acquired;
    Watchdog watchdog(timeoutSeconds);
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
            }
            const unsigned long long expected = static_cast<unsigned long long>(info.ImageLength) *
                                                ((static_cast<unsigned long long>(info.ImageWidth) *
                                                      static_cast<unsigned>(info.BitsPerPixel) + 7) / 8);
            whole = described && manager.GetTWStatus() == TWRC_XFERDONE && acquired.bytes == expected;
        }
        whole = manager.EndImage() && whole;
    }
    acquired.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    acquired.complete = whole;
    if (manager.DSIsOpen()) {
        manager.CloseDS();  // disables the source first
    }
    return acquired;
}

}  // namespace bench
