// Whole acquisitions through Wine's own Data Source Manager, with the
// Korvane Virtual Scanner installed as its source: open by name, negotiate,
// enable, wait for the source's event, take the image strip by strip and
// check every byte against the test chart, end, disable, close.
//
// The source posts its events to the hParent of MSG_ENABLEDS, and Wine's
// manager passes them on only when they come back through MSG_PROCESSEVENT:
// if the library enabled the source with any window but its event window,
// no event would reach it and the wait would end on the guard instead.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Korvane.h"
#include "host_window.h"
#include "chart_image.h"

namespace {

constexpr const char kVirtualScanner[] = "Korvane Virtual Scanner";
constexpr UINT kGuardMilliseconds = 15000;

using testhost::HostWindow;

// Ends a wait loop of this thread with WM_QUIT if it runs too long, so a
// lost event fails the test instead of hanging it. (The behaviour tests'
// PumpWatchdog lives with the scripted manager, which this program must not
// load.)
class WaitGuard {
public:
    WaitGuard() : timer_(SetTimer(nullptr, 0, kGuardMilliseconds, &WaitGuard::Fire)) { fired_ = false; }
    ~WaitGuard() {
        KillTimer(nullptr, timer_);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    WaitGuard(const WaitGuard&) = delete;
    WaitGuard& operator=(const WaitGuard&) = delete;
    static bool fired() { return fired_; }

private:
    static void CALLBACK Fire(HWND, UINT, UINT_PTR, DWORD) {
        fired_ = true;
        PostQuitMessage(1);
    }
    UINT_PTR timer_;
    static bool fired_;
};
bool WaitGuard::fired_ = false;

struct Format {
    const char* name;
    bool negotiate;  // false: the source's defaults
    TW_UINT16 pixelType;
    float dpi;
    TW_INT32 width = 0;  // 0: not checked
    TW_INT32 length = 0;
};

class WineDsmWithVirtualScanner : public ::testing::TestWithParam<Format> {};

TEST_P(WineDsmWithVirtualScanner, AcquiresOneWholePageThroughWinesManager) {
    const Format& wanted = GetParam();
    HostWindow host;
    CMemBufDSManager manager(host.hwnd());
    ASSERT_TRUE(manager.OpenDS(kVirtualScanner)) << "status " << manager.GetTWStatus();
    if (wanted.negotiate) {
        ASSERT_TRUE(manager.SetImagePixelType(wanted.pixelType));
        ASSERT_TRUE(manager.SetImageXRes(FloatToFIX32(wanted.dpi)));
        ASSERT_TRUE(manager.SetImageYRes(FloatToFIX32(wanted.dpi)));
        EXPECT_EQ(manager.GetImagePixelType(), wanted.pixelType);
    }

    ASSERT_TRUE(manager.StartTransfer(FALSE)) << "status " << manager.GetTWStatus();
    {
        WaitGuard guard;
        ASSERT_TRUE(manager.WaitTillDSReady()) << (WaitGuard::fired() ? "no event arrived" : "");
    }
    ASSERT_TRUE(manager.DSIsReady());

    TW_IMAGEINFO info{};
    ASSERT_TRUE(manager.GetImageInfo(info));
    if (wanted.negotiate) {
        EXPECT_EQ(info.PixelType, wanted.pixelType);
        EXPECT_EQ(FIX32ToFloat(info.XResolution), wanted.dpi);
    }
    if (wanted.width != 0) {
        EXPECT_EQ(info.ImageWidth, wanted.width);
        EXPECT_EQ(info.ImageLength, wanted.length);
    }
    vscan::chart::Format chart;
    chart.width = static_cast<std::uint32_t>(info.ImageWidth);
    chart.height = static_cast<std::uint32_t>(info.ImageLength);
    chart.pixelType = static_cast<std::uint16_t>(info.PixelType);
    chart.bitDepth = static_cast<std::uint16_t>(info.BitsPerPixel);
    ASSERT_TRUE(vscan::chart::IsSupported(chart));
    const std::size_t rowBytes = vscan::chart::RowBytes(chart);

    ASSERT_TRUE(manager.StartImage());
    TW_UINT32 rows = 0;
    int strips = 0;
    int wrongRows = 0;
    while (TW_IMAGEMEMXFER* strip = manager.FetchData()) {
        ++strips;
        ASSERT_EQ(strip->YOffset, rows) << "strip " << strips << " is not where the last one ended";
        ASSERT_GE(strip->BytesPerRow, rowBytes);
        ASSERT_EQ(strip->BytesWritten, strip->Rows * strip->BytesPerRow);
        const auto* data = static_cast<const unsigned char*>(strip->Memory.TheMem);
        for (TW_UINT32 r = 0; r < strip->Rows; ++r) {
            const std::vector<std::uint8_t> expected = vscan::chart::Row(chart, rows + r);
            if (std::memcmp(data + r * strip->BytesPerRow, expected.data(), rowBytes) != 0) {
                ++wrongRows;
            }
        }
        rows += strip->Rows;
    }
    EXPECT_EQ(manager.GetTWStatus(), TWRC_XFERDONE);
    EXPECT_EQ(rows, chart.height);
    EXPECT_GT(strips, 1);
    EXPECT_EQ(wrongRows, 0) << "rows differing from the test chart";

    EXPECT_TRUE(manager.EndImage());
    EXPECT_TRUE(manager.EndTransfer()) << "status " << manager.GetTWStatus();
    EXPECT_TRUE(manager.CloseDS()) << "status " << manager.GetTWStatus();
    EXPECT_FALSE(manager.DSIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Formats, WineDsmWithVirtualScanner,
                         ::testing::Values(Format{"SourceDefaults", false, 0, 0.0f},
                                           Format{"Gray100Dpi", true, TWPT_GRAY, 100.0f},
                                           Format{"A4Rgb300Dpi", true, TWPT_RGB, 300.0f, 2480, 3508}),
                         [](const ::testing::TestParamInfo<Format>& param) {
                             return std::string(param.param.name);
                         });

// The source set to ask for its own closing (ui_cancel): enabled with its
// user interface, it sends MSG_CLOSEDSREQ, which reaches the host's
// notification procedure through Wine's manager; the host disables and
// closes, and the wait ends without a transfer.
class WineDsmWithCancellingScanner : public ::testing::Test {
protected:
    // The source reads its settings from the C runtime's environment when
    // it is opened; it shares this program's msvcrt.dll.
    void SetUp() override { ASSERT_EQ(_putenv("KORVANE_VS_UI_CANCEL=1"), 0); }
    void TearDown() override { _putenv("KORVANE_VS_UI_CANCEL="); }

    static TW_UINT16 OnEvent(CDSManager* manager, TW_UINT16 message) {
        auto* self = static_cast<WineDsmWithCancellingScanner*>(manager->GetUserData());
        self->events.push_back(message);
        if (message == MSG_CLOSEDSREQ) {
            self->disabled = manager->EndTransfer();
            self->closed = manager->CloseDS();
        }
        return 0;
    }
    std::vector<TW_UINT16> events;
    BOOL disabled = FALSE;
    BOOL closed = FALSE;
};

TEST_F(WineDsmWithCancellingScanner, CloseRequestReachesTheHostWhichClosesTheSource) {
    HostWindow host;
    CDSManager manager(host.hwnd());
    manager.SetUserData(this);
    manager.SetNotificationProc(&OnEvent);
    ASSERT_TRUE(manager.OpenDS(kVirtualScanner)) << "status " << manager.GetTWStatus();
    ASSERT_TRUE(manager.StartTransfer(TRUE));
    {
        WaitGuard guard;
        EXPECT_FALSE(manager.WaitTillDSReady());
        EXPECT_FALSE(WaitGuard::fired()) << "no event arrived";
    }
    EXPECT_EQ(events, std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(manager.DSIsOpen());
}

}  // namespace
