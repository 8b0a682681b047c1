// A process without a Data Source Manager beside it, or with one that lacks
// ordinal 1: LoadTwainLib fails, every construction throws and tries again.
#include <gtest/gtest.h>

#include <win32_test.h>

#include "Korvane.h"

using win32test::CallCount;
using win32test::Op;

namespace {

// This process links nothing of the scripted manager, so it makes its own
// host window.
HWND MakeHostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "MissingDsmHost";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "MissingDsmHost", "Host", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

TEST(WithoutUsableDataSourceManager, LoadFailsAndEveryConstructionTriesAgain) {
    HWND host = MakeHostWindow();
    ASSERT_NE(host, nullptr);
    win32test::ResetCounts();
    EXPECT_FALSE(CDSManager::LoadTwainLib());
    EXPECT_EQ(CallCount(Op::LoadLibraryA), KORVANE_DSM_NAMES_TRIED);

    const int windows = win32test::LiveWindows();
    EXPECT_THROW(CDSManager first(host), CDSManagerConstructionError);
    EXPECT_THROW(CDSManager second(host), CDSManagerConstructionError);
    EXPECT_EQ(CallCount(Op::LoadLibraryA), 3 * KORVANE_DSM_NAMES_TRIED)
        << "nothing is cached after a failed load";
    EXPECT_EQ(CallCount(Op::RegisterClassA), 0);
    EXPECT_EQ(win32test::LiveWindows(), windows);
    DestroyWindow(host);
}

}  // namespace
