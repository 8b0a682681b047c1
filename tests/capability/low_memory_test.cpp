// No memory for the capability object itself: the getter returns null with
// TWCC_LOWMEMORY and the source's container is freed. This process has the
// heap fault injector linked in, so it is a test program of its own.
#include <gtest/gtest.h>

#include <vector>

#include "heap_faults.h"
#include "manager_fixture.h"

namespace {

namespace heap = testhost::heap;

class LowMemory : public testhost::BaseManagerTest {
protected:
    void SetUp() override {
        testhost::BaseManagerTest::SetUp();
        Open();
        heap::Reset();
    }
    void TearDown() override {
        heap::Reset();
        testhost::BaseManagerTest::TearDown();
    }
};

TEST_F(LowMemory, AGetterWhoseObjectCannotBeAllocatedGivesNullAndFreesTheContainer) {
    for (TW_UINT16 kind : {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE}) {
        SCOPED_TRACE(::testing::Message() << "ConType " << kind);
        dsm().SetCapabilityAnswer(ICAP_XRESOLUTION, MSG_GETCURRENT, TWRC_SUCCESS, kind,
                                  testhost::OneValueBytes(TWTY_FIX32, 300));
        dsm().ClearLog();
        heap::Reset();
        heap::FailNth(1);

        EXPECT_EQ(manager->GetCurrentCapability(ICAP_XRESOLUTION), nullptr);

        heap::FailNth(0);
        EXPECT_EQ(heap::FailedAllocations(), 1) << "the object's allocation failed";
        EXPECT_EQ(heap::LibraryAllocations(), 1) << "the object is the getter's one allocation";
        ASSERT_EQ(dsm().Calls().size(), 1u);
        EXPECT_EQ(dsm().Calls().front().result, TWRC_SUCCESS);
        EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
        EXPECT_EQ(dsm().LiveContainers(), 0);
    }
}

// The shortcuts built on the getters report the same, and release all.
TEST_F(LowMemory, AReaderReportsLowMemoryWithItsFailureValue) {
    dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, MSG_GETCURRENT, TWRC_SUCCESS, TWON_ONEVALUE,
                              testhost::OneValueBytes(TWTY_UINT16, TWPT_RGB));
    heap::FailNth(1);
    EXPECT_EQ(manager->GetImagePixelType(), 0xFFFF);
    heap::FailNth(0);
    EXPECT_EQ(heap::FailedAllocations(), 1);
    EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
    EXPECT_EQ(dsm().LiveContainers(), 0);

    // With memory again the same request succeeds.
    EXPECT_EQ(manager->GetImagePixelType(), TWPT_RGB);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_EQ(heap::LiveLibraryBlocks(), 0) << "the object was released";
}

}  // namespace
