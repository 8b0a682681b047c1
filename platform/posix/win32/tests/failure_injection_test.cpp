// The test controls: every operation can be made to fail as Win32 fails,
// on the next call or on the Nth, and its calls are counted.
#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_window.h"

namespace {

using win32layer::test::Op;

// One call of an operation, made on a window of the test; true when the
// call failed the way Win32 reports that operation's failure.
using Attempt = std::function<bool(HWND)>;

// Runs three tests over a table of operations, each paired with an attempt function that calls it
// and reports whether it failed. The fixture makes a window, checks that the attempt succeeds with
// nothing injected, and resets the counts. The tests then ask for failures by FailNext or FailNth
// and compare the outcomes and CallCount. This works only if an attempt makes exactly one counted
// call of its operation, so blocks and modules that an attempt merely needs are made once and
// kept.
int classSerial = 0;

bool RegisterAClass(HWND) {
    // A fresh name each time, so that a failure cannot come from a class that is already
    // registered.
    const std::string name = "Win32LayerInjected" + std::to_string(++classSerial);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = name.c_str();
    const ATOM atom = RegisterClassA(&wc);
    UnregisterClassA(name.c_str(), nullptr);
    return atom == 0;
}

bool CreateAWindow(HWND) {
    HWND hwnd = testhost::Make();
    DestroyWindow(hwnd);
    return hwnd == nullptr;
}

// The previous value is 0 even on success, so only the last error, cleared first, tells a failure.
bool SetUserData(HWND hwnd) {
    SetLastError(0);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    return GetLastError() != 0;
}

bool AllocateGlobal(HWND) {
    HGLOBAL mem = GlobalAlloc(GHND, 8);
    GlobalFree(mem);
    return mem == nullptr;
}

// The block is made once, before any failure is asked for, so each attempt
// makes the one call under test.
bool ReAllocateGlobal(HWND) {
    static HGLOBAL block = GlobalAlloc(GHND, 8);
    static SIZE_T size = 8;
    // The first attempt asks for 16 bytes, the next for 8, and so on. The size flips even when the
    // call fails.
    size = size == 8 ? 16 : 8;
    return GlobalReAlloc(block, size, GMEM_MOVEABLE) == nullptr;
}

// One block made before any failure is asked for, as for GlobalReAlloc.
HGLOBAL TheBlock() {
    // Made during the trial attempt in SetUp, before the counts are reset.
    static HGLOBAL block = GlobalAlloc(GHND, 8);
    return block;
}

bool LockGlobal(HWND) {
    void* data = GlobalLock(TheBlock());
    // Unlocks only what was locked, which keeps the shared block's lock count level between
    // attempts.
    if (data != nullptr) {
        GlobalUnlock(TheBlock());
    }
    return data == nullptr;
}

bool SizeGlobal(HWND) { return GlobalSize(TheBlock()) != 8; }

bool GetUserData(HWND hwnd) {
    SetLastError(0);
    GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    return GetLastError() != 0;
}

// Expects the same Op as GetUserData, because both calls go through one shared reader.
bool GetUserDataNarrow(HWND hwnd) {
    SetLastError(0);
    GetWindowLongA(hwnd, GWLP_USERDATA);
    return GetLastError() != 0;
}

bool LoadAModule(HWND) {
    HMODULE module = LoadLibraryA("win32_layer_ordinals.dll");
    FreeLibrary(module);
    return module == nullptr;
}

bool GetAProc(HWND) {
    // Loaded once, so later attempts call GetProcAddress alone.
    static HMODULE module = LoadLibraryA("win32_layer_ordinals.dll");
    return GetProcAddress(module, MAKEINTRESOURCEA(1)) == nullptr;
}

// The fixture's window is titled "abc", so the length is 3; an injected failure returns 0.
bool DefaultProcedure(HWND hwnd) { return DefWindowProcA(hwnd, WM_GETTEXTLENGTH, 0, 0) != 3; }

bool GetAMessage(HWND hwnd) {
    // Gives GetMessageA something to return, as it would otherwise block.
    PostMessageA(hwnd, WM_USER, 0, 0);
    MSG msg{};
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // An injected failure leaves the posted message in the queue; it is removed here so that it
    // does not reach the next attempt.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return got == -1;
}

bool DispatchAMessage(HWND hwnd) {
    // The answer is nonzero so that a result of 0 can only mean the dispatch failed.
    testhost::Answer(WM_USER + 9, 5);
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = WM_USER + 9;
    return DispatchMessageA(&msg) == 0;
}

// Windows a failed DestroyWindow left; the fixture destroys them after.
std::vector<HWND> leftovers;

bool DestroyAWindow(HWND) {
    HWND hwnd = testhost::Make();
    if (DestroyWindow(hwnd)) {
        return false;
    }
    // Destroying it here would be a second call of the operation, upsetting the count and using up
    // another injected failure.
    leftovers.push_back(hwnd);
    return IsWindow(hwnd) != FALSE;
}

bool WaitForInput(HWND) {
    // No handles and a timeout of 0: the call polls and returns at once, and a timeout is not a
    // failure.
    return MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED;
}

// op is the counter that the call is charged to, which can differ from name: GlobalReAlloc is
// charged to Op::GlobalAlloc.
struct OpCase {
    const char* name;
    Op op;
    Attempt attempt;
};

class EachOperation : public testhost::Test, public ::testing::WithParamInterface<OpCase> {
protected:
    void SetUp() override {
        testhost::Test::SetUp();
        hwnd = testhost::Make("abc");
        ASSERT_NE(hwnd, nullptr);
        // This trial run also creates the static blocks and modules, so their calls fall before
        // the reset below.
        ASSERT_FALSE(Attempt()) << "succeeds when nothing is injected";
        win32layer::test::ResetCounts();
    }
    void TearDown() override {
        // Must come first, or a failure still pending would hit the DestroyWindow calls below.
        win32layer::test::ClearFailures();
        DestroyWindow(hwnd);
        for (HWND leftover : leftovers) {
            EXPECT_TRUE(DestroyWindow(leftover));
        }
        leftovers.clear();
        testhost::Test::TearDown();
    }
    bool Attempt() { return GetParam().attempt(hwnd); }
    HWND hwnd = nullptr;
};

// With two failures asked for, calls 1 and 2 fail and call 3 succeeds, giving a count of 3.
TEST_P(EachOperation, FailsNextCallsThenSucceedsAgain) {
    win32layer::test::FailNext(GetParam().op, 2);
    SetLastError(0);
    EXPECT_TRUE(Attempt());
    EXPECT_NE(GetLastError(), 0u) << "a plausible last error is set";
    EXPECT_TRUE(Attempt());
    EXPECT_FALSE(Attempt());
    EXPECT_EQ(win32layer::test::CallCount(GetParam().op), 3) << "failed calls count";
}

TEST_P(EachOperation, FailsTheNthCallOnly) {
    win32layer::test::FailNth(GetParam().op, 2);
    const int before = win32layer::test::CallCount(GetParam().op);
    EXPECT_FALSE(Attempt());
    const int perAttempt = win32layer::test::CallCount(GetParam().op) - before;
    // With two calls per attempt, the second call would fall in the first attempt and the
    // expectations below would be meaningless.
    ASSERT_EQ(perAttempt, 1) << "each attempt makes one call of the operation";
    EXPECT_TRUE(Attempt());
    EXPECT_FALSE(Attempt());
}

// Both kinds of request are pending at once, and one clear must cancel both. The counts are
// separate and need ResetCounts.
TEST_P(EachOperation, ClearFailuresCancelsWhatWasAsked) {
    win32layer::test::FailNext(GetParam().op, 5);
    win32layer::test::FailNth(GetParam().op, 1);
    win32layer::test::ClearFailures();
    EXPECT_FALSE(Attempt());
    EXPECT_EQ(win32layer::test::CallCount(GetParam().op), 1);
    win32layer::test::ResetCounts();
    EXPECT_EQ(win32layer::test::CallCount(GetParam().op), 0);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Injection, EachOperation,
    ::testing::Values(OpCase{"RegisterClassA", Op::RegisterClassA, RegisterAClass},
                      OpCase{"CreateWindowExA", Op::CreateWindowExA, CreateAWindow},
                      OpCase{"SetWindowLongA", Op::SetWindowLongA, SetUserData},
                      OpCase{"GlobalAlloc", Op::GlobalAlloc, AllocateGlobal},
                      OpCase{"GlobalReAlloc", Op::GlobalAlloc, ReAllocateGlobal},
                      OpCase{"LoadLibraryA", Op::LoadLibraryA, LoadAModule},
                      OpCase{"GetProcAddress", Op::GetProcAddress, GetAProc},
                      OpCase{"DefWindowProcA", Op::DefWindowProcA, DefaultProcedure},
                      OpCase{"GetMessageA", Op::GetMessageA, GetAMessage},
                      OpCase{"DispatchMessageA", Op::DispatchMessageA, DispatchAMessage},
                      OpCase{"DestroyWindow", Op::DestroyWindow, DestroyAWindow},
                      OpCase{"MsgWaitForMultipleObjectsEx", Op::MsgWaitForMultipleObjectsEx, WaitForInput},
                      OpCase{"GlobalLock", Op::GlobalLock, LockGlobal},
                      OpCase{"GlobalSize", Op::GlobalSize, SizeGlobal},
                      OpCase{"GetWindowLongPtrA", Op::GetWindowLongA, GetUserData},
                      OpCase{"GetWindowLongA", Op::GetWindowLongA, GetUserDataNarrow}),
    [](const ::testing::TestParamInfo<OpCase>& param) { return std::string(param.param.name); });

}  // namespace
