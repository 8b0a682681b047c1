// A host window, a manager on it and the scripted Data Source Manager with
// one source: the starting point of most behaviour tests.
#ifndef KORVANE_TESTS_MANAGER_FIXTURE_H
#define KORVANE_TESTS_MANAGER_FIXTURE_H

#include <memory>
#include <vector>

#include "test_host.h"

namespace testhost {

constexpr const char* kSourceName = "Scripted Scanner";

template <typename Manager>
class ManagerFixture : public DsmTest {
protected:
    void SetUp() override {
        DsmTest::SetUp();
        dsm().AddSource(kSourceName);
        manager = std::make_unique<Manager>(host.hwnd());
        manager->SetUserData(this);
        dsm().ClearLog();
    }
    void TearDown() override {
        manager.reset();
        DsmTest::TearDown();
    }

    // Opens the scripted source and clears the log.
    void Open() {
        ASSERT_TRUE(manager->OpenDS(kSourceName));
        dsm().ClearLog();
    }
    // Opens and enables the source without its user interface.
    void OpenAndEnable() {
        Open();
        ASSERT_TRUE(manager->StartTransfer(FALSE));
        dsm().ClearLog();
    }
    // Posts a source event and dispatches it through the event window.
    void Deliver(TW_UINT16 twMessage) {
        ASSERT_TRUE(dsm().PostEvent(twMessage));
        PumpPending();
    }
    // Enabled, with a transfer ready; log cleared.
    void MakeReady() {
        OpenAndEnable();
        Deliver(MSG_XFERREADY);
        ASSERT_TRUE(manager->DSIsReady());
        dsm().ClearLog();
    }
    std::vector<testhost::Triplet> Sent() const { return testhost::Dsm::Get().Triplets(); }

    HostWindow host{"Korvane Tests"};
    std::unique_ptr<Manager> manager;
};

using BaseManagerTest = ManagerFixture<Probe<CDSManager>>;

}  // namespace testhost

#endif  // KORVANE_TESTS_MANAGER_FIXTURE_H
