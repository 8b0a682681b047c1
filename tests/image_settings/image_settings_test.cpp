// The image settings shortcuts and DG_IMAGE members, over the whole member
// table: the request each sends, the value's encoding, the failure values,
// the current value read from each container kind, and that every
// capability object (and so every container) is released on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "manager_fixture.h"

#if !defined(_WIN32)
#include "win32_test.h"
#endif

namespace {

using testhost::ArrayBytes;
using testhost::Call;
using testhost::EnumerationBytes;
using testhost::Fix32Item;
using testhost::OneValueBytes;
using testhost::RangeBytes;
using testhost::Triplet;

// Packed fields are read by value: no reference to a misaligned member.
TW_HANDLE HandleOf(const TW_CAPABILITY& cap) { return cap.hContainer; }

// The value is Whole + Frac / 65536 with Frac always added, so Fix32(301, 0x8000) is 301.5 and
// Fix32(-3, 0x4000) is -2.75.
TW_FIX32 Fix32(TW_INT16 whole, TW_UINT16 frac) {
    TW_FIX32 value;
    value.Whole = whole;
    value.Frac = frac;
    return value;
}

// Results of every shape as one 32-bit number: a TW_FIX32 packed as an item
// (Whole low, Frac high), a TW_UINT16 or a BOOL as it is.
constexpr TW_UINT32 kFix32Failure = 0x0000FFFF;  // Whole -1, Frac 0
// The 16-bit failure value zero-extended, as the UInt16Reader lambdas widen their results.
constexpr TW_UINT32 kUInt16Failure = 0xFFFF;

// Selects what a row is checked against: its failure value, the form of its request and the result
// expected on success. Record stands for the members that pass a host structure instead of a
// capability.
enum class Shape { Fix32Reader, UInt16Reader, Fix32Setter, UInt16Setter, Record };

// The host's records that the DG_IMAGE members hand over.
struct HostRecords {
    // The records start zeroed, so a field that the source's answer should have filled shows up in
    // the byte comparison.
    TW_IMAGEINFO info{};
    TW_IMAGELAYOUT layout{};
    TW_PALETTE8 palette{};
};

// One manager method as a table row. The triplet serves twice, as the key for scripting the
// source's answer and as the request expected in the log, so a wrong one makes both fail. invoke
// flattens every return type to TW_UINT32, which lets a single loop cover all shapes.
struct Member {
    const char* name;
    Shape shape;
    Triplet triplet;
    TW_UINT16 cap;  // DAT_CAPABILITY members
    std::function<TW_UINT32(CDSManager&, HostRecords&)> invoke;
    std::function<void*(HostRecords&)> record;  // Record members: the host's record
};

// 301.5 packs to 0x8000012D (301 is 0x012D). Both halves are nonzero and differ, so a lost
// fraction or swapped halves would change the container.
const TW_FIX32 kSetFix32 = Fix32(301, 0x8000);
// With the top bit set, a sign-extending setter would send 0xFFFFFFFF in the 32-bit item instead
// of 0x0000FFFF.
constexpr TW_UINT16 kSetUInt16 = 0xFFFF;

// The message is a parameter because the same shape serves MSG_GETCURRENT, MSG_GETDEFAULT and
// MSG_RESET. The lambda keeps its own copy of the member pointer, so it stays usable after this
// function returns.
Member Fix32Reader(const char* name, TW_FIX32 (CDSManager::*reader)(), TW_UINT16 cap,
                   TW_UINT16 msg) {
    return {name,
            Shape::Fix32Reader,
            {DG_CONTROL, DAT_CAPABILITY, msg},
            cap,
            [reader](CDSManager& m, HostRecords&) { return Fix32Item((m.*reader)()); },
            nullptr};
}

// Rows built here always ask for the current value, so no message is passed.
Member UInt16Reader(const char* name, TW_UINT16 (CDSManager::*reader)(), TW_UINT16 cap) {
    return {name,
            Shape::UInt16Reader,
            testhost::kCapGetCurrent,
            cap,
            [reader](CDSManager& m, HostRecords&) { return static_cast<TW_UINT32>((m.*reader)()); },
            nullptr};
}

// The argument is fixed to kSetFix32; ExpectRequestOf compares the sent container with the same
// constant, so the two must change together.
Member Fix32Setter(const char* name, BOOL (CDSManager::*setter)(TW_FIX32), TW_UINT16 cap) {
    return {name,
            Shape::Fix32Setter,
            testhost::kCapSet,
            cap,
            [setter](CDSManager& m, HostRecords&) {
                return static_cast<TW_UINT32>((m.*setter)(kSetFix32));
            },
            nullptr};
}

// Sends kSetUInt16, while ExpectRequestOf spells the expected item as 0x0000FFFF; a new constant
// needs both places changed.
Member UInt16Setter(const char* name, BOOL (CDSManager::*setter)(TW_UINT16), TW_UINT16 cap) {
    return {name,
            Shape::UInt16Setter,
            testhost::kCapSet,
            cap,
            [setter](CDSManager& m, HostRecords&) {
                return static_cast<TW_UINT32>((m.*setter)(kSetUInt16));
            },
            nullptr};
}

// Built once, on the first call. A reset row is a reader too: the value it returns comes from the
// source's answer to MSG_RESET. A new manager shortcut needs a row here and a new count in the
// test that checks the size.
const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        Fix32Reader("GetImageXRes", &CDSManager::GetImageXRes, ICAP_XRESOLUTION, MSG_GETCURRENT),
        Fix32Reader("GetImageYRes", &CDSManager::GetImageYRes, ICAP_YRESOLUTION, MSG_GETCURRENT),
        Fix32Reader("GetPhysicalWidth", &CDSManager::GetPhysicalWidth, ICAP_PHYSICALWIDTH,
                    MSG_GETCURRENT),
        Fix32Reader("GetPhysicalHeight", &CDSManager::GetPhysicalHeight, ICAP_PHYSICALHEIGHT,
                    MSG_GETCURRENT),
        Fix32Reader("GetDefaultImageBrightness", &CDSManager::GetDefaultImageBrightness,
                    ICAP_BRIGHTNESS, MSG_GETDEFAULT),
        Fix32Reader("GetDefaultImageContrast", &CDSManager::GetDefaultImageContrast, ICAP_CONTRAST,
                    MSG_GETDEFAULT),
        Fix32Reader("GetDefaultImageGamma", &CDSManager::GetDefaultImageGamma, ICAP_GAMMA,
                    MSG_GETDEFAULT),
        Fix32Reader("ResetImageBrightness", &CDSManager::ResetImageBrightness, ICAP_BRIGHTNESS,
                    MSG_RESET),
        Fix32Reader("ResetImageContrast", &CDSManager::ResetImageContrast, ICAP_CONTRAST,
                    MSG_RESET),
        Fix32Reader("ResetImageGamma", &CDSManager::ResetImageGamma, ICAP_GAMMA, MSG_RESET),
        UInt16Reader("GetImagePixelType", &CDSManager::GetImagePixelType, ICAP_PIXELTYPE),
        UInt16Reader("GetImageUnit", &CDSManager::GetImageUnit, ICAP_UNITS),
        UInt16Reader("GetImagePixelFlavor", &CDSManager::GetImagePixelFlavor, ICAP_PIXELFLAVOR),
        Fix32Setter("SetImageXRes", &CDSManager::SetImageXRes, ICAP_XRESOLUTION),
        Fix32Setter("SetImageYRes", &CDSManager::SetImageYRes, ICAP_YRESOLUTION),
        Fix32Setter("SetImageBrightness", &CDSManager::SetImageBrightness, ICAP_BRIGHTNESS),
        Fix32Setter("SetImageContrast", &CDSManager::SetImageContrast, ICAP_CONTRAST),
        Fix32Setter("SetImageGamma", &CDSManager::SetImageGamma, ICAP_GAMMA),
        UInt16Setter("SetImagePixelType", &CDSManager::SetImagePixelType, ICAP_PIXELTYPE),
        UInt16Setter("SetImageUnit", &CDSManager::SetImageUnit, ICAP_UNITS),
        UInt16Setter("SetImagePixelFlavor", &CDSManager::SetImagePixelFlavor, ICAP_PIXELFLAVOR),
        UInt16Setter("SetImageBitDepth", &CDSManager::SetImageBitDepth, ICAP_BITDEPTH),
        {"GetImageInfo", Shape::Record, testhost::kImageInfo, 0,
         [](CDSManager& m, HostRecords& r) {
             return static_cast<TW_UINT32>(m.GetImageInfo(r.info));
         },
         [](HostRecords& r) -> void* { return &r.info; }},
        {"GetImageLayout", Shape::Record, testhost::kImageLayoutGet, 0,
         [](CDSManager& m, HostRecords& r) {
             return static_cast<TW_UINT32>(m.GetImageLayout(r.layout));
         },
         [](HostRecords& r) -> void* { return &r.layout; }},
        {"SetImageLayout", Shape::Record, testhost::kImageLayoutSet, 0,
         [](CDSManager& m, HostRecords& r) {
             return static_cast<TW_UINT32>(m.SetImageLayout(r.layout));
         },
         [](HostRecords& r) -> void* { return &r.layout; }},
        {"GetColorPalette", Shape::Record, testhost::kPalette8, 0,
         [](CDSManager& m, HostRecords& r) {
             return static_cast<TW_UINT32>(m.GetColorPalette(&r.palette));
         },
         [](HostRecords& r) -> void* { return &r.palette; }},
        {"IsDSUIControllable", Shape::UInt16Reader, testhost::kCapGetCurrent, CAP_UICONTROLLABLE,
         [](CDSManager& m, HostRecords&) { return static_cast<TW_UINT32>(m.IsDSUIControllable()); },
         nullptr},
    };
    return members;
}

// Setters and record members fall to the default, FALSE. IsDSUIControllable has the shape of a
// 16-bit reader but returns a BOOL, so its failure is FALSE and not 0xFFFF.
TW_UINT32 FailureOf(const Member& m) {
    switch (m.shape) {
        case Shape::Fix32Reader:
            return kFix32Failure;
        case Shape::UInt16Reader:
            return m.cap == CAP_UICONTROLLABLE ? FALSE : kUInt16Failure;
        default:
            return FALSE;
    }
}

bool IsReader(const Member& m) {
    return m.shape == Shape::Fix32Reader || m.shape == Shape::UInt16Reader;
}

// Opens a source for each test and remembers how many global blocks were live at that point, so
// that every later call can be checked for leaving none behind. The block count exists only in
// builds with the win32 test layer; elsewhere the source's container count is the only check.
class ImageSettings : public testhost::BaseManagerTest {
protected:
    void SetUp() override {
        testhost::BaseManagerTest::SetUp();
        // Has to follow the base SetUp, which prepares the manager, and come before the block
        // count, so that whatever opening allocates belongs to the baseline.
        Open();
#if !defined(_WIN32)
        blocks = win32layer::test::LiveGlobalBlocks();
#endif
    }
    // Every object the call built or received is gone with its container.
    void ExpectAllReleased() {
        EXPECT_EQ(dsm().LiveContainers(), 0);
#if !defined(_WIN32)
        // Compared with the baseline and not with zero, since blocks held since SetUp do not
        // belong to the call under test.
        EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), blocks);
#endif
    }
    // A wrong count is recorded without stopping, so the log must hold at least one call here.
    // Clear it before the call under test, or earlier requests are counted as well.
    const Call& OnlyCall() {
        EXPECT_EQ(dsm().Calls().size(), 1u);
        return dsm().Calls().front();
    }
    // Checks a logged request against its row: triplet and both identities for every shape, then
    // the record pointer or the capability with its container. An ASSERT failing in here ends only
    // this helper, and the calling test goes on.
    void ExpectRequestOf(const Member& m, const Call& call, HostRecords& records) {
        EXPECT_EQ(call.triplet, m.triplet);
        ASSERT_TRUE(call.hasOrigin && call.hasDest);
        const TW_UINT32 originId = call.origin.Id;  // packed: copied, not bound
        EXPECT_EQ(originId, manager->appIdentity.Id);
        const TW_UINT32 destId = call.dest.Id;
        EXPECT_EQ(destId, manager->dsIdentity.Id);
        if (m.shape == Shape::Record) {
            // Compares addresses, not contents: the manager must pass the host's structure itself,
            // so that the source fills it or reads it in place.
            EXPECT_EQ(call.data, m.record(records)) << "the host's own record";
            return;
        }
        const TW_CAPABILITY sent = call.RecordAs<TW_CAPABILITY>();
        EXPECT_EQ(sent.Cap, m.cap);
        if (IsReader(m)) {
            // A reader sends no container. The kind is left open and the handle is null, because
            // the source supplies both in its answer.
            EXPECT_EQ(sent.ConType, TWON_DONTCARE16);
            EXPECT_EQ(HandleOf(sent), nullptr);
        } else {
            EXPECT_EQ(sent.ConType, TWON_ONEVALUE);
            // 0xFFFF travels zero-extended in the 32-bit item.
            EXPECT_EQ(call.container, m.shape == Shape::Fix32Setter
                                          ? OneValueBytes(TWTY_FIX32, Fix32Item(kSetFix32))
                                          : OneValueBytes(TWTY_UINT16, 0x0000FFFF));
        }
    }
#if !defined(_WIN32)
    // Number of live global blocks right after SetUp opened the source.
    int blocks = 0;
#endif
};

TEST_F(ImageSettings, EveryMemberSendsOneRequestAndReportsARefusalWithItsFailureValue) {
    // Guards the table: a row dropped by accident would otherwise just go untested.
    ASSERT_EQ(Members().size(), 27u);
    // Both codes must lead to the failure value, so TWRC_CHECKSTATUS is not taken as success.
    for (TW_UINT16 rc : {TWRC_FAILURE, TWRC_CHECKSTATUS}) {
        for (const Member& m : Members()) {
            SCOPED_TRACE(::testing::Message() << m.name << " answered " << rc);
            dsm().ClearLog();
            dsm().SetResult(m.triplet, rc);
            HostRecords records;
            EXPECT_EQ(m.invoke(*manager, records), FailureOf(m));
            // The setters share kCapSet and many readers share kCapGetCurrent, so an answer left
            // standing would reach other rows.
            dsm().ClearResult(m.triplet);
            ExpectRequestOf(m, OnlyCall(), records);
            EXPECT_EQ(manager->GetTWStatus(), rc);
            ExpectAllReleased();
        }
    }
}

// None of them checks first that a source is open.
TEST_F(ImageSettings, EveryMemberStillSendsItsRequestWithNoSourceOpen) {
    // Closing sends a request of its own, which the ClearLog in the loop removes before the first
    // member is called.
    ASSERT_TRUE(manager->CloseDS());
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        dsm().ClearLog();
        HostRecords records;
        m.invoke(*manager, records);
        // An ASSERT, because OnlyCall() below needs an entry in the log.
        ASSERT_EQ(dsm().Calls().size(), 1u);
        EXPECT_EQ(OnlyCall().triplet, m.triplet);
        // Whatever the source returned must be the status, without a value made up by the manager.
        EXPECT_EQ(manager->GetTWStatus(), OnlyCall().result);
        ExpectAllReleased();
    }
    HostRecords records;
    dsm().ClearLog();
    // The loop only ties the status to the logged result; this pins one member to concrete values,
    // FALSE and TWRC_FAILURE.
    EXPECT_EQ(manager->GetImageInfo(records.info), FALSE);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
}

TEST_F(ImageSettings, EveryMemberReportsTheSourcesAnswer) {
    TW_IMAGEINFO info{};
    info.XResolution = Fix32(300, 0);
    info.ImageWidth = 2550;
    info.BitsPerPixel = 24;
    TW_IMAGELAYOUT layout{};
    layout.Frame.Right = Fix32(8, 0x8000);
    layout.PageNumber = 3;
    TW_PALETTE8 palette{};
    palette.NumColors = 2;
    palette.Colors[1].Channel1 = 0xFF;
    // -2.75, packed as 0x4000FFFD: a negative whole part with a positive fraction shows that
    // neither half disturbs the other.
    const TW_FIX32 answered = Fix32(-3, 0x4000);
    constexpr TW_UINT16 answeredUInt16 = TWPT_RGB;

    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        // Scripted under each row's own capability and message. The record rows have capability 0
        // and get their answers from the calls that follow.
        dsm().SetCapabilityAnswer(m.cap, m.triplet.msg, TWRC_SUCCESS, TWON_ONEVALUE,
                                  m.shape == Shape::Fix32Reader
                                      ? OneValueBytes(TWTY_FIX32, Fix32Item(answered))
                                      : OneValueBytes(TWTY_UINT16, answeredUInt16));
        dsm().SetImageInfo(info);
        dsm().SetImageLayout(layout);
        dsm().SetPalette8(palette);
        // Setting a layout brings no record back, so a return code is all there is to script.
        dsm().SetResult(testhost::kImageLayoutSet, TWRC_SUCCESS);
        HostRecords records;
        records.layout.DocumentNumber = 7;  // what SetImageLayout sends
        // Has to come right before the call, so that the log holds the member's own request and
        // nothing else.
        dsm().ClearLog();

        const TW_UINT32 result = m.invoke(*manager, records);

        ExpectRequestOf(m, OnlyCall(), records);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
        switch (m.shape) {
            case Shape::Fix32Reader:
                EXPECT_EQ(result, Fix32Item(answered));
                break;
            case Shape::UInt16Reader:
                // Covers IsDSUIControllable too: it passes the 16-bit item on as it is, here
                // TWPT_RGB, and does not turn it into TRUE.
                EXPECT_EQ(result, answeredUInt16);
                break;
            default:
                EXPECT_EQ(result, static_cast<TW_UINT32>(TRUE));
                break;
        }
        if (m.triplet == testhost::kImageInfo) {
            // The whole structure is compared, so fields left at zero in the scripted answer have
            // to arrive as zero too.
            EXPECT_EQ(std::memcmp(&records.info, &info, sizeof(info)), 0);
        } else if (m.triplet == testhost::kImageLayoutGet) {
            EXPECT_EQ(std::memcmp(&records.layout, &layout, sizeof(layout)), 0);
        } else if (m.triplet == testhost::kImageLayoutSet) {
            // Read from the record the source received, which shows that the host's value was
            // sent.
            const TW_UINT32 documentNumber = OnlyCall().RecordAs<TW_IMAGELAYOUT>().DocumentNumber;
            EXPECT_EQ(documentNumber, 7u);
        } else if (m.triplet == testhost::kPalette8) {
            EXPECT_EQ(std::memcmp(&records.palette, &palette, sizeof(palette)), 0);
        }
        ExpectAllReleased();
    }
}

// ---- Readers, by the container the source answers with ---------------------

struct Answer {
    // One answer and what a reader must make of it. The outcome and the status are separate: a
    // request can succeed with status 0 while its container is unusable and the reader returns its
    // failure value.
    const char* name;
    TW_UINT16 rc;
    TW_UINT16 conType;
    std::vector<unsigned char> bytes;
    bool read;         // else the failure value
    TW_UINT32 value;   // as the reader returns it when read
    TW_UINT16 status;  // GetTWStatus afterwards
};

// Works on its own copy and drops bytes from the end. lost must not exceed the size, or the
// subtraction wraps around.
std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t lost) {
    bytes.resize(bytes.size() - lost);
    return bytes;
}

// The item list goes on past NumItems, so only the count can refuse the
// index.
std::vector<unsigned char> WithNumItems(std::vector<unsigned char> bytes, TW_UINT32 numItems) {
    // NumItems follows the 2-byte ItemType in the packed enumeration, hence offset 2.
    std::memcpy(bytes.data() + 2, &numItems, sizeof(numItems));
    return bytes;
}

// Both constants must stay above the answer tables: namespace-scope objects with dynamic
// initialization are set up in order of definition, and the tables pack these values while they
// are being built.
const TW_FIX32 kF100 = Fix32(100, 0);
// 300.5, packed as 0x8000012C. The current item has this value while its neighbours hold others,
// so reading the wrong slot gives a different number.
const TW_FIX32 kF300 = Fix32(300, 0x8000);

// Only an item of type TWTY_FIX32 is accepted; integers are refused, not converted. In
// EnumerationIndexPastItems the bytes of item 2 are present, but NumItems is 2, so index 2 is out
// of range. Unusable content leaves the status at 0, whereas an unknown container kind sets
// TWCC_BADCAP.
const std::vector<Answer> kFix32Answers = {
    {"OneValue", 0, TWON_ONEVALUE, OneValueBytes(TWTY_FIX32, Fix32Item(kF300)), true,
     Fix32Item(kF300), 0},
    {"OneValueOfUInt16", 0, TWON_ONEVALUE, OneValueBytes(TWTY_UINT16, 300), false, 0, 0},
    {"OneValueOfUInt32", 0, TWON_ONEVALUE, OneValueBytes(TWTY_UINT32, 300), false, 0, 0},
    {"OneValueTooShort", 0, TWON_ONEVALUE, Cut(OneValueBytes(TWTY_FIX32, Fix32Item(kF300)), 1),
     false, 0, 0},
    {"EnumerationCurrent", 0, TWON_ENUMERATION,
     EnumerationBytes(TWTY_FIX32, {Fix32Item(kF100), Fix32Item(kF300), Fix32Item(kF100)}, 1, 0),
     true, Fix32Item(kF300), 0},
    {"EnumerationIndexPastItems", 0, TWON_ENUMERATION,
     WithNumItems(
         EnumerationBytes(TWTY_FIX32, {Fix32Item(kF100), Fix32Item(kF300), Fix32Item(kF300)}, 2, 0),
         2),
     false, 0, 0},
    {"EnumerationItemCut", 0, TWON_ENUMERATION,
     Cut(EnumerationBytes(TWTY_FIX32, {Fix32Item(kF100), Fix32Item(kF300)}, 1, 0), 1), false, 0, 0},
    {"EnumerationHugeIndex", 0, TWON_ENUMERATION,
     [] {
         // The index 0xFFFFFFFE is below the count 0xFFFFFFFF, so the count check lets it pass and
         // only the length of the block can refuse it. At 4 bytes an item the offset is
         // 0x3FFFFFFF8, which no longer fits in 32 bits.
         std::vector<unsigned char> bytes = EnumerationBytes(TWTY_FIX32, {Fix32Item(kF100)}, 0, 0);
         const TW_UINT32 huge[2] = {0xFFFFFFFF, 0xFFFFFFFE};  // NumItems, CurrentIndex
         // Both fields are adjacent in the packed header, so one copy from offset 2 overwrites the
         // pair.
         std::memcpy(bytes.data() + 2, huge, sizeof(huge));
         return bytes;
     }(),
     false, 0, 0},
    {"EnumerationOfUInt16", 0, TWON_ENUMERATION, EnumerationBytes(TWTY_UINT16, {1, 2}, 1, 0), false,
     0, 0},
    {"RangeCurrent", 0, TWON_RANGE,
     RangeBytes(TWTY_FIX32, Fix32Item(kF100), Fix32Item(Fix32(1200, 0)), Fix32Item(Fix32(1, 0)),
                Fix32Item(kF100), Fix32Item(kF300)),
     true, Fix32Item(kF300), 0},
    {"RangeTooShort", 0, TWON_RANGE, Cut(RangeBytes(TWTY_FIX32, 0, 0, 0, 0, Fix32Item(kF300)), 2),
     false, 0, 0},
    {"RangeOfUInt16", 0, TWON_RANGE, RangeBytes(TWTY_UINT16, 1, 9, 1, 1, 3), false, 0, 0},
    {"Array", 0, TWON_ARRAY, ArrayBytes(TWTY_FIX32, {Fix32Item(kF300)}), false, 0, 0},
    {"NoKnownKind", 0, TWON_DONTCARE16, OneValueBytes(TWTY_FIX32, Fix32Item(kF300)), false, 0,
     TWCC_BADCAP},
    {"Refused", TWRC_FAILURE, TWON_ONEVALUE, {}, false, 0, TWRC_FAILURE},
};

// Unsigned and boolean items are accepted at their own width and reduced to 16 bits: 0x12345678
// gives 0x5678 and 0x20002 gives 2. Signed and TW_FIX32 items are refused. OneValueTooShort loses
// only the upper half of its 32-bit item; a 16-bit value would still fit, yet the whole item is
// required.
const std::vector<Answer> kUInt16Answers = {
    {"OneValueOfUInt16", 0, TWON_ONEVALUE, OneValueBytes(TWTY_UINT16, TWPT_GRAY), true, TWPT_GRAY,
     0},
    {"OneValueOfUInt32KeepsTheLow16Bits", 0, TWON_ONEVALUE, OneValueBytes(TWTY_UINT32, 0x12345678),
     true, 0x5678, 0},
    {"OneValueOfUInt8", 0, TWON_ONEVALUE, OneValueBytes(TWTY_UINT8, 0xAB), true, 0xAB, 0},
    {"OneValueOfBool", 0, TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 1), true, 1, 0},
    {"OneValueOfInt16", 0, TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 2), false, 0, 0},
    {"OneValueOfFix32", 0, TWON_ONEVALUE, OneValueBytes(TWTY_FIX32, 2), false, 0, 0},
    {"OneValueTooShort", 0, TWON_ONEVALUE, Cut(OneValueBytes(TWTY_UINT16, 2), 2), false, 0, 0},
    {"EnumerationOfUInt16", 0, TWON_ENUMERATION, EnumerationBytes(TWTY_UINT16, {0, 1, 2}, 2, 0),
     true, 2, 0},
    {"EnumerationOfUInt8", 0, TWON_ENUMERATION, EnumerationBytes(TWTY_UINT8, {3, 4, 5}, 1, 0), true,
     4, 0},
    {"EnumerationOfUInt32", 0, TWON_ENUMERATION,
     EnumerationBytes(TWTY_UINT32, {0x10001, 0x20002}, 1, 0), true, 2, 0},
    {"EnumerationOfBool", 0, TWON_ENUMERATION, EnumerationBytes(TWTY_BOOL, {0, 1}, 1, 0), true, 1,
     0},
    {"EnumerationOfInt16", 0, TWON_ENUMERATION, EnumerationBytes(TWTY_INT16, {0, 1}, 1, 0), false,
     0, 0},
    {"EnumerationIndexPastItems", 0, TWON_ENUMERATION,
     WithNumItems(EnumerationBytes(TWTY_UINT16, {0, 1, 2}, 2, 0), 2), false, 0, 0},
    {"EnumerationItemCut", 0, TWON_ENUMERATION, Cut(EnumerationBytes(TWTY_UINT16, {0, 1}, 1, 0), 1),
     false, 0, 0},
    {"EnumerationHeaderCut", 0, TWON_ENUMERATION, Cut(EnumerationBytes(TWTY_UINT16, {}, 0, 0), 1),
     false, 0, 0},
    {"RangeCurrent", 0, TWON_RANGE, RangeBytes(TWTY_UINT16, 0, 5, 1, 0, TWUN_PIXELS), true,
     TWUN_PIXELS, 0},
    {"RangeTooShort", 0, TWON_RANGE, Cut(RangeBytes(TWTY_UINT16, 0, 5, 1, 0, 4), 1), false, 0, 0},
    {"RangeOfInt16", 0, TWON_RANGE, RangeBytes(TWTY_INT16, 0, 5, 1, 0, 4), false, 0, 0},
    {"Array", 0, TWON_ARRAY, ArrayBytes(TWTY_UINT16, {1}), false, 0, 0},
    {"NoKnownKind", 0, 7, OneValueBytes(TWTY_UINT16, 1), false, 0, TWCC_BADCAP},
    {"Refused", TWRC_FAILURE, TWON_ONEVALUE, {}, false, 0, TWRC_FAILURE},
};

TEST_F(ImageSettings, ReadersTakeTheCurrentValueOfEveryKindAndReleaseTheAnswer) {
    for (const Member& m : Members()) {
        // IsDSUIControllable is left out here; its answers have their own tests in
        // ui_controllable_test.cpp.
        if (!IsReader(m) || m.cap == CAP_UICONTROLLABLE) {
            continue;
        }
        const std::vector<Answer>& answers =
            m.shape == Shape::Fix32Reader ? kFix32Answers : kUInt16Answers;
        for (const Answer& a : answers) {
            SCOPED_TRACE(::testing::Message() << m.name << " given " << a.name);
            // The row's own message is used, so the default and reset readers go through the same
            // answers as the current ones.
            dsm().SetCapabilityAnswer(m.cap, m.triplet.msg, a.rc, a.conType, a.bytes);
            dsm().ClearLog();
            HostRecords records;
            // value means nothing in rows that are not read; the failure value of the member's
            // shape is expected instead.
            EXPECT_EQ(m.invoke(*manager, records), a.read ? a.value : FailureOf(m));
            EXPECT_EQ(OnlyCall().triplet, m.triplet);
            EXPECT_EQ(manager->GetTWStatus(), a.status);
            ExpectAllReleased();
        }
    }
}

#if !defined(_WIN32)

// The setter's own container cannot be had: the constructor's exception
// reaches the host before anything is sent.
TEST_F(ImageSettings, ASetterWithoutMemoryThrowsBeforeSending) {
    for (const Member& m : Members()) {
        // Only the setters build a container before sending, so only they can run out of memory at
        // that point.
        if (m.shape != Shape::Fix32Setter && m.shape != Shape::UInt16Setter) {
            continue;
        }
        SCOPED_TRACE(m.name);
        dsm().ClearLog();
        // A marker: the exception has to leave the status untouched, since no request took place.
        manager->twStatus = 42;
        HostRecords records;
        win32layer::test::FailNext(win32layer::test::Op::GlobalAlloc);
        EXPECT_THROW(m.invoke(*manager, records), CTW_CapabilityConstructionError);
        // Takes back a failure that was not used up, so that it cannot hit a later allocation.
        win32layer::test::ClearFailures();
        EXPECT_TRUE(dsm().Calls().empty());
        EXPECT_EQ(manager->GetTWStatus(), 42);
        ExpectAllReleased();
    }
}

#endif  // !_WIN32

}  // namespace
