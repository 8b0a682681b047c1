// A window's values and text: the last-error convention Korvane uses to
// tell a previous user data of 0 from a failure, and truncated titles.
#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_window.h"

namespace {

// Reads and writes a window's stored values, procedure and text through the Win32 calls and checks
// results, last errors and buffer contents. SetUp gives each test a new window with a title of 40
// characters, a length the text tests count on. EachTextBuffer adds a buffer size as parameter to
// the same fixture. A setter returns the previous value, so tests clear the last error before a
// call whose 0 could also mean failure.
class WindowData : public testhost::Test {
protected:
    void SetUp() override {
        testhost::Test::SetUp();
        hwnd = testhost::Make("A Title Of Exactly Forty Characters Long");
        ASSERT_NE(hwnd, nullptr);
    }
    void TearDown() override {
        // The window goes before the base class clears the log, so its destroy messages do not
        // reach the next test.
        DestroyWindow(hwnd);
        testhost::Test::TearDown();
    }
    HWND hwnd = nullptr;
};

TEST_F(WindowData, APreviousUserDataOfZeroIsToldFromFailureOnlyByTheLastError) {
    int object = 0;
    const auto value = reinterpret_cast<LONG_PTR>(&object);

    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, value), 0);
    EXPECT_EQ(GetLastError(), 0u) << "success with a previous value of 0";
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), value);

    // Success does not clear an earlier error.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0), value);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HWND stale = testhost::Make();
    DestroyWindow(stale);
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrA(stale, GWLP_USERDATA, value), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(stale, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    // The forced failure returns 0 just as the first set did, and the last error alone tells them
    // apart. The value must still be the 0 stored above.
    win32layer::test::FailNext(win32layer::test::Op::SetWindowLongA);
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, value), 0);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0) << "a failed set changes nothing";
}

TEST_F(WindowData, IndexesReachTheirFieldsAndTheExtraBytes) {
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_ID, 17), 0);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_ID), 17);
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP)), static_cast<LONG>(WS_OVERLAPPED));
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), static_cast<LONG>(WS_POPUP));
    // A negative 32-bit value must keep its sign when it is read back at pointer width.
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_USERDATA, -5), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), -5);

    EXPECT_EQ(GetWindowLongPtrA(hwnd, 0), 0) << "extra bytes start zeroed";
    // With 8-byte pointers this fills bytes 8 to 15, the last that fit into the 16 extra bytes.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, 8, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, 8), 0x1234);
    // A LONG at 16 starts past the extra bytes, one at 14 would need bytes 14 to 17 of 16, and
    // -100 names no field.
    for (int badIndex : {testhost::kExtraBytes, testhost::kExtraBytes - 2, -100}) {
        SetLastError(0);
        EXPECT_EQ(GetWindowLongA(hwnd, badIndex), 0) << badIndex;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << badIndex;
    }
}

// Neither logs nor calls DefWindowProcA, so a reply of 99 shows that this procedure ran.
LRESULT CALLBACK Answers99(HWND, UINT, WPARAM, LPARAM) { return 99; }

TEST_F(WindowData, ANewProcedureTakesTheMessagesAndTheOldOneIsReturned) {
    const LONG_PTR old = SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Answers99));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&testhost::RecordingProc));
    EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 99);
    // The returned address can still be called directly. The message then goes past the new
    // procedure to DefWindowProcA, which reports the title's 40 characters.
    EXPECT_EQ(CallWindowProcA(reinterpret_cast<WNDPROC>(old), hwnd, WM_GETTEXTLENGTH, 0, 0), 40);

    if (sizeof(void*) > sizeof(LONG)) {
        // A 32-bit value cannot hold a procedure address here.
        SetLastError(0);
        EXPECT_EQ(SetWindowLongA(hwnd, GWL_WNDPROC, 1), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
        EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 99);
    }
}

struct TextCase {
    int count;
    const char* expected;
};

class EachTextBuffer : public WindowData, public ::testing::WithParamInterface<TextCase> {};

// With a count of 4 the buffer holds "A T" and a zero in bytes 0 to 3, and byte 4 keeps its
// filler. That byte is read at index count, so a case must stay below the buffer's 64.
TEST_P(EachTextBuffer, CopiesAtMostCountMinusOneAndTerminates) {
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    const int copied = GetWindowTextA(hwnd, buffer, GetParam().count);
    EXPECT_EQ(copied, lstrlenA(GetParam().expected));
    EXPECT_STREQ(buffer, GetParam().expected);
    EXPECT_EQ(buffer[GetParam().count], '#') << "nothing written past the count";
}

// 41 is the smallest count that holds the whole title with its terminator, and 32 cuts it to 31
// characters.
INSTANTIATE_TEST_SUITE_P(Truncation, EachTextBuffer,
                         ::testing::Values(TextCase{1, ""}, TextCase{4, "A T"},
                                           TextCase{32, "A Title Of Exactly Forty Charac"},
                                           TextCase{41, "A Title Of Exactly Forty Characters Long"},
                                           TextCase{60, "A Title Of Exactly Forty Characters Long"}));

TEST_F(WindowData, TextChangesThroughSetWindowTextAndTheMessages) {
    char buffer[8] = "keep";
    // With a count of 0 there is no room even for the terminator, so the old contents stay.
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, 0), 0);
    EXPECT_STREQ(buffer, "keep");

    EXPECT_TRUE(SetWindowTextA(hwnd, "New"));
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_TRUE(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Sent")));
    // wParam is the buffer's size, and the result counts the characters copied without the
    // terminator.
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof(buffer), reinterpret_cast<LPARAM>(buffer)), 4);
    EXPECT_STREQ(buffer, "Sent");
    EXPECT_TRUE(SetWindowTextA(hwnd, nullptr));
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 0);
}

}  // namespace
