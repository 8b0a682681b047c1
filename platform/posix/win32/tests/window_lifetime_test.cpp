// Classes, creation and destruction of windows: what Korvane's event window
// relies on (it is owned by the host window and must go with it).
#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "recording_window.h"

namespace {

using testhost::DestroyMessages;
using testhost::MessagesTo;
using Destroyed = std::vector<std::pair<HWND, UINT>>;

// Registers classes, creates and destroys windows, and compares the messages sent on the way with
// the order expected. Most evidence comes from the recording procedure's log, which the base
// fixture clears before each test, so it holds the current test's messages. Handles are kept after
// destruction to check that they stay invalid. Some tests replace the window's procedure, or set
// an answer before creation, to step in at a particular message.
class WindowLifetime : public testhost::Test {};

TEST_F(WindowLifetime, AClassNameRegistersOnceAndIsFoundByNameOrAtom) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = testhost::RecordingProc;
    wc.lpszClassName = "Win32LayerOnce";
    const ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    EXPECT_TRUE(win32layer::test::IsClassRegistered("WIN32LAYERONCE")) << "class names ignore case";

    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    // The atom travels in the class name argument as a small integer in place of a string pointer.
    HWND byAtom = CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(byAtom, nullptr);
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassA("Win32LayerOnce", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // The class cannot be removed while a window uses it, so the window has to go before the
    // second attempt.
    EXPECT_TRUE(DestroyWindow(byAtom));
    // The count is compared with its earlier value because the recording class is registered as
    // well.
    const int classes = win32layer::test::RegisteredClassCount();
    EXPECT_TRUE(UnregisterClassA("Win32LayerOnce", nullptr));
    EXPECT_EQ(win32layer::test::RegisteredClassCount(), classes - 1);

    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "Win32LayerOnce", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowLifetime, CreationSendsNcCreateThenCreateAndKeepsWhatItWasGiven) {
    HWND owner = testhost::Make("Owner");
    // An arbitrary value, different from the module handle that Make passes, shows that the window
    // keeps the instance it was given. It is compared and not used as a module.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(0x4000));
    int param = 0;
    HWND hwnd = CreateWindowExA(0, testhost::ClassName(), "Korvane Event Handler", WS_MINIMIZE, 0, 0, 0, 0, owner,
                                nullptr, instance, &param);
    ASSERT_NE(hwnd, nullptr);

    const auto log = testhost::Log();
    std::vector<testhost::Received> created;
    for (const auto& r : log) {
        // The owner's creation messages are in the same log and have to be left out.
        if (r.hwnd == hwnd) {
            created.push_back(r);
        }
    }
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].message, static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(created[1].message, static_cast<UINT>(WM_CREATE));
    // The creation record is only valid during the call; its address is
    // the same for both messages.
    EXPECT_EQ(created[0].lParam, created[1].lParam);

    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(instance));
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE), static_cast<LONG>(WS_MINIMIZE));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
    char title[64];
    EXPECT_EQ(GetWindowTextA(hwnd, title, sizeof(title)), lstrlenA("Korvane Event Handler"));
    EXPECT_STREQ(title, "Korvane Event Handler");
    EXPECT_EQ(GetParent(hwnd), nullptr) << "an owned overlapped window has no parent";
    // The owned window goes with its owner.
    DestroyWindow(owner);
}

TEST_F(WindowLifetime, TheTitleComesFromDefWindowProcsNcCreate) {
    // The fixed answer keeps WM_NCCREATE from DefWindowProcA, which would have stored the title.
    // TRUE lets the creation go on, so the window exists with empty text.
    testhost::Answer(WM_NCCREATE, TRUE);
    HWND hwnd = testhost::Make("Never Set");
    ASSERT_NE(hwnd, nullptr);
    char title[16] = "x";
    EXPECT_EQ(GetWindowTextA(hwnd, title, sizeof(title)), 0);
    EXPECT_STREQ(title, "");
    DestroyWindow(hwnd);
}

// One way for a window procedure to refuse its creation: the message it answers and the result
// that means no. That is FALSE for WM_NCCREATE but -1 for WM_CREATE, where 0 means go on.
struct RefusedCreation {
    const char* name;
    UINT message;
    LRESULT answer;
};

class EachRefusedCreation : public WindowLifetime, public ::testing::WithParamInterface<RefusedCreation> {};

TEST_P(EachRefusedCreation, FailsAndLeavesNoWindow) {
    const int before = win32layer::test::LiveWindows();
    // The answer has to be in place before Make, because both messages are sent while
    // CreateWindowExA runs.
    testhost::Answer(GetParam().message, GetParam().answer);
    EXPECT_EQ(testhost::Make("Refused"), nullptr);
    EXPECT_EQ(win32layer::test::LiveWindows(), before);

    // As on Windows the half-made window gets WM_NCDESTROY only.
    const auto destroyed = DestroyMessages();
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].second, static_cast<UINT>(WM_NCDESTROY));
    // Make returned null, so the log is the one place where the half-made window's handle can be
    // found.
    EXPECT_FALSE(IsWindow(destroyed[0].first));
}

INSTANTIATE_TEST_SUITE_P(Creation, EachRefusedCreation,
                         ::testing::Values(RefusedCreation{"NcCreateReturnsFalse", WM_NCCREATE, FALSE},
                                           RefusedCreation{"CreateReturnsMinusOne", WM_CREATE, -1}),
                         [](const ::testing::TestParamInfo<RefusedCreation>& param) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold just letters, digits and underscores.
                             return std::string(param.param.name);
                         });

TEST_F(WindowLifetime, BadParentsAreRefused) {
    HWND stale = testhost::Make();
    DestroyWindow(stale);
    SetLastError(0);
    EXPECT_EQ(testhost::Make("", WS_OVERLAPPED, stale), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    // A child window needs a parent, so a null one is refused with an error of its own, unlike the
    // stale handle above.
    EXPECT_EQ(testhost::Make("", WS_CHILD, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// Owned windows go first and completely; then WM_DESTROY reaches the window
// and its children, and WM_NCDESTROY the children before the window.
TEST_F(WindowLifetime, OwnedWindowsAndChildrenGoWithTheirOwnerInWindowsOrder) {
    HWND owner = testhost::Make("Owner");
    HWND owned = testhost::Make("Owned", WS_MINIMIZE, owner);
    HWND child = testhost::Make("Child", WS_CHILD, owner);
    // This makes a chain of two owned windows below the owner, next to one child. WS_POPUP matters
    // for GetParent, which gives the owner for a pop-up but null for an owned overlapped window.
    HWND grandOwned = testhost::Make("Owned by the owned", WS_POPUP, owned);
    ASSERT_NE(grandOwned, nullptr);
    EXPECT_EQ(GetParent(child), owner);
    EXPECT_EQ(GetParent(grandOwned), owned) << "a pop-up's parent is its owner";
    const int before = win32layer::test::LiveWindows();

    EXPECT_TRUE(DestroyWindow(owner));

    // The owned chain unwinds from its end: destroying the owner first destroys owned, which first
    // destroys grandOwned. The owner's own two messages then enclose the child's.
    EXPECT_EQ(DestroyMessages(), (Destroyed{{grandOwned, WM_DESTROY},
                                            {grandOwned, WM_NCDESTROY},
                                            {owned, WM_DESTROY},
                                            {owned, WM_NCDESTROY},
                                            {owner, WM_DESTROY},
                                            {child, WM_DESTROY},
                                            {child, WM_NCDESTROY},
                                            {owner, WM_NCDESTROY}}));
    EXPECT_EQ(win32layer::test::LiveWindows(), before - 4);
    for (HWND gone : {owner, owned, child, grandOwned}) {
        EXPECT_FALSE(IsWindow(gone));
    }
}

TEST_F(WindowLifetime, TheWindowStillAnswersDuringItsDestroyMessages) {
    HWND hwnd = testhost::Make("Still Here");
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234);
    // A lambda that serves as a window procedure cannot capture, so it reports through statics.
    // They are reset below because they keep their values if the test runs again in the same
    // process.
    static LONG_PTR seenInNcDestroy;
    static BOOL aliveInNcDestroy;
    seenInNcDestroy = 0;
    aliveInNcDestroy = FALSE;
    // The unary plus turns the lambda into a plain function pointer, which the cast to LONG_PTR
    // needs.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                          if (m == WM_NCDESTROY) {
                              seenInNcDestroy = GetWindowLongPtrA(w, GWLP_USERDATA);
                              aliveInNcDestroy = IsWindow(w);
                          }
                          return DefWindowProcA(w, m, wp, lp);
                      }));
    DestroyWindow(hwnd);
    EXPECT_EQ(seenInNcDestroy, 1234);
    EXPECT_TRUE(aliveInNcDestroy);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowLifetime, AStaleHandleStaysInvalidAndIsNeverGivenAgain) {
    HWND first = testhost::Make();
    ASSERT_TRUE(DestroyWindow(first));
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The four are WM_NCCREATE, WM_CREATE, WM_DESTROY and WM_NCDESTROY from the window's one life.
    EXPECT_EQ(testhost::MessagesTo(first).size(), 4u) << "a second destruction sends nothing";

    // The new windows stay alive together, so a freed handle value that was handed out again would
    // turn up among the 50.
    std::vector<HWND> later;
    for (int i = 0; i < 50; ++i) {
        later.push_back(testhost::Make());
        EXPECT_NE(later.back(), first);
    }
    EXPECT_FALSE(IsWindow(first));
    for (HWND hwnd : later) {
        DestroyWindow(hwnd);
    }
}

TEST_F(WindowLifetime, WmCloseThroughDefWindowProcDestroysTheWindow) {
    HWND hwnd = testhost::Make();
    // No answer is set for WM_CLOSE, so it reaches DefWindowProcA, which destroys the window
    // before SendMessageA returns.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowLifetime, DestroyingInsideWmDestroyEndsOnce) {
    HWND hwnd = testhost::Make();
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) {
                          if (m == WM_DESTROY) {
                              // The window is already being destroyed here. If this call started
                              // over, it would send WM_DESTROY again and come back to this line,
                              // or log messages twice.
                              DestroyWindow(w);
                          }
                          return testhost::RecordingProc(w, m, wp, lp);
                      }));
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(DestroyMessages(), (Destroyed{{hwnd, WM_DESTROY}, {hwnd, WM_NCDESTROY}}));
}

TEST_F(WindowLifetime, OnlyTheOwningThreadDestroysAndItsWindowsEndWithIt) {
    HWND mine = testhost::Make();
    HWND theirs = nullptr;
    // Starts as TRUE so that the refusal has to come from the call.
    BOOL destroyedMine = TRUE;
    DWORD error = 0;
    std::thread other([&] {
        destroyedMine = DestroyWindow(mine);
        // The last error belongs to the thread that made the call, so it is copied here and
        // checked after the join.
        error = GetLastError();
        // The thread ends without destroying this window, which leaves that to the end of the
        // thread.
        theirs = testhost::Make();
    });
    other.join();
    EXPECT_FALSE(destroyedMine);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(mine));
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(IsWindow(theirs)) << "a thread's windows end with the thread";
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(theirs, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(mine);
}

}  // namespace
