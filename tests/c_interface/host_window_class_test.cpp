// CHostWindow, the C++ hosts' window (KorvaneHostWindow.h): what TWAIN is
// told through it, and that it goes when it should.
#include <gtest/gtest.h>

#include <string>

#include "KorvaneHostWindow.h"
#include "test_host.h"

#if !defined(_WIN32)
#include <win32_test.h>
#endif

namespace {

using HostWindowClass = testhost::DsmTest;

// The buffer starts zeroed and GetWindowTextA terminates what it copies, so a window without a
// title gives an empty string and a long one is cut to 63 characters.
std::string TitleOf(HWND window) {
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

TEST_F(HostWindowClass, ItsTitleIsTheProductNameTwainIsToldAndItOwnsTheEventWindow) {
    CHostWindow window("Console Scanner");
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(TitleOf(window), "Console Scanner");
    // The manager takes the window's handle, not the object; declared after the window, it is
    // destroyed first, while that handle is still valid.
    testhost::Probe<CMemBufDSManager> twain(window);
    EXPECT_EQ(twain.hParentWnd, window.GetHWND());
    const auto* open = dsm().Last(testhost::kOpenDsm);
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(open->origin.ProductName, "Console Scanner");
}

TEST_F(HostWindowClass, EachWindowIsItsOwnAndGoesWithItsObject) {
    // Kept outside the block so the handle can be tested once both objects are gone.
    HWND first = nullptr;
    {
        CHostWindow one("One");
        // A null title counts as an empty one, both in the window's text and in the product name
        // TWAIN gets.
        CHostWindow two(nullptr);
        first = one;
        EXPECT_NE(one.GetHWND(), two.GetHWND());
        EXPECT_EQ(TitleOf(two), "");
        CDSManager twain(two);
        EXPECT_STREQ(dsm().Last(testhost::kOpenDsm)->origin.ProductName, "");
    }
    EXPECT_FALSE(IsWindow(first));
}

#if !defined(_WIN32)
TEST_F(HostWindowClass, AWindowThatCannotBeMadeThrowsItsOwnError) {
    win32layer::test::FailNext(win32layer::test::Op::CreateWindowExA);
    EXPECT_THROW(CHostWindow("Refused"), CHostWindowConstructionError);
    win32layer::test::ClearFailures();
    CHostWindow after("After");
    EXPECT_TRUE(IsWindow(after));
}
#endif

}  // namespace
