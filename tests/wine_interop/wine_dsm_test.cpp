// The library against Wine's own Data Source Manager (twain_32.dll built
// into Wine), which nobody on this team wrote. Each suite runs with a fixed
// set of sources (see CMakeLists.txt): none at all, or Wine's camera source
// with no camera attached. Which manager answered is checked by what only
// Wine's does: failing MSG_GETFIRST when there is no source, listing
// "GPhoto2 Camera".
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "Korvane.h"
#include "host_window.h"

namespace {

constexpr const char kCameraSource[] = "GPhoto2 Camera";
constexpr const char kUnknownSource[] = "No Such Scanner";

using testhost::HostWindow;

// Asks the Data Source Manager directly, past the library.
class Probe : public CDSManager {
public:
    using CDSManager::CDSManager;

    TW_UINT16 ManagerConditionCode() {
        TW_STATUS status{};
        const TW_UINT16 rc =
            DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return rc == TWRC_SUCCESS ? status.ConditionCode : TW_UINT16(0xFFFF);
    }
    TW_UINT16 FirstSource(TW_IDENTITY& identity) {
        return DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    }
};

class WineDsm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.hwnd(), nullptr);
        ASSERT_TRUE(CDSManager::LoadTwainLib());
    }
    HostWindow host;
};

// ---- No source at all --------------------------------------------------

using WineDsmWithoutSources = WineDsm;

TEST_F(WineDsmWithoutSources, TheDestructorClosesTheConnectionSoTheNextOneOpens) {
    // Wine's manager keeps one connection per process and refuses a second
    // MSG_OPENDSM while it is open: so a manager constructed after another
    // was destroyed shows that the destructor's MSG_CLOSEDSM was accepted.
    auto first = std::make_unique<CDSManager>(host.hwnd());
    EXPECT_EQ(first->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_THROW(CDSManager second(host.hwnd()), CDSManagerConstructionError);
    first.reset();
    for (int round = 0; round < 2; ++round) {
        CDSManager again(host.hwnd());
        EXPECT_EQ(again.GetTWStatus(), TWRC_SUCCESS) << "round " << round;
    }
}

TEST_F(WineDsmWithoutSources, NullHostWindowThrowsThoughTheManagerLoads) {
    EXPECT_THROW(CDSManager manager(nullptr), CDSManagerConstructionError);
    CDSManager manager(host.hwnd());  // and nothing was left open
    EXPECT_EQ(manager.GetTWStatus(), TWRC_SUCCESS);
}

TEST_F(WineDsmWithoutSources, OpenByNameFailsWithTheFailureOfGetFirst) {
    Probe manager(host.hwnd());
    TW_IDENTITY any{};
    ASSERT_EQ(manager.FirstSource(any), TWRC_FAILURE)
        << "a source is listed: not Wine's manager, or its sources are not hidden";

    EXPECT_FALSE(manager.OpenDS(kUnknownSource));
    EXPECT_EQ(manager.GetTWStatus(), TWRC_FAILURE);
    EXPECT_EQ(manager.ManagerConditionCode(), TWCC_NODS);
    EXPECT_FALSE(manager.DSIsOpen());
    // Nothing is half open: closing is out of order, opening may be tried again.
    EXPECT_FALSE(manager.CloseDS());
    EXPECT_EQ(manager.GetTWStatus(), TWCC_SEQERROR);
    EXPECT_FALSE(manager.OpenDS(kUnknownSource));
    EXPECT_EQ(manager.GetTWStatus(), TWRC_FAILURE);
}

// ---- Wine's camera source, no camera attached ----------------------------

using WineDsmWithCameraSource = WineDsm;

TEST_F(WineDsmWithCameraSource, OpenByAnUnknownNameWalksTheListToItsEnd) {
    Probe manager(host.hwnd());
    TW_IDENTITY first{};
    ASSERT_EQ(manager.FirstSource(first), TWRC_SUCCESS);
    ASSERT_STREQ(first.ProductName, kCameraSource) << "not Wine's manager, or not its sources";

    EXPECT_FALSE(manager.OpenDS(kUnknownSource));
    EXPECT_EQ(manager.GetTWStatus(), TWRC_ENDOFLIST);
    EXPECT_FALSE(manager.DSIsOpen());
}

TEST_F(WineDsmWithCameraSource, OpenOfTheListedCameraFailsAndLeavesNothingOpen) {
    Probe manager(host.hwnd());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(manager.OpenDS(kCameraSource)) << "attempt " << attempt;
        EXPECT_EQ(manager.GetTWStatus(), TWRC_FAILURE) << "MSG_OPENDS refused, not out of order";
        EXPECT_FALSE(manager.DSIsOpen());
    }
}

}  // namespace
