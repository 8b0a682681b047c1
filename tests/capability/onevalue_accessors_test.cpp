// The typed accessors of one-value objects, by item type: what they accept,
// that a refusal leaves argument and container as they were, and that every
// lock is matched by an unlock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Korvane.h"
#include "container_bytes.h"
#include "scripted_dsm.h"

#if !defined(_WIN32)
#include "win32_test.h"
#endif

namespace {

using testhost::BytesOf;
using testhost::Fix32;
using testhost::LockCount;
using testhost::MoveableContainer;
using testhost::Record;
using testhost::Fix32Item;
using testhost::OneValueBytes;

// All four bytes differ, so a read that drops, swaps or narrows part of Item cannot produce the
// right value by accident.
constexpr TW_UINT32 kStoredItem = 0xA1B2C3D4;
// Preloaded into output arguments. It differs from kStoredItem in every byte, so a refused read
// that still wrote something, even partly, would be noticed.
constexpr TW_UINT32 kUntouched = 0x5555AAAA;

// States which accessor family takes a container of this ItemType; the flags hold for reading and
// storing alike. No row sets both. The unsigned accessors take the unsigned types and TWTY_BOOL
// but refuse the signed ones, and frames and strings fit neither family.
struct ItemTypeCase {
    TW_UINT16 itemType;
    bool unsignedAccepted;
    bool fix32Accepted;
};

const std::vector<ItemTypeCase> kItemTypes = {
    {TWTY_INT8, false, false},   {TWTY_INT16, false, false}, {TWTY_INT32, false, false},
    {TWTY_UINT8, true, false},   {TWTY_UINT16, true, false}, {TWTY_UINT32, true, false},
    {TWTY_BOOL, true, false},    {TWTY_FIX32, false, true},  {TWTY_FRAME, false, false},
    {TWTY_STR32, false, false},  {TWTY_STR64, false, false}, {TWTY_STR128, false, false},
    {TWTY_STR255, false, false}, {0xFFFF, false, false},
};

// A one-value object over a moveable container of one item, as a source
// would answer.
struct Answer {
    explicit Answer(const std::vector<unsigned char>& bytes)
        : container(MoveableContainer(bytes)),
          record(Record(ICAP_XRESOLUTION, TWON_ONEVALUE, container)),
          cap(record) {}
    // Members are initialised in the order they are declared, and each is built from the one
    // before: container, record, cap. Reordering them would hand an unset handle to the object.
    // The container belongs to cap, so this handle is good only while the Answer lives.
    HGLOBAL container;
    TW_CAPABILITY record;
    CTW_OneValue_Capability cap;
};

TEST(OneValueAccessors, AcceptOnlyTheirItemTypesAndLeaveNoLock) {
    for (const ItemTypeCase& c : kItemTypes) {
        SCOPED_TRACE(::testing::Message() << "ItemType " << c.itemType);
        const std::vector<unsigned char> stored = OneValueBytes(c.itemType, kStoredItem);
        {
            // Each accessor gets a fresh object in its own scope, so a store in one block cannot
            // influence the next, and the container goes when the block ends.
            Answer answer(stored);
            TW_UINT32 value = kUntouched;
            EXPECT_EQ(answer.cap.GetItemValue(value), c.unsignedAccepted ? TRUE : FALSE);
            EXPECT_EQ(value, c.unsignedAccepted ? kStoredItem : kUntouched);
            EXPECT_EQ(LockCount(answer.container), 0u);
        }
        {
            Answer answer(stored);
            TW_FIX32 value = Fix32(7, 7);
            TW_FIX32 expected = Fix32(7, 7);
            if (c.fix32Accepted) {
                // The accessor must return the stored bits as they are, not convert the number. On
                // a little-endian machine 0xA1B2C3D4 gives Whole 0xC3D4, which is -15404, and Frac
                // 0xA1B2.
                std::memcpy(&expected, &kStoredItem, sizeof(expected));
            }
            EXPECT_EQ(answer.cap.GetItemValue(value), c.fix32Accepted ? TRUE : FALSE);
            EXPECT_EQ(value.Whole, expected.Whole);
            EXPECT_EQ(value.Frac, expected.Frac);
            EXPECT_EQ(LockCount(answer.container), 0u);
        }
        {
            Answer answer(stored);
            EXPECT_EQ(answer.cap.SetItemValue(static_cast<TW_UINT32>(0x01020304)),
                      c.unsignedAccepted ? TRUE : FALSE);
            // Compares the whole container, so an accepted store must change Item and leave
            // ItemType alone, and a refused one must change nothing.
            EXPECT_EQ(BytesOf(answer.container),
                      c.unsignedAccepted ? OneValueBytes(c.itemType, 0x01020304) : stored);
            EXPECT_EQ(LockCount(answer.container), 0u);
        }
        {
            Answer answer(stored);
            const TW_FIX32 value = Fix32(-2, 0xC000);
            EXPECT_EQ(answer.cap.SetItemValue(value), c.fix32Accepted ? TRUE : FALSE);
            EXPECT_EQ(BytesOf(answer.container),
                      c.fix32Accepted ? OneValueBytes(TWTY_FIX32, Fix32Item(value)) : stored);
            EXPECT_EQ(LockCount(answer.container), 0u);
        }
    }
}

// A container shorter than a TW_ONEVALUE (from a faulty source) is refused
// like a wrong type: nothing is read or written past its end.
TEST(OneValueAccessors, RefuseAContainerTooShortForTheItem) {
    std::vector<unsigned char> shortBytes = OneValueBytes(TWTY_UINT32, kStoredItem);
    // Four bytes keep the 2-byte ItemType and half of Item. The type still reads TWTY_UINT32,
    // which the unsigned accessors accept, so it is the size check that has to refuse them.
    shortBytes.resize(4);
    Answer answer(shortBytes);
    TW_UINT32 value = kUntouched;
    TW_FIX32 fixed = Fix32(7, 7);
    EXPECT_EQ(answer.cap.GetItemValue(value), FALSE);
    EXPECT_EQ(answer.cap.GetItemValue(fixed), FALSE);
    EXPECT_EQ(answer.cap.SetItemValue(static_cast<TW_UINT32>(1)), FALSE);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(BytesOf(answer.container), shortBytes);
    EXPECT_EQ(LockCount(answer.container), 0u);
}

TEST(OneValueAccessors, RefuseANullContainer) {
    TW_CAPABILITY record = Record(ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr);
    // Construction from a record with a null handle succeeds; the missing container only shows as
    // FALSE from the accessors.
    CTW_OneValue_Capability cap(record);
    TW_UINT32 value = kUntouched;
    TW_FIX32 fixed = Fix32(7, 7);
    EXPECT_EQ(cap.GetItemValue(value), FALSE);
    EXPECT_EQ(cap.GetItemValue(fixed), FALSE);
    EXPECT_EQ(cap.SetItemValue(static_cast<TW_UINT32>(1)), FALSE);
    EXPECT_EQ(cap.SetItemValue(Fix32(1, 0)), FALSE);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(fixed.Whole, 7);
    EXPECT_EQ(cap.hContainer, nullptr);
}

TEST(OneValueFromIdentifier, AllocatesAOneValueOfTheTablesItemType) {
    CTW_OneValue_Capability brightness(ICAP_BRIGHTNESS);
    ASSERT_NE(brightness.hContainer, nullptr);
    EXPECT_EQ(GlobalSize(brightness.hContainer), sizeof(TW_ONEVALUE));
    EXPECT_EQ(brightness.GetType(), TWON_ONEVALUE);
    EXPECT_EQ(brightness.GetCapID(), ICAP_BRIGHTNESS);

    const TW_FIX32 value = Fix32(-2, 0xC000);
    EXPECT_EQ(brightness.SetItemValue(value), TRUE);
    // Tried after a successful store, so the comparison that follows would reveal a refused call
    // that had overwritten Item or ItemType.
    EXPECT_EQ(brightness.SetItemValue(static_cast<TW_UINT32>(5)), FALSE);
    EXPECT_EQ(BytesOf(brightness.hContainer), OneValueBytes(TWTY_FIX32, Fix32Item(value)))
        << "the refused unsigned store left Item as it was";
}

TEST(OneValueFromIdentifier, StoresAllThirtyTwoBitsWithoutNarrowing) {
    CTW_OneValue_Capability pixelType(ICAP_PIXELTYPE);
    // 70000 does not fit the TWTY_UINT16 that the container declares: cut to 16 bits it would read
    // back as 4464. Item is a 32-bit field, and the accessors carry all of it whatever the
    // declared width.
    EXPECT_EQ(pixelType.SetItemValue(static_cast<TW_UINT32>(70000)), TRUE);
    TW_UINT32 value = 0;
    EXPECT_EQ(pixelType.GetItemValue(value), TRUE);
    EXPECT_EQ(value, 70000u);
    EXPECT_EQ(BytesOf(pixelType.hContainer), OneValueBytes(TWTY_UINT16, 70000));

    // CAP_XFERCOUNT is TWTY_UINT16 here, so the unsigned accessors serve it.
    CTW_OneValue_Capability count(CAP_XFERCOUNT);
    // The 16-bit pattern of -1. It must be stored as 65535 with the upper half of Item zero, not
    // sign-extended to 0xFFFFFFFF.
    EXPECT_EQ(count.SetItemValue(static_cast<TW_UINT32>(0xFFFF)), TRUE);
    EXPECT_EQ(BytesOf(count.hContainer), OneValueBytes(TWTY_UINT16, 0xFFFF));
}

TEST(OneValueFromIdentifier, ForAnUnlistedIdentifierRefusesEveryAccessor) {
    // An identifier without an item type still gets a container, whose ItemType is 0xFFFF. No
    // accessor matches that type, so the object can be built but not filled through them.
    CTW_OneValue_Capability custom(0x8000);
    ASSERT_NE(custom.hContainer, nullptr);
    const std::vector<unsigned char> before = BytesOf(custom.hContainer);
    // The first two bytes are ItemType. Both are 0xFF, so the check does not depend on byte order.
    EXPECT_EQ(before[0], 0xFF);
    EXPECT_EQ(before[1], 0xFF);
    TW_UINT32 value = kUntouched;
    TW_FIX32 fixed = Fix32(7, 7);
    EXPECT_EQ(custom.GetItemValue(value), FALSE);
    EXPECT_EQ(custom.GetItemValue(fixed), FALSE);
    EXPECT_EQ(custom.SetItemValue(static_cast<TW_UINT32>(1)), FALSE);
    EXPECT_EQ(custom.SetItemValue(Fix32(1, 0)), FALSE);
    char text[] = "text";
    EXPECT_EQ(custom.SetItemValue(text), FALSE);
    EXPECT_EQ(custom.SetItemValue(TW_FRAME{}), FALSE);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(BytesOf(custom.hContainer), before);
}

#if !defined(_WIN32)

TEST(OneValueFromIdentifier, ThrowsWhenNoContainerCanBeAllocated) {
    // Taken before the failure is armed, so the final comparison shows that the failed
    // construction left no block behind, whatever was live already.
    const int blocks = win32layer::test::LiveGlobalBlocks();
    win32layer::test::FailNext(win32layer::test::Op::GlobalAlloc);
    EXPECT_THROW(CTW_OneValue_Capability cap(ICAP_XRESOLUTION), CTW_CapabilityConstructionError);
    win32layer::test::ClearFailures();
    EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks);
}

TEST(OneValueFromRecord, ThrowsForAnotherKindHavingFreedTheContainer) {
    for (TW_UINT16 conType : {TWON_ARRAY, TWON_ENUMERATION, TWON_RANGE, TWON_DONTCARE16}) {
        SCOPED_TRACE(::testing::Message() << "ConType " << conType);
        HGLOBAL container =
            MoveableContainer(testhost::EnumerationBytes(TWTY_UINT16, {1, 2, 3}, 1, 0));
        TW_CAPABILITY record = Record(ICAP_PIXELTYPE, conType, container);
        // A constructor that throws gets no destructor call, so it has to free the container
        // before throwing. The caller has given up the block in either case and must not free it
        // again.
        EXPECT_THROW(CTW_OneValue_Capability cap(record), CTW_CapabilityConstructionError);
        EXPECT_FALSE(win32layer::test::IsLiveGlobal(container));
    }
}

#endif  // !_WIN32

}  // namespace
