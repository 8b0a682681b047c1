// Global memory as TWAIN containers use it: moveable blocks with real lock
// counts, fixed blocks that are their own pointer, and handles that are
// refused, not freed twice, once they are gone.
#include <windows.h>
#include <win32_test.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Checks the Global memory functions for lock counts, fixed and moveable handles, stale handles,
// size limits and reallocation. The fixture notes the live blocks and bytes before each test and
// compares them afterwards, so a test that leaks fails even when its own checks pass. The stale
// handle test runs once for a fixed and once for a moveable block, since the two kinds have
// different handles.
class GlobalMemory : public ::testing::Test {
protected:
    void SetUp() override {
        win32layer::test::ClearFailures();
        // Kept as a baseline rather than expecting 0, because blocks from elsewhere in the process
        // may be alive.
        blocksBefore = win32layer::test::LiveGlobalBlocks();
        bytesBefore = win32layer::test::LiveGlobalBytes();
    }
    void TearDown() override {
        EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocksBefore) << "the test freed what it allocated";
        EXPECT_EQ(win32layer::test::LiveGlobalBytes(), bytesBefore);
    }
    int blocksBefore = 0;
    SIZE_T bytesBefore = 0;
};

// Zero bytes count as all zero.
bool AllZero(const void* mem, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(mem);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(GlobalMemory, MoveableBlocksCountTheirLocks) {
    HGLOBAL mem = GlobalAlloc(GHND, 16);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocksBefore + 1);
    EXPECT_EQ(win32layer::test::LiveGlobalBytes(), bytesBefore + 16);
    EXPECT_EQ(GlobalSize(mem), 16u);
    EXPECT_EQ(GlobalFlags(mem) & GMEM_LOCKCOUNT, 0u);

    void* first = GlobalLock(mem);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, mem) << "a moveable handle is not its memory";
    EXPECT_TRUE(AllZero(first, 16));
    // A second lock returns the same address and raises the count to 2, so two unlocks are needed.
    EXPECT_EQ(GlobalLock(mem), first);
    EXPECT_EQ(GlobalFlags(mem) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalHandle(first), mem);

    EXPECT_TRUE(GlobalUnlock(mem)) << "still locked once";
    // Starts from a nonzero error, so finding NO_ERROR proves that GlobalUnlock wrote it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GlobalUnlock(mem));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR)) << "unlocked: 0 with NO_ERROR";
    SetLastError(0);
    // The count is already 0. The result is the same as for the last real unlock, and only the
    // last error tells them apart.
    EXPECT_FALSE(GlobalUnlock(mem));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFlags(mem) & GMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST_F(GlobalMemory, FixedBlocksAreTheirOwnPointerAndHaveNoLockCount) {
    HGLOBAL mem = GlobalAlloc(GPTR, 24);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GlobalLock(mem), mem);
    EXPECT_TRUE(AllZero(mem, 24));
    EXPECT_EQ(GlobalFlags(mem), 0u);
    // A fixed block has no count to run down, so unlocking reports TRUE rather than 0.
    EXPECT_TRUE(GlobalUnlock(mem));
    EXPECT_EQ(GlobalHandle(mem), mem);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

class EachKindOfBlock : public GlobalMemory, public ::testing::WithParamInterface<UINT> {};

TEST_P(EachKindOfBlock, AFreedHandleIsRefusedAndNotFreedAgain) {
    HGLOBAL mem = GlobalAlloc(GetParam(), 32);
    ASSERT_NE(mem, nullptr);
    ASSERT_EQ(GlobalFree(mem), nullptr);
    EXPECT_FALSE(win32layer::test::IsLiveGlobal(mem));

    SetLastError(0);
    // GlobalFree reports the opposite way from most calls: null is success, the handle itself is
    // failure.
    EXPECT_EQ(GlobalFree(mem), mem) << "failure returns the handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalFlags(mem), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(mem), 0u);
    EXPECT_EQ(GlobalLock(mem), nullptr);
    EXPECT_FALSE(GlobalUnlock(mem));
    SetLastError(0);
    EXPECT_EQ(GlobalReAlloc(mem, 64, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

INSTANTIATE_TEST_SUITE_P(Blocks, EachKindOfBlock, ::testing::Values(UINT{GMEM_FIXED}, UINT{GMEM_MOVEABLE}));

TEST_F(GlobalMemory, AHandleThatWasNeverAllocatedIsRefused) {
    // A valid address that GlobalAlloc did not return, so it has to be refused without being
    // treated as a block.
    int notABlock = 0;
    SetLastError(0);
    EXPECT_EQ(GlobalFree(&notABlock), &notABlock);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalHandle(&notABlock), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr) << "freeing null is no error";
}

TEST_F(GlobalMemory, AbsurdSizesFailWithNotEnoughMemory) {
    // The middle size is 1073741825, one byte over 1 GiB. The last is the largest SIZE_T, where
    // adding even a small header size would wrap round to a tiny request.
    for (SIZE_T bytes : {SIZE_T{0xFFFFFFFFu}, SIZE_T{(SIZE_T{1} << 30) + 1}, static_cast<SIZE_T>(-1)}) {
        for (UINT flags : {UINT{GMEM_FIXED}, UINT{GHND}}) {
            SetLastError(0);
            EXPECT_EQ(GlobalAlloc(flags, bytes), nullptr) << bytes;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        }
    }
}

TEST_F(GlobalMemory, ReAllocKeepsTheContentsAndTheMoveableHandle) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 4);
    // Four bytes take in the terminator, which the string comparison below relies on.
    std::memcpy(GlobalLock(mem), "abc", 4);
    GlobalUnlock(mem);

    EXPECT_EQ(GlobalReAlloc(mem, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), mem);
    EXPECT_EQ(GlobalSize(mem), 4096u);
    EXPECT_EQ(win32layer::test::LiveGlobalBytes(), bytesBefore + 4096);
    // This lock is held on purpose until after the refused growth below.
    const auto* bytes = static_cast<const char*>(GlobalLock(mem));
    EXPECT_STREQ(bytes, "abc");
    // The old block was 4 bytes, so the growth is bytes 4 to 4095, which is 4092 bytes.
    EXPECT_TRUE(AllZero(bytes + 4, 4092)) << "GMEM_ZEROINIT clears the growth";

    // Locked and not allowed to move, it cannot grow beyond its memory.
    SetLastError(0);
    EXPECT_EQ(GlobalReAlloc(mem, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // The failed call left the block where it was. This is the second lock, hence the two unlocks.
    EXPECT_EQ(GlobalLock(mem), bytes);
    GlobalUnlock(mem);
    GlobalUnlock(mem);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    std::memcpy(fixed, "xyz", 4);
    // For a fixed block GMEM_MOVEABLE only permits a move, and a move changes the handle. From
    // here on only grown may be used, as fixed may be stale.
    HGLOBAL grown = GlobalReAlloc(fixed, 1 << 16, GMEM_MOVEABLE);
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(static_cast<const char*>(grown), "xyz");
    EXPECT_EQ(GlobalFlags(grown), 0u) << "still fixed";
    EXPECT_EQ(GlobalFree(grown), nullptr);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

TEST_F(GlobalMemory, AnEmptyMoveableBlockHasAHandleButNoMemory) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(mem, nullptr);
    // Null here does not mean a bad handle; there is simply no memory to point to.
    EXPECT_EQ(GlobalLock(mem), nullptr);
    EXPECT_EQ(GlobalFlags(mem), static_cast<UINT>(GMEM_DISCARDED));
    EXPECT_EQ(GlobalSize(mem), 0u);
    // The same handle gains memory, so callers holding it need no update.
    ASSERT_EQ(GlobalReAlloc(mem, 8, GMEM_MOVEABLE), mem);
    EXPECT_NE(GlobalLock(mem), nullptr);
    // Only the second GlobalLock succeeded, so there is one lock to undo.
    GlobalUnlock(mem);
    EXPECT_EQ(GlobalFree(mem), nullptr);
}

}  // namespace
