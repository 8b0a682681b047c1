// The image buffer against the heap: the fallback to the minimum size, no
// memory at all, and no allocation while strips are fetched. This process
// replaces the global allocation functions, so it is a test program of its
// own (and Linux only: a Windows DLL keeps its own allocator).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "manager_fixture.h"

namespace {

// Sizes the heap refuses, and allocations counted that the library itself
// makes (its code is the caller).
std::size_t refusedSizes[2] = {0, 0};
bool counting = false;
int libraryAllocations = 0;

bool CalledFromLibrary(void* returnAddress) {
    Dl_info info{};
    return dladdr(returnAddress, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libKorvane") != nullptr;
}

void* Allocate(std::size_t size, void* caller) {
    if (counting && CalledFromLibrary(caller)) {
        ++libraryAllocations;
    }
    if (size != 0 && (size == refusedSizes[0] || size == refusedSizes[1])) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    void* p = Allocate(size, __builtin_return_address(0));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, __builtin_return_address(0));
}
// Every operator new above allocates with malloc, so free is the matching
// release; GCC, inlining a replaced operator delete, pairs its argument
// with the standard operator new instead and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace scripted;
using MemManager = testhost::MemProbe<CMemBufDSManager>;

class ImageBufferHeap : public testhost::ManagerFixture<MemManager> {
protected:
    void SetUp() override {
        refusedSizes[0] = refusedSizes[1] = 0;
        ManagerFixture::SetUp();
        Image image;
        image.columns = 64;
        image.bytesPerRow = 64;
        image.rows = 64;
        image.rowsPerStrip = 8;
        dsm().SetImage(image);
    }
    void TearDown() override {
        refusedSizes[0] = refusedSizes[1] = 0;
        counting = false;
        ManagerFixture::TearDown();
    }
};

TEST_F(ImageBufferHeap, FallsBackToTheMinimumSizeWhenThePreferredCannotBeHad) {
    dsm().SetSetupMemXfer(1024, 1 << 20, 0xFFFFFFFF);
    refusedSizes[0] = 0xFFFFFFFF;
    MakeReady();
    ASSERT_TRUE(manager->StartImage());
    EXPECT_EQ(manager->imageBlock.Memory.Length, 1024u);
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr);
    ASSERT_NE(manager->FetchData(), nullptr);
    EXPECT_EQ(dsm().Last(kImageMemXfer)->RecordAs<TW_IMAGEMEMXFER>().Memory.Length, 1024u);
    ASSERT_TRUE(manager->EndImage());
}

TEST_F(ImageBufferHeap, NoMemoryAtEitherSizeIsLowMemoryWithTheTransferOutstanding) {
    dsm().SetSetupMemXfer(1024, 1 << 20, 4096);
    refusedSizes[0] = 4096;
    refusedSizes[1] = 1024;
    MakeReady();
    EXPECT_FALSE(manager->StartImage());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    EXPECT_EQ(manager->imageBlock.Memory.Length, 1024u);
    EXPECT_TRUE(manager->xferActive);
    EXPECT_EQ(manager->FetchData(), nullptr) << "never a block without a buffer";
    EXPECT_FALSE(dsm().SawNullBuffer());
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kSetupMemXfer, kEndXfer}));
}

TEST_F(ImageBufferHeap, FetchingStripsAllocatesNothing) {
    MakeReady();
    counting = true;
    libraryAllocations = 0;
    ASSERT_TRUE(manager->StartImage());
    EXPECT_EQ(libraryAllocations, 1) << "the one buffer of the image";
    libraryAllocations = 0;
    int strips = 0;
    while (manager->FetchData() != nullptr) {
        ++strips;
    }
    EXPECT_EQ(strips, 8);
    EXPECT_EQ(libraryAllocations, 0);
    counting = false;
    ASSERT_TRUE(manager->EndImage());
}

TEST_F(ImageBufferHeap, ABatchAllocatesOneBufferAndReleasesItWhenItEnds) {
    dsm().QueuePendingCounts({3, 2, 1, 0});
    MakeReady();
    counting = true;
    libraryAllocations = 0;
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
    counting = false;
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(libraryAllocations, 1) << "one buffer for the whole batch";
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << "released when the batch ended";
}

}  // namespace
