// Threads that construct their first managers at the same moment: the
// process-wide first use (the Data Source Manager loaded, its entry point
// stored, the event window class registered) happens once, and every
// construction succeeds. Each thread has its own host window and uses its
// manager on its own thread, as a host driving two scanners does.
//
// A race shows only now and then, so the fresh-process test repeats the
// first use in many forked children; the in-process test is the one a
// ThreadSanitizer build checks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#endif

#include "Korvane.h"
#include "host_window.h"

#if defined(__SANITIZE_THREAD__)
#define KORVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANE_UNDER_TSAN 1
#endif
#endif

namespace {

// Constructs one manager on each of `threads` threads, all released at
// once; returns how many constructions succeeded.
int ConstructAtOnce(int threads) {
    std::atomic<int> ready{0};
    std::atomic<int> constructed{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&ready, &constructed, threads] {
            testhost::HostWindow host("Korvane First Use");
            ready.fetch_add(1);
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            try {
                CDSManager manager(host.hwnd());
                if (manager.GetTWStatus() == TWRC_SUCCESS) {
                    constructed.fetch_add(1);
                }
            } catch (const CDSManagerConstructionError&) {
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return constructed.load();
}

#if !defined(_WIN32) && !defined(KORVANE_UNDER_TSAN)
// Runs ConstructAtOnce in a forked child, whose library has never been
// used (this test comes first, and nothing before it constructs a
// manager). True when every construction succeeded; a child that does not
// end within ten seconds is killed and counts as a failure.
bool FirstUseInFreshProcess(int threads) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(ConstructAtOnce(threads) == threads ? 0 : 1);
    }
    if (child < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FirstUse, ThreadsConstructingTheirFirstManagersAtOnceInFreshProcesses) {
    constexpr int kRepeats = 100;
    for (const int threads : {2, 4, 8}) {
        int failed = 0;
        for (int i = 0; i < kRepeats; ++i) {
            failed += FirstUseInFreshProcess(threads) ? 0 : 1;
        }
        EXPECT_EQ(failed, 0) << threads << " threads: " << failed << " of " << kRepeats
                             << " processes had a construction fail";
    }
}
#endif

TEST(FirstUse, ThreadsConstructingTheirFirstManagersAtOnce) {
    EXPECT_EQ(ConstructAtOnce(8), 8);
    // Once the first use is over, threads scanning at once stay clean.
    EXPECT_EQ(ConstructAtOnce(4), 4);
}

}  // namespace
