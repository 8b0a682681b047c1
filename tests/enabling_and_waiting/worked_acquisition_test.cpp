// One acquisition as a host drives it, without image data: every triplet
// the Data Source Manager received, in order.
#include <gtest/gtest.h>

#include <vector>

#include "manager_fixture.h"

using namespace testhost;

namespace {

std::vector<TW_UINT16> notified;

TW_UINT16 Notify(CDSManager*, TW_UINT16 message) {
    notified.push_back(message);
    return 0;
}

class WorkedAcquisition : public testhost::DsmTest {};

TEST_F(WorkedAcquisition, FromConstructionToDestruction) {
    notified.clear();
    // The wanted source is added second, so OpenDS has to enumerate past the first: that gives
    // kGetFirst and kGetNext in the log and the Id 2 checked below.
    dsm().AddSource("Other Source");
    dsm().AddSource(testhost::kSourceName);
    dsm().SetModalUI(1);
    testhost::HostWindow host("Worked Acquisition");
    HWND eventWindow = nullptr;
    {
        testhost::Probe<CDSManager> manager(host.hwnd());
        // Copied while the manager lives; the window is checked after the destructor has run.
        eventWindow = manager.hEventWnd;
        ASSERT_TRUE(manager.OpenDS(testhost::kSourceName));
        manager.SetNotificationProc(Notify);

        ASSERT_TRUE(manager.StartTransfer(TRUE));
        EXPECT_EQ(manager.GetTWStatus(), TWRC_SUCCESS);
        EXPECT_TRUE(manager.IsDSUIModal());

        testhost::PumpWatchdog watchdog;
        ASSERT_TRUE(PostMessageA(eventWindow, WM_USER, 0, 0));  // not the source's
        ASSERT_TRUE(dsm().PostEvent(MSG_NULL));
        ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
        ASSERT_TRUE(manager.WaitTillDSReady());
        EXPECT_FALSE(watchdog.fired());
        EXPECT_EQ(manager.GetTWStatus(), TWRC_DSEVENT);

        ASSERT_TRUE(manager.StartImage());
        // Set before EndImage, because images still pending when the transfer ends are what make
        // EndImage follow kEndXfer with kResetXfers.
        dsm().SetPendingCount(2);
        ASSERT_TRUE(manager.EndImage());
        EXPECT_FALSE(manager.DSIsReady());
        EXPECT_TRUE(manager.dsEnabled) << "still enabled after the image";

        ASSERT_TRUE(manager.EndTransfer());
        EXPECT_FALSE(manager.IsDSUIModal());
        ASSERT_TRUE(manager.CloseDS());
    }
    EXPECT_FALSE(IsWindow(eventWindow));

    // Three kProcessEvent but two notifications: the WM_USER message was offered to the source as
    // well, and not claimed.
    EXPECT_EQ(dsm().Triplets(),
              (std::vector<Triplet>{kOpenDsm, kGetFirst, kGetNext, kOpenDs, kEnableDs, kProcessEvent,
                                    kProcessEvent, kProcessEvent, kEndXfer, kResetXfers, kDisableDs,
                                    kCloseDs, kCloseDsm}));
    EXPECT_EQ(notified, (std::vector<TW_UINT16>{MSG_NULL, MSG_XFERREADY}));
    // Every call after the connection is opened comes from the identity the
    // manager opened it with; the source is addressed by the Id it was
    // opened with.
    const std::vector<Call>& calls = dsm().Calls();
    // calls[0] is kOpenDsm itself, sent before the application had an Id, so the comparison starts
    // at 1.
    const TW_UINT32 appId = calls[1].origin.Id;
    EXPECT_NE(appId, 0u) << "the Data Source Manager fills in the application's Id";
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].origin.Id, appId) << Name(calls[i].triplet);
        if (calls[i].hasDest) {
            EXPECT_EQ(calls[i].dest.Id, 2u) << Name(calls[i].triplet);
        }
    }
    // The indexes follow the list above: 0 to 4 open and enable, 5 to 7 are the events, 8 is
    // kEndXfer and 9 kResetXfers. An added or dropped call shifts them.
    const Call& reset = calls[9];
    EXPECT_EQ(reset.data, calls[8].data) << "MSG_RESET gets the record of MSG_ENDXFER";
}

}  // namespace
