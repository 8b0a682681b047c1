// A process without a Data Source Manager beside it, or with one that lacks
// ordinal 1: LoadTwainLib fails, every construction throws and tries again.
#include <gtest/gtest.h>

#include <win32_test.h>

#include "Korvane.h"
#include "host_window.h"

using win32test::CallCount;
using win32test::Op;

namespace {

TEST(WithoutUsableDataSourceManager, LoadFailsAndEveryConstructionTriesAgain) {
    testhost::HostWindow window("Host");
    HWND host = window.hwnd();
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
}

}  // namespace
