#include "test_host.h"

#include <gtest/gtest.h>

#include <chrono>

namespace testhost {

PumpWatchdog::PumpWatchdog(unsigned milliseconds) {
    const DWORD owner = GetCurrentThreadId();
    thread_ = std::thread([this, owner, milliseconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done_; })) {
            fired_ = true;
            PostThreadMessageA(owner, WM_QUIT, 0, 0);
        }
    });
}

PumpWatchdog::~PumpWatchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    if (fired_) {
        // Take the quit message back so it cannot end a later test's loop.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
}

int PumpPending() {
    int count = 0;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++count;
    }
    return count;
}

void DsmTest::SetUp() { testhost::Dsm::Get().Reset(); }

void DsmTest::TearDown() {
    PumpPending();
    EXPECT_EQ(testhost::Dsm::Get().LiveContainers(), 0) << "capability containers leaked";
    // Handlers may hold the test's objects; none may answer after the test.
    testhost::Dsm::Get().Reset();
}

}  // namespace testhost
