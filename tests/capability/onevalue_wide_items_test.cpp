// Strings and frames stored into one-value containers: the container grows
// to ItemType followed by the whole item, or stays exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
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
using testhost::HandleOf;
using testhost::LockCount;
using testhost::MoveableContainer;
using testhost::Record;

// Stores strings and frames through CTW_OneValue_Capability and compares the resulting container
// byte for byte with one built here. Expected lays the item straight after a two-byte ItemType,
// with no padding between them, and ExpectedString first pads the kept characters with zeros to
// the field size. The tests read the container through cap.hContainer after a store, because a
// successful one may replace the handle the record came with. The refusal and no-memory tests
// demand the reverse: same handle, same bytes, no lock left.
std::vector<unsigned char> Expected(TW_UINT16 itemType, const void* item, std::size_t bytes) {
    std::vector<unsigned char> expected(2 + bytes, 0);
    std::memcpy(expected.data(), &itemType, 2);
    std::memcpy(expected.data() + 2, item, bytes);
    return expected;
}

// kept must already be cut to the type's length and may not exceed field, or the copy runs past
// the item. What it doesn't fill stays zero, so the terminator and the whole tail are compared
// too: "Korvane" in a 34-byte field is 7 characters and 27 zeros.
std::vector<unsigned char> ExpectedString(TW_UINT16 itemType, std::size_t field,
                                          const std::string& kept) {
    std::vector<char> item(field, '\0');
    std::memcpy(item.data(), kept.data(), kept.size());
    return Expected(itemType, item.data(), field);
}

// field is larger than maxLength in each row, so even a string of full length keeps a terminator.
// TWTY_STR32 leaves two zero bytes after 32 characters, TWTY_STR255 just one after 255.
struct StringType {
    TW_UINT16 itemType;
    std::size_t field;      // bytes of the item in the container
    std::size_t maxLength;  // characters kept
};

const std::vector<StringType> kStringTypes = {
    {TWTY_STR32, 34, 32},
    {TWTY_STR64, 66, 64},
    {TWTY_STR128, 130, 128},
    {TWTY_STR255, 256, 255},
};

TEST(OneValueStrings, StoreTheStringCutToTheTypesLengthInAFieldOfItsSize) {
    const std::string longText(300, 'k');
    for (const StringType& type : kStringTypes) {
        // The lengths sit around the cut: for TWTY_STR32 they are 7, 0, 32, 33 and 300, and the
        // last three must all store the same 32 characters.
        for (const std::string& text :
             {std::string("Korvane"), std::string(""), longText.substr(0, type.maxLength),
              longText.substr(0, type.maxLength + 1), longText}) {
            SCOPED_TRACE(::testing::Message()
                         << "ItemType " << type.itemType << ", " << text.size() << " characters");
            // A source's moveable container of the type, as GETCURRENT gave it.
            TW_CAPABILITY record =
                Record(CAP_AUTHOR, TWON_ONEVALUE,
                       MoveableContainer(testhost::OneValueBytes(type.itemType, 0)));
            // The capability is CAP_AUTHOR for all four types, so the field size has to come from
            // the container's ItemType and not from the capability.
            CTW_OneValue_Capability cap(record);
            std::vector<char> argument(text.begin(), text.end());
            // An empty text becomes a pointer to a single terminator, which is stored as a field
            // of zeros. That differs from a null pointer, which is refused.
            argument.push_back('\0');
            ASSERT_EQ(cap.SetItemValue(argument.data()), TRUE);
            const std::string kept = text.substr(0, type.maxLength);
            EXPECT_EQ(BytesOf(cap.hContainer), ExpectedString(type.itemType, type.field, kept));
            // A record taken from cap after the store must carry the new handle, since the one in
            // record may no longer be valid.
            const TW_CAPABILITY lent = cap;
            EXPECT_EQ(HandleOf(lent), cap.hContainer);
            EXPECT_EQ(lent.ConType, TWON_ONEVALUE);
        }
    }
}

TEST(OneValueStrings, WorkOnContainersTheLibraryMadeForStringCapabilities) {
    char caption[] = "Scanned by Korvane";
    CTW_OneValue_Capability cap(CAP_CAPTION);
    ASSERT_EQ(cap.SetItemValue(caption), TRUE);
    // The 18 characters of the caption are followed by 238 zeros, making 258 bytes with ItemType.
    EXPECT_EQ(BytesOf(cap.hContainer), ExpectedString(TWTY_STR255, 256, caption));
    // Stored again: the container is replaced again, not grown twice.
    char shorter[] = "Korvane";
    ASSERT_EQ(cap.SetItemValue(shorter), TRUE);
    // The second text is shorter on purpose: characters left over from the first caption would
    // show up in the 249 zeros expected after it.
    EXPECT_EQ(BytesOf(cap.hContainer), ExpectedString(TWTY_STR255, 256, shorter));
    // The numeric accessors still refuse a string container.
    TW_UINT32 value = 9;
    EXPECT_EQ(cap.GetItemValue(value), FALSE);
    // The value set beforehand shows that a refused read doesn't write to its argument.
    EXPECT_EQ(value, 9u);
}

TEST(OneValueFrames, StoreTheWholeFrameAfterItemType) {
    TW_FRAME frame;
    // The four edges differ, and one is negative with a fraction (-2 + 0xC000/65536 = -1.25), so
    // swapped edges or lost halves change the bytes.
    frame.Left = Fix32(1, 0x8000);
    frame.Top = Fix32(-2, 0xC000);
    frame.Right = Fix32(8, 0x4000);
    frame.Bottom = Fix32(11, 0);
    CTW_OneValue_Capability cap(ICAP_FRAMES);
    ASSERT_EQ(cap.SetItemValue(frame), TRUE);
    EXPECT_EQ(BytesOf(cap.hContainer), Expected(TWTY_FRAME, &frame, sizeof(frame)));
    // 2 bytes of ItemType and four TW_FIX32 of 4 bytes make 18.
    EXPECT_EQ(GlobalSize(cap.hContainer), 18u);
}

// Each refused store leaves the same handle with the same bytes, unlocked.
TEST(OneValueWideItems, RefuseOtherItemTypesAndANullString) {
    char text[] = "Korvane";
    struct Refusal {
        TW_UINT16 itemType;
        bool storeString;  // else a frame
        char* string;
    };
    // The TWTY_STR32 row with nullptr has a type that does take strings, so the null pointer alone
    // must cause the refusal. In the frame rows the string is unused.
    const std::vector<Refusal> refusals = {
        {TWTY_FIX32, true, text},   {TWTY_UINT16, true, text}, {TWTY_FRAME, true, text},
        {TWTY_INT8, true, text},    {0xFFFF, true, text},      {TWTY_STR32, true, nullptr},
        {TWTY_STR255, false, text}, {TWTY_FIX32, false, text}, {TWTY_UINT32, false, text},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(::testing::Message()
                     << "ItemType " << r.itemType << (r.storeString ? " string" : " frame"));
        // The old item is nonzero, so a store that wrote zeros or text before refusing would be
        // noticed.
        const std::vector<unsigned char> bytes = testhost::OneValueBytes(r.itemType, 0x01020304);
        HGLOBAL container = MoveableContainer(bytes);
        TW_CAPABILITY record = Record(ICAP_XRESOLUTION, TWON_ONEVALUE, container);
        CTW_OneValue_Capability cap(record);
        const BOOL stored =
            r.storeString ? cap.SetItemValue(r.string) : cap.SetItemValue(TW_FRAME{});
        EXPECT_EQ(stored, FALSE);
        EXPECT_EQ(cap.hContainer, container);
        EXPECT_EQ(BytesOf(container), bytes);
        EXPECT_EQ(LockCount(container), 0u);
    }
}

#if !defined(_WIN32)

TEST(OneValueWideItems, GrowingReleasesTheOldContainerAndTheObjectTheNewOne) {
    // Counted before the container exists: inside the block exactly one more may be alive, and
    // after cap's destructor none.
    const int blocks = win32layer::test::LiveGlobalBlocks();
    {
        HGLOBAL container = MoveableContainer(testhost::OneValueBytes(TWTY_STR64, 0));
        TW_CAPABILITY record = Record(CAP_AUTHOR, TWON_ONEVALUE, container);
        CTW_OneValue_Capability cap(record);
        char text[] = "Korvane";
        ASSERT_EQ(cap.SetItemValue(text), TRUE);
        EXPECT_FALSE(win32layer::test::IsLiveGlobal(container));
        EXPECT_TRUE(win32layer::test::IsLiveGlobal(cap.hContainer));
        EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks + 1);
    }
    EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks);
}

TEST(OneValueWideItems, WithoutMemoryLeaveTheContainerAsItWas) {
    const std::vector<unsigned char> bytes = testhost::OneValueBytes(TWTY_STR32, 0);
    HGLOBAL container = MoveableContainer(bytes);
    TW_CAPABILITY record = Record(CAP_TIMEDATE, TWON_ONEVALUE, container);
    CTW_OneValue_Capability cap(record);
    CTW_OneValue_Capability frames(ICAP_FRAMES);
    const HGLOBAL frameContainer = frames.hContainer;
    // Counted after both containers are made, so a block leaked or freed by a failed store changes
    // the number.
    const int blocks = win32layer::test::LiveGlobalBlocks();

    // These 19 characters fit TWTY_STR32, which leaves the failed allocation as the reason for the
    // refusal.
    char text[] = "1999/12/31 23:59:59";
    win32layer::test::FailNext(win32layer::test::Op::GlobalAlloc);
    EXPECT_EQ(cap.SetItemValue(text), FALSE);
    // The failure is armed again because FailNext covers one call and the string store has used it
    // up.
    win32layer::test::FailNext(win32layer::test::Op::GlobalAlloc);
    EXPECT_EQ(frames.SetItemValue(TW_FRAME{}), FALSE);
    win32layer::test::ClearFailures();

    EXPECT_EQ(cap.hContainer, container);
    EXPECT_EQ(BytesOf(container), bytes);
    EXPECT_EQ(LockCount(container), 0u);
    EXPECT_EQ(frames.hContainer, frameContainer);
    // The frame container must still have the size of a plain TW_ONEVALUE, not the 18 bytes of a
    // stored frame.
    EXPECT_EQ(GlobalSize(frameContainer), sizeof(TW_ONEVALUE));
    EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks);
}

#endif  // !_WIN32

}  // namespace
