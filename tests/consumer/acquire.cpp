// A host of the installed library, built the way a user's project builds
// it: one page from the Korvane Virtual Scanner, each strip where the last
// one ended, the whole page there, on the installed host window helper. Prints what it got; exits nonzero on any
// failure, and on a lost event after kGuard.
#include <Korvane.h>
#include <KorvaneHostWindow.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// The version the build system found must be the header's.
static_assert(KORVANE_VERSION_MAJOR == CONSUMER_EXPECTED_MAJOR && KORVANE_VERSION_MINOR == CONSUMER_EXPECTED_MINOR &&
                  KORVANE_VERSION_PATCH == CONSUMER_EXPECTED_PATCH,
              "the package's version differs from Korvane.h's");

namespace {

constexpr std::chrono::seconds kGuard{20};

// Ends the waiting thread's message loop with WM_QUIT if no event came in
// time, so a lost event fails the run instead of hanging it.
class WaitGuard {
public:
    WaitGuard() : waiter_(GetCurrentThreadId()), thread_([this] { Watch(); }) {}
    ~WaitGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;
    bool fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, kGuard, [this] { return done_; })) {
            fired_ = true;
            PostThreadMessageA(waiter_, WM_QUIT, 1, 0);
        }
    }

    DWORD waiter_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

int Failed(const char* call, CDSManager& twain) {
    std::fprintf(stderr, "consumer: %s failed, status %u\n", call, static_cast<unsigned>(twain.GetTWStatus()));
    return 1;
}

int Acquire(HWND window) {
    CMemBufDSManager twain(window);
    if (!twain.OpenDS("Korvane Virtual Scanner")) {
        return Failed("OpenDS", twain);
    }
    if (!twain.SetImagePixelType(TWPT_GRAY) || !twain.SetImageXRes(FloatToFIX32(100)) ||
        !twain.SetImageYRes(FloatToFIX32(100))) {
        return Failed("negotiation", twain);
    }
    if (!twain.StartTransfer(FALSE)) {
        return Failed("StartTransfer", twain);
    }
    bool lost = false;
    BOOL ready = FALSE;
    {
        WaitGuard guard;
        ready = twain.WaitTillDSReady();
        lost = guard.fired();
    }
    if (!ready) {
        return Failed(lost ? "WaitTillDSReady (no event arrived)" : "WaitTillDSReady", twain);
    }
    TW_IMAGEINFO info{};
    if (!twain.GetImageInfo(info) || !twain.StartImage()) {
        return Failed("GetImageInfo/StartImage", twain);
    }
    TW_UINT32 rows = 0;
    int strips = 0;
    while (TW_IMAGEMEMXFER* strip = twain.FetchData()) {
        if (strip->YOffset != rows) {
            std::fprintf(stderr, "consumer: strip %d at row %u, expected %u\n", strips + 1,
                         static_cast<unsigned>(strip->YOffset), static_cast<unsigned>(rows));
            return 1;
        }
        rows += strip->Rows;
        ++strips;
    }
    if (twain.GetTWStatus() != TWRC_XFERDONE || rows != static_cast<TW_UINT32>(info.ImageLength)) {
        std::fprintf(stderr, "consumer: %u of %ld rows, status %u\n", static_cast<unsigned>(rows),
                     static_cast<long>(info.ImageLength), static_cast<unsigned>(twain.GetTWStatus()));
        return 1;
    }
    if (!twain.EndImage() || !twain.EndTransfer() || !twain.CloseDS()) {
        return Failed("EndImage/EndTransfer/CloseDS", twain);
    }
    std::printf("consumer: Korvane %d.%d.%d, %ldx%ld pixels, %d bits, %d strips\n", KORVANE_VERSION_MAJOR,
                KORVANE_VERSION_MINOR, KORVANE_VERSION_PATCH, static_cast<long>(info.ImageWidth),
                static_cast<long>(info.ImageLength), static_cast<int>(info.BitsPerPixel), strips);
    return 0;
}

}  // namespace

int main() {
    int result = 1;
    try {
        // The installed helper, as a console host gets its window.
        CHostWindow window("Korvane consumer");
        result = Acquire(window);
    } catch (const CHostWindowConstructionError& error) {
        std::fprintf(stderr, "consumer: %s\n", error.what());
    } catch (const CDSManagerConstructionError& error) {
        std::fprintf(stderr, "consumer: no Data Source Manager: %s\n", error.what());
    }
    return result;
}
