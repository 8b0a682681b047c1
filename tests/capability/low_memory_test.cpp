// No memory for the capability object itself: the getter returns null with
// TWCC_LOWMEMORY and the source's container is freed. This process replaces
// the global nothrow operator new, which the library allocates capability
// objects with, so it is a test program of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "manager_fixture.h"

namespace {

// The next nothrow allocation that the library itself makes fails.
bool failNextLibraryAllocation = false;
int failedLibraryAllocations = 0;

bool CalledFromLibrary(void* returnAddress) {
    Dl_info info{};
    return dladdr(returnAddress, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libKorvane") != nullptr;
}

}  // namespace

// Forwards to the ordinary operator new so that ordinary delete (and the
// sanitizers' bookkeeping of it) matches.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextLibraryAllocation && CalledFromLibrary(__builtin_return_address(0))) {
        failNextLibraryAllocation = false;
        ++failedLibraryAllocations;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

class LowMemory : public testhost::BaseManagerTest {
protected:
    void SetUp() override {
        testhost::BaseManagerTest::SetUp();
        Open();
        failedLibraryAllocations = 0;
    }
};

TEST_F(LowMemory, AGetterWhoseObjectCannotBeAllocatedGivesNullAndFreesTheContainer) {
    for (TW_UINT16 kind : {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE}) {
        SCOPED_TRACE(::testing::Message() << "ConType " << kind);
        dsm().SetCapabilityAnswer(ICAP_XRESOLUTION, MSG_GETCURRENT, TWRC_SUCCESS, kind,
                                  scripted::OneValueBytes(TWTY_FIX32, 300));
        dsm().ClearLog();
        const int failedBefore = failedLibraryAllocations;
        failNextLibraryAllocation = true;

        EXPECT_EQ(manager->GetCurrentCapability(ICAP_XRESOLUTION), nullptr);

        failNextLibraryAllocation = false;
        EXPECT_EQ(failedLibraryAllocations, failedBefore + 1) << "the object's allocation failed";
        ASSERT_EQ(dsm().Calls().size(), 1u);
        EXPECT_EQ(dsm().Calls().front().result, TWRC_SUCCESS);
        EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
        EXPECT_EQ(dsm().LiveContainers(), 0);
    }
}

// The shortcuts built on the getters report the same, and release all.
TEST_F(LowMemory, AReaderReportsLowMemoryWithItsFailureValue) {
    dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, MSG_GETCURRENT, TWRC_SUCCESS, TWON_ONEVALUE,
                              scripted::OneValueBytes(TWTY_UINT16, TWPT_RGB));
    failNextLibraryAllocation = true;
    EXPECT_EQ(manager->GetImagePixelType(), 0xFFFF);
    failNextLibraryAllocation = false;
    EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
    EXPECT_EQ(dsm().LiveContainers(), 0);

    // With memory again the same request succeeds.
    EXPECT_EQ(manager->GetImagePixelType(), TWPT_RGB);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
}

}  // namespace
