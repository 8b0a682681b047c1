// A host where no usable Data Source Manager can be loaded (none at all, or
// one that exports DSM_Entry by name but not at ordinal 1): LoadTwainLib
// fails, every construction throws and tries again, and the host catches
// what the library throws. On Windows the exception objects are made and
// thrown inside Korvane.dll and unwound into this program, which works only
// while both use the same shared GCC runtime: linked statically into the
// DLL, the throw ends in std::terminate and this whole program fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <exception>

#include "Korvane.h"
#include "host_window.h"
#if KORVANE_WIN32_TEST_CONTROLS
#include <win32_test.h>
#endif

namespace {

#if KORVANE_WIN32_TEST_CONTROLS
// Windows that exist: this program has one thread.
int ThreadWindows() { return win32layer::test::LiveWindows(); }
#else
BOOL CALLBACK CountWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Top-level windows of this thread: a failed construction leaves none.
int ThreadWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}
#endif

using testhost::HostWindow;

// The folder holds what this variant of the program is about: no module at
// all, or one that exports DSM_Entry by name but not at ordinal 1.
TEST(ConstructionErrorAcrossTheDll, TheDataSourceManagerIsMissingOrLacksOrdinalOne) {
    HMODULE module = LoadLibraryA("twain_32.dll");
#if KORVANE_DSM_WITHOUT_ORDINAL
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DSM_Entry"), nullptr);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    FreeLibrary(module);
#else
    EXPECT_EQ(module, nullptr);
#endif
    EXPECT_FALSE(CDSManager::LoadTwainLib());
}

template <typename Manager>
void ExpectCaughtByItsType(HWND host) {
    bool caught = false;
    try {
        Manager manager(host);
    } catch (const CDSManagerConstructionError& error) {
        caught = true;
        ASSERT_NE(error.what(), nullptr);
        EXPECT_GT(std::strlen(error.what()), 0u);
    }
    EXPECT_TRUE(caught);
}

TEST(ConstructionErrorAcrossTheDll, EachManagerKindThrowsAndTheHostCatchesItByType) {
    HostWindow host;
    ASSERT_NE(host.hwnd(), nullptr);
    ASSERT_FALSE(CDSManager::LoadTwainLib());
    const int windows = ThreadWindows();

    ExpectCaughtByItsType<CDSManager>(host.hwnd());
    ExpectCaughtByItsType<CMemBufDSManager>(host.hwnd());
    ExpectCaughtByItsType<CDSManager>(host.hwnd());  // nothing was cached by the failures

    EXPECT_EQ(ThreadWindows(), windows) << "no event window is left behind";
    EXPECT_TRUE(IsWindow(host.hwnd()));
}

TEST(ConstructionErrorAcrossTheDll, TypeIdentityHoldsAcrossTheBoundary) {
    HostWindow host;
    std::exception_ptr thrown;
    try {
        CDSManager manager(host.hwnd());
    } catch (const std::exception& error) {
        // The DLL's type information and the host's agree on the class.
        EXPECT_NE(dynamic_cast<const CDSManagerConstructionError*>(&error), nullptr);
        EXPECT_EQ(typeid(error), typeid(CDSManagerConstructionError));
        thrown = std::current_exception();
    }
    ASSERT_TRUE(thrown);
    // Thrown again by the host and released by its runtime.
    EXPECT_THROW(std::rethrow_exception(thrown), CDSManagerConstructionError);
}

#if KORVANE_WIN32_TEST_CONTROLS
// Every name is tried while no module is found; a module without ordinal 1
// ends the search. Nothing of a failed load is kept.
TEST(WithoutUsableDataSourceManager, LoadFailsAndEveryConstructionTriesAgain) {
    using win32layer::test::CallCount;
    using win32layer::test::Op;
    HostWindow window("Host");
    HWND host = window.hwnd();
    ASSERT_NE(host, nullptr);
    win32layer::test::ResetCounts();
    EXPECT_FALSE(CDSManager::LoadTwainLib());
    EXPECT_EQ(CallCount(Op::LoadLibraryA), KORVANE_DSM_NAMES_TRIED);

    const int windows = win32layer::test::LiveWindows();
    EXPECT_THROW(CDSManager first(host), CDSManagerConstructionError);
    EXPECT_THROW(CDSManager second(host), CDSManagerConstructionError);
    EXPECT_EQ(CallCount(Op::LoadLibraryA), 3 * KORVANE_DSM_NAMES_TRIED)
        << "nothing is cached after a failed load";
    EXPECT_EQ(CallCount(Op::RegisterClassA), 0);
    EXPECT_EQ(win32layer::test::LiveWindows(), windows);
}
#endif

// Here the unwinding stops inside the DLL to run the base destructor and
// then resumes: with a statically linked libgcc in the DLL, this is where
// the program aborts.
TEST(ConstructionErrorAcrossTheDll, CapabilityErrorIsCaughtAfterCleanupInsideTheDll) {
    TW_CAPABILITY cap{};
    cap.Cap = CAP_XFERCOUNT;
    cap.ConType = TWON_ENUMERATION;
    // Checked before it goes into the packed record, whose field is misaligned.
    const HGLOBAL container = GlobalAlloc(GHND, sizeof(TW_ENUMERATION));
    ASSERT_NE(container, nullptr);
    cap.hContainer = container;
    // The object takes the container over and frees it as it throws.
    EXPECT_THROW(CTW_OneValue_Capability capability(cap), CTW_CapabilityConstructionError);
}

}  // namespace
