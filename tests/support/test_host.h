// What every behaviour test needs around a manager: a host window, a guard
// that keeps a message loop from blocking forever, and a probe that shows a
// manager's protected members.
#ifndef KORVANE_TESTS_TEST_HOST_H
#define KORVANE_TESTS_TEST_HOST_H

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Korvane.h"
#include "host_window.h"
#include "scripted_dsm.h"

namespace testhost {

// Posts WM_QUIT to the constructing thread after `milliseconds`, so a wait
// loop whose event never comes returns; the test then checks fired().
class PumpWatchdog {
public:
    explicit PumpWatchdog(unsigned milliseconds = 10000);
    ~PumpWatchdog();
    PumpWatchdog(const PumpWatchdog&) = delete;
    PumpWatchdog& operator=(const PumpWatchdog&) = delete;
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Dispatches every message queued for this thread without blocking.
// Returns the number dispatched.
int PumpPending();

// Resets the scripted Data Source Manager for a test and checks, at the end,
// that the test left no capability container behind; then resets it again,
// so no handler of the test answers after it.
class DsmTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    testhost::Dsm& dsm() { return testhost::Dsm::Get(); }
};

// Makes a manager's protected members visible to tests.
template <typename Manager>
class Probe : public Manager {
public:
    using Manager::Manager;
    using Manager::appIdentity;
    using Manager::dsEnabled;
    using Manager::dsIdentity;
    using Manager::dsReady;
    using Manager::dsUIModal;
    using Manager::hEventWnd;
    using Manager::hParentWnd;
    using Manager::notificationProc;
    using Manager::twStatus;
    using Manager::userData;
    using Manager::waiting;
    using Manager::xferActive;
    using Manager::xferDone;
    using Manager::pendingCount;
    using Manager::CreateCTWCap;
    using Manager::DSM_Entry;
};

template <typename Manager>
class MemProbe : public Probe<Manager> {
public:
    using Probe<Manager>::Probe;
    using Manager::imageBlock;
    using Manager::batchBufferKept;
    using Manager::PrepareImageBlock;
    using Manager::CleanImageBlock;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_TEST_HOST_H
