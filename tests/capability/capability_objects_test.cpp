// Capability objects as owners of their containers: the kind each class
// reports, the lent handle, and the one release of the container.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "Korvane.h"
#include "container_bytes.h"
#include "scripted_dsm.h"

#if !defined(_WIN32)
#include "win32_test.h"
#endif

namespace {

using testhost::BytesOf;
using testhost::HandleOf;
using testhost::MoveableContainer;
using testhost::Record;

// Deleting through a CTW_Capability pointer is only sound while no class
// adds data or destructor work; hosts rely on it.
static_assert(!std::has_virtual_destructor_v<CTW_Capability>);
// A delete through the base pointer runs only the base destructor, so a member added to a derived
// class would never be cleaned up. Equal sizes make such an addition fail to compile.
static_assert(sizeof(CTW_Array_Capability) == sizeof(CTW_Capability));
static_assert(sizeof(CTW_Enum_Capability) == sizeof(CTW_Capability));
static_assert(sizeof(CTW_OneValue_Capability) == sizeof(CTW_Capability));
static_assert(sizeof(CTW_Range_Capability) == sizeof(CTW_Capability));
// One owner per container handle.
static_assert(!std::is_copy_constructible_v<CTW_Array_Capability>);
// A copy would hold the same hContainer, and each of the two destructors would then free it.
static_assert(!std::is_copy_assignable_v<CTW_Enum_Capability>);
static_assert(!std::is_copy_constructible_v<CTW_OneValue_Capability>);
static_assert(!std::is_copy_assignable_v<CTW_Range_Capability>);

// The class decides the kind: a record's ConType is not looked at.
template <typename Kind>
void ExpectKindWhateverTheRecordSays(TW_UINT16 expectedType) {
    // Whichever Kind is under test, four of these five values disagree with it, so a class that
    // echoed the record's ConType would fail.
    for (TW_UINT16 conType :
         {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE, TWON_DONTCARE16}) {
        SCOPED_TRACE(::testing::Message() << "record ConType " << conType);
        // The bytes are laid out as a range for every Kind, so the array and enumeration classes
        // must carry a payload that isn't theirs without touching it.
        const std::vector<unsigned char> bytes =
            testhost::RangeBytes(TWTY_FIX32, 1, 600, 1, 100, 300);
        // Allocated anew on each pass, because cap frees its container when the loop body ends.
        HGLOBAL container = MoveableContainer(bytes);
        TW_CAPABILITY record = Record(ICAP_XRESOLUTION, conType, container);
        Kind cap(record);
        EXPECT_EQ(cap.GetType(), expectedType);
        EXPECT_EQ(cap.GetCapID(), ICAP_XRESOLUTION);
        EXPECT_EQ(cap.hContainer, container);
        EXPECT_EQ(BytesOf(cap.hContainer), bytes) << "the container is carried whole";
    }
}

TEST(CapabilityObjects, ArrayEnumerationAndRangeReportTheirOwnKind) {
    ExpectKindWhateverTheRecordSays<CTW_Array_Capability>(TWON_ARRAY);
    ExpectKindWhateverTheRecordSays<CTW_Enum_Capability>(TWON_ENUMERATION);
    ExpectKindWhateverTheRecordSays<CTW_Range_Capability>(TWON_RANGE);
}

TEST(CapabilityObjects, ConversionLendsTheSameHandleEveryTime) {
    // The record claims a range over an enumeration container, so the ConType check below passes
    // only if the conversion takes the kind from the class.
    HGLOBAL container = MoveableContainer(testhost::EnumerationBytes(TWTY_UINT16, {1, 2}, 0, 0));
    TW_CAPABILITY record = Record(ICAP_PIXELTYPE, TWON_RANGE, container);
    CTW_Enum_Capability cap(record);
    const TW_CAPABILITY first = cap;
    // Converting twice would expose a conversion that gave the handle up the first time. Neither
    // record frees it; cap does so at the end of the test.
    const TW_CAPABILITY second = cap;
    EXPECT_EQ(first.Cap, ICAP_PIXELTYPE);
    EXPECT_EQ(first.ConType, TWON_ENUMERATION) << "GetType, not the record's kind";
    EXPECT_EQ(HandleOf(first), container);
    EXPECT_EQ(HandleOf(second), container);
    EXPECT_EQ(cap.hContainer, container) << "lent, not given away";
}

#if !defined(_WIN32)

// Hosts delete through the base pointer, as the header documents.
TEST(CapabilityObjects, DestroyingAnyKindFreesItsContainerOnce) {
    for (TW_UINT16 kind : {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        // Counted before the container is allocated, so a matching count after the delete means
        // nothing allocated in between is left over.
        const int blocks = win32layer::test::LiveGlobalBlocks();
        HGLOBAL container = MoveableContainer(testhost::OneValueBytes(TWTY_UINT16, 2));
        TW_CAPABILITY record = Record(ICAP_XFERMECH, kind, container);
        CTW_Capability* cap = nullptr;
        switch (kind) {
            case TWON_ARRAY:
                cap = new CTW_Array_Capability(record);
                break;
            case TWON_ENUMERATION:
                cap = new CTW_Enum_Capability(record);
                break;
            case TWON_ONEVALUE:
                cap = new CTW_OneValue_Capability(record);
                break;
            // Reached only by TWON_RANGE with the present list; a kind added to the loop needs its
            // own case, or it would be tested as a range.
            default:
                cap = new CTW_Range_Capability(record);
                break;
        }
        const TW_CAPABILITY lent = *cap;
        EXPECT_EQ(HandleOf(lent), container);
        // Shows that the conversion and the end of the switch left the block alive, so its release
        // can be put down to the delete. From then on lent holds a stale handle, used no further.
        EXPECT_TRUE(win32layer::test::IsLiveGlobal(container));
        delete cap;
        EXPECT_FALSE(win32layer::test::IsLiveGlobal(container));
        EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks);
    }
}

#endif  // !_WIN32

}  // namespace
