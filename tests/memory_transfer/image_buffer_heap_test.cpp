// The image buffer against the heap: the fallback to the minimum size, no
// memory at all, and no allocation while strips are fetched. This process
// has the heap fault injector linked in, so it is a test program of its own
// (and Linux only: a Windows DLL keeps its own allocator).
#include <gtest/gtest.h>

#include <vector>

#include "heap_faults.h"
#include "manager_fixture.h"

namespace {

using namespace testhost;
using MemManager = testhost::MemProbe<CMemBufDSManager>;
namespace heap = testhost::heap;

// Runs memory transfers while chosen allocations fail or are counted, to pin down when the image
// buffer is taken, at what size, and when it is released. Each test calls heap::Reset after
// MakeReady, so that allocations made while opening and enabling the source neither count nor use
// up an armed fault. The image has 64 rows in strips of 8, which gives eight strips.
class ImageBufferHeap : public testhost::ManagerFixture<MemManager> {
protected:
    void SetUp() override {
        heap::Reset();
        ManagerFixture::SetUp();
        Image image;
        image.columns = 64;
        image.bytesPerRow = 64;
        image.rows = 64;
        image.rowsPerStrip = 8;
        dsm().SetImage(image);
    }
    void TearDown() override {
        // Faults are lifted before the base class tears down, so that closing and destroying run
        // on a working heap.
        heap::Reset();
        ManagerFixture::TearDown();
    }
};

TEST_F(ImageBufferHeap, FallsBackToTheMinimumSizeWhenThePreferredCannotBeHad) {
    // The arguments are minimum, maximum and preferred size: 65536 is tried first, then 1024.
    dsm().SetSetupMemXfer(1024, 1 << 20, 65536);
    MakeReady();
    heap::Reset();
    heap::FailNth(1);  // the preferred size
    ASSERT_TRUE(manager->StartImage());
    EXPECT_EQ(heap::FailedAllocations(), 1);
    // The count includes the attempt that failed.
    EXPECT_EQ(heap::LibraryAllocations(), 2) << "the preferred size, then the minimum";
    EXPECT_EQ(manager->imageBlock.Memory.Length, 1024u);
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr);
    ASSERT_NE(manager->FetchData(), nullptr);
    EXPECT_EQ(dsm().Last(kImageMemXfer)->RecordAs<TW_IMAGEMEMXFER>().Memory.Length, 1024u);
    ASSERT_TRUE(manager->EndImage());
}

TEST_F(ImageBufferHeap, NoMemoryAtEitherSizeIsLowMemoryWithTheTransferOutstanding) {
    dsm().SetSetupMemXfer(1024, 1 << 20, 4096);
    MakeReady();
    heap::Reset();
    // Fails the first allocation and those after it, so the fallback finds no memory either.
    heap::FailFrom(1);
    EXPECT_FALSE(manager->StartImage());
    heap::FailFrom(0);
    EXPECT_EQ(heap::FailedAllocations(), 2) << "the preferred size and the minimum";
    EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    // Length keeps the last size tried, so it does not tell whether a buffer is held; TheMem does.
    EXPECT_EQ(manager->imageBlock.Memory.Length, 1024u);
    EXPECT_TRUE(manager->xferActive);
    EXPECT_EQ(manager->FetchData(), nullptr) << "never a block without a buffer";
    EXPECT_FALSE(dsm().SawNullBuffer());
    // The failed start did not end the transfer, so MSG_ENDXFER is still owed to the source.
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kSetupMemXfer, kEndXfer}));
}

TEST_F(ImageBufferHeap, FetchingStripsAllocatesNothing) {
    MakeReady();
    heap::Reset();
    ASSERT_TRUE(manager->StartImage());
    EXPECT_EQ(heap::LibraryAllocations(), 1) << "the one buffer of the image";
    heap::Reset();
    int strips = 0;
    while (manager->FetchData() != nullptr) {
        ++strips;
    }
    EXPECT_EQ(strips, 8);
    EXPECT_EQ(heap::LibraryAllocations(), 0);
    ASSERT_TRUE(manager->EndImage());
}

TEST_F(ImageBufferHeap, ABatchAllocatesOneBufferAndReleasesItWhenItEnds) {
    // One count for each page ended: NextImage answers TRUE after 3, 2 and 1 and FALSE after 0,
    // which makes four pages.
    dsm().QueuePendingCounts({3, 2, 1, 0});
    MakeReady();
    heap::Reset();
    int pages = 0;
    BOOL more = TRUE;
    while (more) {
        ASSERT_TRUE(manager->StartImage());
        while (manager->FetchData() != nullptr) {
        }
        ASSERT_EQ(manager->GetTWStatus(), TWRC_XFERDONE);
        ++pages;
        more = manager->NextImage();
    }
    EXPECT_EQ(pages, 4);
    // NextImage keeps the buffer while pages remain, and the next StartImage uses it again instead
    // of allocating.
    EXPECT_EQ(heap::LibraryAllocations(), 1) << "one buffer for the whole batch";
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << "released when the batch ended";
    EXPECT_EQ(heap::LiveLibraryBlocks(), 0);
}

}  // namespace
