// Capability negotiation with the virtual scanner, straight through its
// DS_Entry: container kinds and layouts, validation and rounding, the
// coupling of units, pixel type and bit depth, and the refusals a host can
// switch on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <fstream>
#include <string>

#include "capability_access.h"
#if !defined(_WIN32)
#include "win32_test.h"
#endif

namespace {

using testhost::Answer;
using testhost::FixBits;
using testhost::FixValue;
using testhost::Negotiate;
using testhost::ScopedEnv;
using testhost::Set;
using testhost::SourceDriver;

// One row drives the parameterised test and is also looked up in the CAP_SUPPORTEDCAPS answer, so
// a capability added to the table must be both negotiable and listed.
struct KindCase {
    TW_UINT16 cap;
    TW_UINT16 getKind;
    TW_UINT16 itemType;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter of a
// failing case; without it the struct would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << "cap 0x" << std::hex << c.cap; }

const KindCase kKinds[] = {
    {CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16},
    {CAP_SUPPORTEDCAPS, TWON_ARRAY, TWTY_UINT16},
    {CAP_UICONTROLLABLE, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_DEVICEONLINE, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_INDICATORS, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_FEEDERENABLED, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_FEEDERLOADED, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_PAPERDETECTABLE, TWON_ONEVALUE, TWTY_BOOL},
    {CAP_DUPLEX, TWON_ONEVALUE, TWTY_UINT16},
    {CAP_DUPLEXENABLED, TWON_ONEVALUE, TWTY_BOOL},
    {ICAP_XFERMECH, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_COMPRESSION, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_BITDEPTH, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_PIXELFLAVOR, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_UNITS, TWON_ENUMERATION, TWTY_UINT16},
    {ICAP_XRESOLUTION, TWON_RANGE, TWTY_FIX32},
    {ICAP_YRESOLUTION, TWON_RANGE, TWTY_FIX32},
    {ICAP_PHYSICALWIDTH, TWON_ONEVALUE, TWTY_FIX32},
    {ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, TWTY_FIX32},
    {ICAP_BRIGHTNESS, TWON_RANGE, TWTY_FIX32},
    {ICAP_CONTRAST, TWON_RANGE, TWTY_FIX32},
    {ICAP_GAMMA, TWON_RANGE, TWTY_FIX32},
    {ICAP_PLANARCHUNKY, TWON_ENUMERATION, TWTY_UINT16},
};

// Each row of kKinds becomes a test of its own, so one wrong capability does not hide the results
// of the others.
class CapabilityKindTest : public ::testing::TestWithParam<KindCase> {};

// MSG_GET answers the capability's own kind; the current and default values
// come as one-values (the list of capabilities stays an array). Every
// container is global memory handed to the application.
TEST_P(CapabilityKindTest, ContainersHaveTheKindAndItemTypeOfTheCapability) {
    const KindCase& c = GetParam();
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
#if !defined(_WIN32)
    // Counted after Open, so that memory the source keeps for itself while open does not enter
    // into the comparison at the end.
    const int before = win32layer::test::LiveGlobalBlocks();
#endif
    // A list has no single current value, so an array capability answers every message below with
    // an array; enumerations and ranges shrink to a one-value for everything but MSG_GET.
    const TW_UINT16 oneKind = c.getKind == TWON_ARRAY ? TWON_ARRAY : TWON_ONEVALUE;
    const std::pair<TW_UINT16, TW_UINT16> expected[] = {
        {MSG_GET, c.getKind}, {MSG_GETCURRENT, oneKind}, {MSG_GETDEFAULT, oneKind}, {MSG_RESET, oneKind}};
    // MSG_RESET runs for every row, so it has to succeed even on capabilities that refuse MSG_SET,
    // such as CAP_DUPLEX.
    for (const auto& [msg, kind] : expected) {
        const Answer a = Negotiate(source, c.cap, msg);
        ASSERT_EQ(a.rc, TWRC_SUCCESS) << "msg " << msg;
        EXPECT_EQ(a.conType, kind) << "msg " << msg;
        EXPECT_TRUE(a.liveGlobal);
        // The item type is the first two bytes of all container kinds, so a shorter block must
        // stop the test before ItemType reads it.
        ASSERT_GE(a.bytes.size(), 2u);
        EXPECT_EQ(a.ItemType(), c.itemType) << "msg " << msg;
    }
#if !defined(_WIN32)
    EXPECT_EQ(win32layer::test::LiveGlobalBlocks(), before) << "the test freed every container";
#endif
}

INSTANTIATE_TEST_SUITE_P(Source, CapabilityKindTest, ::testing::ValuesIn(kKinds));

TEST(SourceCapabilities, SupportedCapsListsEveryCapability) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    const Answer a = Negotiate(source, CAP_SUPPORTEDCAPS, MSG_GET);
    ASSERT_EQ(a.rc, TWRC_SUCCESS);
    // The array container is packed: item type at offset 0, item count at 2, items from 6. With
    // two-byte items, 24 capabilities would take 6 + 2 * 24 = 54 bytes.
    const TW_UINT32 count = a.U32(2);
    ASSERT_EQ(a.bytes.size(), 6 + 2 * count);
    std::set<TW_UINT16> listed;
    for (TW_UINT32 i = 0; i < count; ++i) {
        listed.insert(a.U16(6 + 2 * i));
    }
    for (const KindCase& c : kKinds) {
        EXPECT_EQ(listed.count(c.cap), 1u) << "cap 0x" << std::hex << c.cap;
    }
    // The set swallows repeats, so its size equals the count only when no capability is listed
    // twice.
    EXPECT_EQ(listed.size(), count);
}

TEST(SourceCapabilities, PixelTypeEnumerationAndTheBitDepthThatFollowsIt) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    Answer a = Negotiate(source, ICAP_PIXELTYPE, MSG_GET);
    // An enumeration has a 14-byte header (item type, then three four-byte fields at 2, 6 and 10)
    // followed by its items; three two-byte pixel types make 20 bytes. The indexes count from
    // zero, so 2 picks the third item.
    ASSERT_EQ(a.bytes.size(), 14u + 3 * 2);
    EXPECT_EQ(a.U32(2), 3u);   // NumItems
    EXPECT_EQ(a.U32(6), 2u);   // CurrentIndex: RGB
    EXPECT_EQ(a.U32(10), 2u);  // DefaultIndex: RGB
    EXPECT_EQ(a.U16(14), TWPT_BW);
    EXPECT_EQ(a.U16(16), TWPT_GRAY);
    EXPECT_EQ(a.U16(18), TWPT_RGB);

    // RGB stands last on purpose: the loop leaves the source in RGB, which is what the check after
    // the refused TWPT_CMYK expects to find unchanged.
    const std::pair<TW_UINT16, TW_UINT16> depths[] = {{TWPT_BW, 1}, {TWPT_GRAY, 8}, {TWPT_RGB, 24}};
    for (const auto& [type, depth] : depths) {
        ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, type), TWRC_SUCCESS);
        a = Negotiate(source, ICAP_BITDEPTH, MSG_GETCURRENT);
        EXPECT_EQ(a.OneItem(), depth) << "pixel type " << type;
        EXPECT_EQ(Set(source, ICAP_BITDEPTH, TWTY_UINT16, depth), TWRC_SUCCESS);
        // Offers a depth that belongs to another pixel type: 24 while in gray, 8 while in black
        // and white or RGB. A depth never pulls the pixel type along; it is refused instead.
        EXPECT_EQ(Set(source, ICAP_BITDEPTH, TWTY_UINT16, depth == 8 ? 24 : 8), TWRC_FAILURE);
        EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    }
    EXPECT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_CMYK), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(Negotiate(source, ICAP_PIXELTYPE, MSG_GETCURRENT).OneItem(), TWPT_RGB);
}

TEST(SourceCapabilities, ResolutionIsARangeThatRoundsToWholeDots) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    const Answer range = Negotiate(source, ICAP_XRESOLUTION, MSG_GET);
    // The packed range is a two-byte item type and five four-byte fields: minimum at 2, maximum at
    // 6, step at 10, default at 14 and current at 18, 22 bytes in all.
    ASSERT_EQ(range.bytes.size(), sizeof(TW_RANGE));
    EXPECT_EQ(FixValue(range.U32(2)), 50.0);
    EXPECT_EQ(FixValue(range.U32(6)), 1200.0);
    EXPECT_EQ(FixValue(range.U32(10)), 1.0);
    EXPECT_EQ(FixValue(range.U32(14)), 100.0);  // default
    EXPECT_EQ(FixValue(range.U32(18)), 100.0);  // current

    EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(300)), TWRC_SUCCESS);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 300.0);
    // The two axes are independent: setting X to 300 leaves Y at its default of 100.
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_YRESOLUTION, MSG_GETCURRENT).OneItem()), 100.0);
    // A value between steps is accepted but reported with TWRC_CHECKSTATUS, so the host knows to
    // read back what it got: 300.25 becomes 300, and the half in 600.5 goes up to 601.
    EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(300.25)), TWRC_CHECKSTATUS);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 300.0);
    EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(600.5)), TWRC_CHECKSTATUS);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 601.0);

    // Rounding does not rescue a value outside the range: 1200.5 is refused, not brought down to
    // 1200.
    for (double refused : {49.0, 1200.5, -300.0}) {
        EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(refused)), TWRC_FAILURE) << refused;
        EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    }
    // The number 300 would be in range; it is the item type that is refused, as a TWTY_UINT16 item
    // is not read as fixed-point.
    EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_UINT16, 300), TWRC_FAILURE) << "a fixed-point capability";
    // Still 601 from the last accepted set, so none of the refusals above left a trace.
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 601.0);
}

TEST(SourceCapabilities, UnitsGovernLengthsAndResolution) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // Both lambdas ask the source anew at each call, so the same expression shows the page size in
    // whatever units are then in force.
    const auto width = [&] { return FixValue(Negotiate(source, ICAP_PHYSICALWIDTH, MSG_GETCURRENT).OneItem()); };
    const auto height = [&] { return FixValue(Negotiate(source, ICAP_PHYSICALHEIGHT, MSG_GETCURRENT).OneItem()); };
    // The page is 210 by 297 mm. Fixed-point values move in steps of 1/65536, so 210 / 25.4 has no
    // exact form and needs a tolerance.
    EXPECT_NEAR(width(), 210 / 25.4, 1e-4);
    EXPECT_NEAR(height(), 297 / 25.4, 1e-4);

    ASSERT_EQ(Set(source, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    EXPECT_NEAR(width(), 21.0, 1e-4);
    EXPECT_NEAR(height(), 29.7, 1e-4);
    EXPECT_NEAR(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 100 / 2.54, 1e-4);
    // 118.11 dots per centimetre is 300 dots per inch.
    EXPECT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(118.11)), TWRC_CHECKSTATUS);
    // 118.11 * 2.54 is 299.9994, which the source rounds to 300 dots per inch. Going back to
    // inches must therefore give exactly 300, with no residue of the conversion.
    ASSERT_EQ(Set(source, ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_XRESOLUTION, MSG_GETCURRENT).OneItem()), 300.0);

    ASSERT_EQ(Set(source, ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWRC_SUCCESS);
    // In pixels each length follows the resolution of its own axis: X is now 300, giving about
    // 2480.3, while Y was never set and stays at 100, giving about 1169.3.
    EXPECT_NEAR(width(), 300 * 210 / 25.4, 1e-3);
    EXPECT_NEAR(height(), 100 * 297 / 25.4, 1e-3);
    EXPECT_EQ(Set(source, ICAP_UNITS, TWTY_UINT16, TWUN_POINTS), TWRC_FAILURE);
}

TEST(SourceCapabilities, LevelsRoundToWholeStepsAndResetToDefault) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // A negative whole step is stored as it is, so the plain success here contrasts with the
    // rounded 10.5 below.
    EXPECT_EQ(Set(source, ICAP_BRIGHTNESS, TWTY_FIX32, FixBits(-250)), TWRC_SUCCESS);
    EXPECT_EQ(Set(source, ICAP_CONTRAST, TWTY_FIX32, FixBits(10.5)), TWRC_CHECKSTATUS);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_CONTRAST, MSG_GETCURRENT).OneItem()), 11.0);
    // Half a step beyond the maximum is refused rather than rounded or clamped, as with
    // resolution.
    EXPECT_EQ(Set(source, ICAP_CONTRAST, TWTY_FIX32, FixBits(1000.5)), TWRC_FAILURE);
    // Gamma takes fractions: 1.8 gives plain success, with no rounding to a whole number.
    EXPECT_EQ(Set(source, ICAP_GAMMA, TWTY_FIX32, FixBits(1.8)), TWRC_SUCCESS);
    EXPECT_EQ(Set(source, ICAP_GAMMA, TWTY_FIX32, FixBits(0.25)), TWRC_FAILURE);

    // The default must not follow the current value, which is 1.8 at this point.
    EXPECT_NEAR(FixValue(Negotiate(source, ICAP_GAMMA, MSG_GETDEFAULT).OneItem()), 2.2, 1e-4);
    // MSG_RESET answers with the value after the reset, and it touches the named capability alone:
    // brightness returns to 0 while gamma keeps its 1.8.
    const Answer reset = Negotiate(source, ICAP_BRIGHTNESS, MSG_RESET);
    ASSERT_EQ(reset.rc, TWRC_SUCCESS);
    EXPECT_EQ(FixValue(reset.OneItem()), 0.0);
    EXPECT_EQ(FixValue(Negotiate(source, ICAP_BRIGHTNESS, MSG_GETCURRENT).OneItem()), 0.0);
    EXPECT_NEAR(FixValue(Negotiate(source, ICAP_GAMMA, MSG_GETCURRENT).OneItem()), 1.8, 1e-4);
}

TEST(SourceCapabilities, TransferCountAndIndicators) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // The item field is 32 bits wide and the count a signed 16-bit number, so the cast is needed
    // to read the pattern 0xFFFF as -1, TWAIN's way of asking for all pages.
    EXPECT_EQ(static_cast<TW_INT16>(Negotiate(source, CAP_XFERCOUNT, MSG_GETCURRENT).OneItem()), -1);
    EXPECT_EQ(Set(source, CAP_XFERCOUNT, TWTY_INT16, 3), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, CAP_XFERCOUNT, MSG_GETCURRENT).OneItem(), 3u);
    // Zero pages and negative counts other than -1 are refused. The negative values are passed as
    // 16-bit patterns, so -2 goes in as 0xFFFE.
    EXPECT_EQ(Set(source, CAP_XFERCOUNT, TWTY_INT16, 0), TWRC_FAILURE);
    EXPECT_EQ(Set(source, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(-2)), TWRC_FAILURE);
    EXPECT_EQ(Set(source, CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(-1)), TWRC_SUCCESS);
    EXPECT_EQ(Set(source, CAP_INDICATORS, TWTY_BOOL, 0), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, CAP_INDICATORS, MSG_GETCURRENT).OneItem(), 0u);
    // A boolean item takes 0 or 1; other numbers are not folded to true.
    EXPECT_EQ(Set(source, CAP_INDICATORS, TWTY_BOOL, 2), TWRC_FAILURE);
}

TEST(SourceCapabilities, UnknownReadOnlyAndMalformedSetsAreRefused) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // The condition code tells the cases apart: a capability the source does not know gives
    // TWCC_BADCAP, a known one that cannot be set gives TWCC_BADVALUE.
    EXPECT_EQ(Negotiate(source, ICAP_ROTATION, MSG_GET).rc, TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADCAP);
    for (TW_UINT16 readOnly : {CAP_UICONTROLLABLE, CAP_DEVICEONLINE, CAP_SUPPORTEDCAPS, CAP_FEEDERLOADED,
                               CAP_PAPERDETECTABLE, CAP_DUPLEX}) {
        EXPECT_EQ(Set(source, readOnly, TWTY_BOOL, 0), TWRC_FAILURE);
        EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    }
    // Sent with the capability's own item type, so a type mismatch cannot be the cause of the
    // refusal.
    EXPECT_EQ(Set(source, ICAP_PHYSICALWIDTH, TWTY_FIX32, FixBits(5)), TWRC_FAILURE);

    // Only a one-value container is taken, and only one large enough.
    TW_CAPABILITY enumerated{ICAP_PIXELTYPE, TWON_ENUMERATION, testhost::OneValue(TWTY_UINT16, TWPT_GRAY)};
    // The memory holds a well-formed one-value, but the container is declared an enumeration, and
    // that declaration alone must lead to the refusal.
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &enumerated), TWRC_FAILURE);
    // The container stays the application's after MSG_SET, so the test frees it whatever the
    // answer.
    GlobalFree(enumerated.hContainer);
    // Three bytes hold the item type but not the four-byte item after it. GHND zeroes the block,
    // so writing the low byte is enough to give a valid type, and only the size is left to object
    // to.
    TW_CAPABILITY tiny{ICAP_PIXELTYPE, TWON_ONEVALUE, GlobalAlloc(GHND, 3)};
    static_cast<unsigned char*>(GlobalLock(tiny.hContainer))[0] = TWTY_UINT16;
    GlobalUnlock(tiny.hContainer);
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &tiny), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    GlobalFree(tiny.hContainer);
    TW_CAPABILITY none{ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr};
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &none), TWRC_FAILURE);
    // Still the default, so no gray from the malformed containers got through.
    EXPECT_EQ(Negotiate(source, ICAP_PIXELTYPE, MSG_GETCURRENT).OneItem(), TWPT_RGB);
}

TEST(SourceCapabilities, ARefusedCapabilityCanBeReadButNotSet) {
    ScopedEnv env;
    // The list takes names and hexadecimal numbers side by side; 0x1101 is ICAP_BRIGHTNESS. It has
    // to be set before Open, when the source reads its settings.
    env.Set("KORVANE_VS_REFUSE_CAP", "ICAP_XFERMECH, 0x1101");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, ICAP_XFERMECH, MSG_GET).rc, TWRC_SUCCESS);
    EXPECT_EQ(Set(source, ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    // Zero is already the current brightness, yet the set is refused: the refusal goes by
    // capability, not by whether the value would change. MSG_RESET counts as a change too.
    EXPECT_EQ(Set(source, ICAP_BRIGHTNESS, TWTY_FIX32, FixBits(0)), TWRC_FAILURE);
    EXPECT_EQ(Negotiate(source, ICAP_BRIGHTNESS, MSG_RESET).rc, TWRC_FAILURE);
    EXPECT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
}

TEST(SourceSettings, FileIsReadAndTheEnvironmentWins) {
    const std::string path = ::testing::TempDir() + "korvane-vs-settings.txt";
    // Good lines are mixed with ones to be skipped. Keys may be short or the full variable name, a
    // # may follow a value, and neither an unparsable value nor an unknown key may stop the rest
    // from being read.
    const std::string text =
        "# a settings file\n"
        "pages = 3\n"
        "KORVANE_VS_REFUSE_CAP = ICAP_PIXELTYPE   # by name\n"
        "strip_rows = not a number\n"
        "no_such_key = 1\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a source opens it.
    std::ofstream(path, std::ios::binary) << text;
    ScopedEnv env;
    env.Set("KORVANE_VS_SETTINGS", path);
    {
        // The inner block closes and unloads this source before the environment changes, so the
        // next one starts afresh and reads the settings again.
        SourceDriver source;
        source.ToTransferReady();
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 3);
    }
    // The variable overrides one key only: the page count drops from 3 to 2, while the refusal of
    // ICAP_PIXELTYPE still comes from the file.
    env.Set("KORVANE_VS_PAGES", "2");
    {
        SourceDriver source;
        // Goes step by step instead of through ToTransferReady, because the capability has to be
        // tried between opening and enabling.
        ASSERT_EQ(source.Open(), TWRC_SUCCESS);
        EXPECT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_FAILURE);
        ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
        ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 2);
    }
    std::remove(path.c_str());
}

TEST(SourceSettings, ValuesThatDoNotParseAreIgnored) {
    ScopedEnv env;
    // The trailing letter spoils the whole value: if the leading 2 were used, the count below
    // would be 2 instead of the default 1.
    env.Set("KORVANE_VS_PAGES", "2x");
    env.Set("KORVANE_VS_ROW_ALIGN", "0");
    SourceDriver source;
    source.ToTransferReady();
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 1);
}

}  // namespace
