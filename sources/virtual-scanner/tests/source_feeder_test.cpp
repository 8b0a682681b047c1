// The virtual scanner's paper: the flatbed and the document feeder, one side
// or both, batches limited by CAP_XFERCOUNT, an empty feeder, and a jam or a
// cancel on a chosen sheet; every image checked against the chart for its
// sheet and side.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "capability_access.h"
#include "feeder.h"
#include "image_steps.h"

namespace {

using vscan::chart::Side;
using testhost::FixBits;
using testhost::Negotiate;
using testhost::ScopedEnv;
using testhost::Set;
using testhost::SourceDriver;
using testhost::Strip;

// Small images, so a batch is quick; duplex as asked.
void OpenAt50Dpi(SourceDriver& source, bool duplex) {
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, CAP_DUPLEXENABLED, TWTY_BOOL, duplex ? 1 : 0), TWRC_SUCCESS);
}

TW_UINT16 PendingCount(SourceDriver& source) {
    TW_PENDINGXFERS pending{};
    pending.Count = 0xeeee;
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    return pending.Count;
}

bool FeederLoaded(SourceDriver& source) {
    const testhost::Answer a = Negotiate(source, CAP_FEEDERLOADED, MSG_GETCURRENT);
    EXPECT_EQ(a.rc, TWRC_SUCCESS);
    return a.rc == TWRC_SUCCESS && a.OneItem() != 0;
}

bool NothingPosted(SourceDriver& source) {
    MSG msg;
    return PeekMessageA(&msg, source.window(), 0, 0, PM_NOREMOVE) == FALSE;
}

struct Expected {
    std::uint32_t sheet;
    Side side;
};

// The images a feeder of `sheets` gives, in order.
std::vector<Expected> ImagesOf(std::uint32_t sheets, bool duplex) {
    std::vector<Expected> images;
    for (std::uint32_t sheet = 1; sheet <= sheets; ++sheet) {
        images.push_back({sheet, Side::Front});
        if (duplex) {
            images.push_back({sheet, Side::Back});
        }
    }
    return images;
}

// Takes the image at hand (the `number`th since the enable) and checks every
// byte; `last` is how the transfer ended.
std::vector<Strip> TakeImage(SourceDriver& source, const Expected& image, std::uint32_t number,
                             TW_UINT16& last) {
    TW_IMAGELAYOUT layout{};
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_EQ(layout.PageNumber, number);
    const TW_IMAGEINFO info = testhost::Info(source);
    std::vector<Strip> strips = testhost::TakeStrips(source, testhost::Sizes(source).Preferred, last);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, testhost::ChartOf(info, TWPF_CHOCOLATE, image.sheet), image.side,
                                         last == TWRC_XFERDONE))
        << "sheet " << image.sheet << (image.side == Side::Back ? " back" : " front");
    return strips;
}

void TakeWholeImage(SourceDriver& source, const Expected& image, std::uint32_t number) {
    TW_UINT16 last = 0;
    TakeImage(source, image, number, last);
    EXPECT_EQ(last, TWRC_XFERDONE) << "sheet " << image.sheet;
}

class FeederBatchTest : public ::testing::TestWithParam<bool> {};

std::string SidesName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "duplex" : "simplex"; }

TEST_P(FeederBatchTest, FiveSheetsComeInOrderWithEveryCountAndLoadedState) {
    const bool duplex = GetParam();
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    SourceDriver source;
    OpenAt50Dpi(source, duplex);
    EXPECT_TRUE(FeederLoaded(source));
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const std::vector<Expected> images = ImagesOf(5, duplex);
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PendingCount(source), images.size() - i);
        // The sheet at hand has left the feeder.
        EXPECT_EQ(FeederLoaded(source), images[i].sheet < 5);
        TakeWholeImage(source, images[i], static_cast<std::uint32_t>(i + 1));
        TW_UINT16 count = 0xeeee;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        ASSERT_EQ(count, images.size() - i - 1);
        if (count > 0) {
            ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        }
    }
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_TRUE(NothingPosted(source));
    EXPECT_FALSE(FeederLoaded(source));
}

// Each side is an image: a count of 2 is two sheets simplex, one duplex.
TEST_P(FeederBatchTest, ATransferCountOfTwoEndsTheBatchWithSheetsLeft) {
    const bool duplex = GetParam();
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    SourceDriver source;
    OpenAt50Dpi(source, duplex);
    ASSERT_EQ(Set(source, CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(PendingCount(source), 2);
    const std::vector<Expected> images = ImagesOf(5, duplex);
    for (std::uint32_t i = 0; i < 2; ++i) {
        TakeWholeImage(source, images[i], i + 1);
        TW_UINT16 count = 0xeeee;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        ASSERT_EQ(count, 1 - i);
        if (count > 0) {
            ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        }
    }
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_TRUE(NothingPosted(source));
    EXPECT_TRUE(FeederLoaded(source));
}

INSTANTIATE_TEST_SUITE_P(Source, FeederBatchTest, ::testing::Bool(), SidesName);

// With nobody to load paper the enable fails (state 4 kept, nothing
// posted) and CAP_FEEDERLOADED says why; with its user interface the
// source, like its user, asks to be closed.
TEST(SourceFeeder, AnEmptyFeederRefusesTheEnable) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "0");
    env.Set("KORVANE_VS_UI_SCAN", "1");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    EXPECT_FALSE(FeederLoaded(source));
    EXPECT_EQ(source.Enable(false), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BUMMER);
    EXPECT_EQ(source.ProbeState(), 4);
    EXPECT_TRUE(NothingPosted(source));
    ASSERT_EQ(source.Enable(true), TWRC_SUCCESS);
    EXPECT_EQ(source.NextEvent(), MSG_CLOSEDSREQ);
    EXPECT_EQ(source.ProbeState(), 5);
}

// The flatbed scans its one page, sheet 1's front, whatever the feeder
// holds and whether duplex is on; the feeder keeps its sheets.
TEST(SourceFeeder, TheFlatbedGivesOnePageAndLeavesTheFeederAlone) {
    for (const char* pages : {"3", "0"}) {
        SCOPED_TRACE(pages);
        ScopedEnv env;
        env.Set("KORVANE_VS_PAGES", pages);
        SourceDriver source;
        OpenAt50Dpi(source, true);
        EXPECT_EQ(Negotiate(source, CAP_FEEDERENABLED, MSG_GETDEFAULT).OneItem(), 1u);
        ASSERT_EQ(Set(source, CAP_FEEDERENABLED, TWTY_BOOL, 0), TWRC_SUCCESS);
        EXPECT_EQ(Negotiate(source, CAP_FEEDERENABLED, MSG_GETCURRENT).OneItem(), 0u);
        ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
        ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        EXPECT_EQ(PendingCount(source), 1);
        TakeWholeImage(source, {1, Side::Front}, 1);
        TW_UINT16 count = 0xeeee;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(FeederLoaded(source), pages[0] != '0');
        ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
        EXPECT_EQ(Negotiate(source, CAP_FEEDERENABLED, MSG_RESET).OneItem(), 1u);
    }
}

TEST(SourceFeeder, DuplexIsOnePassAndOffByDefault) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, CAP_DUPLEX, MSG_GET).OneItem(), TWDX_1PASSDUPLEX);
    EXPECT_EQ(Negotiate(source, CAP_PAPERDETECTABLE, MSG_GET).OneItem(), 1u);
    EXPECT_EQ(Negotiate(source, CAP_DUPLEXENABLED, MSG_GETCURRENT).OneItem(), 0u);
    ASSERT_EQ(Set(source, CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, CAP_DUPLEXENABLED, MSG_GETCURRENT).OneItem(), 1u);
    EXPECT_EQ(Set(source, CAP_DUPLEXENABLED, TWTY_BOOL, 2), TWRC_FAILURE);
    EXPECT_EQ(Negotiate(source, CAP_DUPLEXENABLED, MSG_RESET).OneItem(), 0u);
}

struct FaultCase {
    const char* setting;
    bool duplex;
    TW_UINT16 rc;
    TW_UINT16 cc;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.setting << (c.duplex ? " duplex" : " simplex"); }

class SheetFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The sheets before are whole; sheet 3 strikes at its middle row (the rows
// before it arrive), stays struck, and its MSG_ENDXFER ends the batch with
// the sheets after it still in the feeder.
TEST_P(SheetFaultTest, StrikesSheetThreeAndEndsTheBatch) {
    const FaultCase& c = GetParam();
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    env.Set(c.setting, "3");
    env.Set("KORVANE_VS_STRIP_ROWS", "64");
    SourceDriver source;
    OpenAt50Dpi(source, c.duplex);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const std::vector<Expected> images = ImagesOf(5, c.duplex);
    std::uint32_t number = 1;
    for (; images[number - 1].sheet < 3; ++number) {
        TakeWholeImage(source, images[number - 1], number);
        TW_UINT16 count = 0;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        ASSERT_EQ(count, images.size() - number);
        ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    }
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeImage(source, images[number - 1], number, last);
    EXPECT_EQ(last, c.rc);
    EXPECT_EQ(source.Condition(), c.cc);
    EXPECT_EQ(strips.size(), 4u) << "584 rows in strips of 64: the fifth reaches row 292";
    std::vector<unsigned char> buffer(1 << 20);
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), c.rc) << "stays struck";
    EXPECT_EQ(source.ProbeState(), 7);
    TW_UINT16 count = 0xeeee;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_TRUE(NothingPosted(source));
    EXPECT_TRUE(FeederLoaded(source));
}

const FaultCase kFaults[] = {
    {"KORVANE_VS_JAM_SHEET", false, TWRC_FAILURE, vscan::TWCC_PAPERJAM},
    {"KORVANE_VS_JAM_SHEET", true, TWRC_FAILURE, vscan::TWCC_PAPERJAM},
    {"KORVANE_VS_CANCEL_SHEET", false, TWRC_CANCEL, TWCC_SUCCESS},
    {"KORVANE_VS_CANCEL_SHEET", true, TWRC_CANCEL, TWCC_SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(Source, SheetFaultTest, ::testing::ValuesIn(kFaults));

// A jam on the first strip leaves the source ready (state 6), where a host
// may discard the batch instead of ending the image.
TEST(SourceFeeder, AJamBeforeAnyDataIsDiscardedByReset) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "2");
    env.Set("KORVANE_VS_JAM_SHEET", "1");
    SourceDriver source;
    OpenAt50Dpi(source, false);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    std::vector<unsigned char> buffer(4 << 20);
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), vscan::TWCC_PAPERJAM);
    EXPECT_EQ(source.ProbeState(), 6);
    TW_PENDINGXFERS pending{};
    pending.Count = 0xeeee;
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_TRUE(FeederLoaded(source));
    EXPECT_TRUE(NothingPosted(source));
}

// A feeder that cannot count says 0xFFFF until the last image is at hand.
TEST(SourceFeeder, AnUnknownCountIsReportedUntilTheLastImage) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "3");
    env.Set("KORVANE_VS_COUNT_UNKNOWN", "1");
    SourceDriver source;
    OpenAt50Dpi(source, false);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    const TW_UINT16 atHand[] = {0xffff, 0xffff, 1};
    const TW_UINT16 afterEnd[] = {0xffff, 0xffff, 0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        EXPECT_EQ(PendingCount(source), atHand[i]) << i;
        TW_UINT16 count = 0xeeee;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        EXPECT_EQ(count, afterEnd[i]) << i;
    }
    EXPECT_EQ(source.ProbeState(), 5);
}

}  // namespace
