// Memory transfer from the virtual scanner, straight through its DS_Entry:
// buffer sizes, strips within the application's buffer, every byte against
// the chart, the image records, and the faults a host can switch on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "capability_access.h"
#include "image_check.h"
#include "image_steps.h"
#include "source_driver.h"

namespace {

using testhost::ChartOf;
using testhost::FixBits;
using testhost::Info;
using testhost::ScopedEnv;
using testhost::Set;
using testhost::Sizes;
using testhost::SourceDriver;
using testhost::Strip;
using testhost::TakeStrips;

// What to negotiate and what the image record must then say. bitsPerPixel counts all samples
// together, so RGB is 24 with 3 samples. The flavor has no field in TW_IMAGEINFO and shows only in
// the bytes.
struct PixelCase {
    TW_UINT16 pixelType;
    TW_UINT16 flavor;
    TW_INT16 bitsPerPixel;
    TW_INT16 samples;
};

class WholeImageTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(WholeImageTest, EveryByteIsTheChart) {
    const PixelCase& c = GetParam();
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_PIXELFLAVOR, TWTY_UINT16, c.flavor), TWRC_SUCCESS);
    // The two resolutions differ so that swapped axes would show in the image size.
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(75)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, FixBits(60)), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);

    const TW_IMAGEINFO info = Info(source);
    EXPECT_EQ(info.ImageWidth, 620);   // 8.27 in at 75 dpi
    // Sizes are rounded to the nearest pixel from the exact measure, and the inches noted here are
    // shortened: 297 mm / 25.4 * 60 is 701.57 and gives 702, while 11.69 * 60 would be 701.4.
    EXPECT_EQ(info.ImageLength, 702);  // 11.69 in at 60 dpi
    EXPECT_EQ(info.PixelType, c.pixelType);
    EXPECT_EQ(info.BitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.SamplesPerPixel, c.samples);
    EXPECT_EQ(info.Planar, 0);
    EXPECT_EQ(info.Compression, TWCP_NONE);
    EXPECT_EQ(info.XResolution.Whole, 75);
    EXPECT_EQ(info.YResolution.Whole, 60);

    const TW_SETUPMEMXFER sizes = Sizes(source);
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, sizes.Preferred, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    // MinBufSize is one row, so the quotient is the rows a preferred buffer holds, limited to the
    // image for small rows. The number of strips is rounded up for a short last one: at 100 rows a
    // strip, (702 + 99) / 100 gives 8, the last with 2 rows.
    const TW_UINT32 rowsPerStrip = std::min<TW_UINT32>(702, sizes.Preferred / sizes.MinBufSize);
    EXPECT_GT(rowsPerStrip, 1u) << "strips of several rows";
    EXPECT_EQ(strips[0].rows(), rowsPerStrip);
    EXPECT_EQ(strips.size(), (702 + rowsPerStrip - 1) / rowsPerStrip);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(info, c.flavor, 1)));
}

// The vanilla case repeats gray with the meaning of the values turned round, so a source that
// ignored ICAP_PIXELFLAVOR would fail on its bytes although its image record is right.
INSTANTIATE_TEST_SUITE_P(Source, WholeImageTest,
                         ::testing::Values(PixelCase{TWPT_BW, TWPF_CHOCOLATE, 1, 1},
                                           PixelCase{TWPT_GRAY, TWPF_CHOCOLATE, 8, 1},
                                           PixelCase{TWPT_RGB, TWPF_CHOCOLATE, 24, 3},
                                           PixelCase{TWPT_GRAY, TWPF_VANILLA, 8, 1}));

TEST(SourceTransfer, BufferSizesFollowTheSettings) {
    {
        SourceDriver source;
        ASSERT_EQ(source.Open(), TWRC_SUCCESS);
        const TW_SETUPMEMXFER sizes = Sizes(source);  // 827 RGB pixels a row
        EXPECT_EQ(sizes.MinBufSize, 2481u);
        EXPECT_EQ(sizes.Preferred, 26u * 2481u);
        EXPECT_GE(sizes.MaxBufSize, sizes.Preferred);
    }
    ScopedEnv env;
    env.Set("KORVANE_VS_ROW_ALIGN", "4");
    env.Set("KORVANE_VS_STRIP_ROWS", "7");
    {
        SourceDriver source;
        ASSERT_EQ(source.Open(), TWRC_SUCCESS);
        const TW_SETUPMEMXFER sizes = Sizes(source);
        // 2481 rounded up to a multiple of 4; the preferred buffer is then 7 such rows, 17388
        // bytes.
        EXPECT_EQ(sizes.MinBufSize, 2484u);
        EXPECT_EQ(sizes.Preferred, 7u * 2484u);
    }
    env.Set("KORVANE_VS_PREFERRED_BUFFER", "0xffffffff");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // The setting wins over the 7 rows still in force and is passed on unclamped, so a host can be
    // shown a size it cannot allocate.
    EXPECT_EQ(Sizes(source).Preferred, 0xffffffffu);
}

TEST(SourceTransfer, PaddedRowsAndVaryingStripHeights) {
    ScopedEnv env;
    env.Set("KORVANE_VS_ROW_ALIGN", "8");
    env.Set("KORVANE_VS_STRIP_ROWS", "5");
    env.Set("KORVANE_VS_VARY_STRIPS", "1");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    // 53 dpi gives a width that needs padding: 438 one-bit pixels fill 54.75 bytes, so 55, and the
    // next multiple of 8 is 56. Where packed and padded length were equal, the test could not tell
    // them apart.
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(53)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const TW_IMAGEINFO info = Info(source);
    ASSERT_EQ(info.ImageWidth, 438);  // 55 packed bytes, padded to 56
    const TW_SETUPMEMXFER sizes = Sizes(source);
    EXPECT_EQ(sizes.MinBufSize, 56u);
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, sizes.Preferred, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    ASSERT_GE(strips.size(), 5u);
    // Heights run 1, 2, 3, 4, 5 and begin again, so strip 7 has 7 % 5 + 1 = 3 rows. The last strip
    // is left out because it takes whatever rows remain.
    for (std::size_t i = 0; i + 1 < strips.size(); ++i) {
        EXPECT_EQ(strips[i].rows(), i % 5 + 1) << "strip " << i;
        EXPECT_EQ(strips[i].bytesPerRow(), 56u);
    }
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(info, TWPF_CHOCOLATE, 1)));
}

TEST(SourceTransfer, StripsStayWithinTheBufferGiven) {
    SourceDriver source;
    source.ToTransferReady();
    const TW_SETUPMEMXFER sizes = Sizes(source);
    TW_UINT16 last = 0;
    // Two and a half rows: strips of two rows, nothing written past the end.
    const std::vector<Strip> strips = TakeStrips(source, sizes.MinBufSize * 5 / 2, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    ASSERT_FALSE(strips.empty());
    // 2481 * 5 / 2 is 6202 bytes: two rows take 4962, and the 1240 left over are too few for a
    // third.
    EXPECT_EQ(strips[0].rows(), 2u);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(Info(source), TWPF_CHOCOLATE, 1)));
}

TEST(SourceTransfer, AGlobalHandleBufferIsFilledToo) {
    SourceDriver source;
    source.ToTransferReady();
    TW_UINT16 last = 0;
    // TWMF_HANDLE makes TheMem a global memory handle, which the source has to lock before it
    // writes; TWMF_APPOWNS leaves allocating and freeing to the application.
    const std::vector<Strip> strips =
        TakeStrips(source, Sizes(source).Preferred, last, TWMF_APPOWNS | TWMF_HANDLE);
    EXPECT_EQ(last, TWRC_XFERDONE);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(Info(source), TWPF_CHOCOLATE, 1)));
}

TEST(SourceTransfer, ABufferWithoutRoomForARowIsRefused) {
    SourceDriver source;
    source.ToTransferReady();
    std::vector<unsigned char> buffer(Sizes(source).MinBufSize - 1);
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    // Now the length is ample, 1 MiB, and only the missing pointer can be the reason for the
    // refusal.
    block.Memory.TheMem = nullptr;
    block.Memory.Length = 1 << 20;
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_FAILURE);
    EXPECT_EQ(source.ProbeState(), 6) << "no transfer began";
}

TEST(SourceTransfer, CancelAfterSomeStripsThenEndTheTransfer) {
    ScopedEnv env;
    env.Set("KORVANE_VS_CANCEL_AFTER_STRIPS", "2");
    SourceDriver source;
    source.ToTransferReady();
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, Sizes(source).Preferred, last);
    EXPECT_EQ(last, TWRC_CANCEL);
    EXPECT_EQ(strips.size(), 2u);
    std::vector<unsigned char> buffer(1 << 16);
    TW_IMAGEMEMXFER block = testhost::BlockOver(buffer);
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_CANCEL) << "stays cancelled";
    // A cancel does not end the transfer: the source waits in 7 for MSG_ENDXFER, which returns it
    // to 5 as this was its one page.
    EXPECT_EQ(source.ProbeState(), 7);
    TW_UINT16 count = 0xeeee;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(source.ProbeState(), 5);
}

TEST(SourceTransfer, CancelOnOnePageOnlyAndPagesDiffer) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "3");
    env.Set("KORVANE_VS_CANCEL_AFTER_STRIPS", "1");
    // Limits the cancel to page 2. Unlike KORVANE_VS_CANCEL_SHEET, which ends the batch, this
    // cancel ends one page, and the third still comes whole.
    env.Set("KORVANE_VS_CANCEL_PAGE", "2");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const TW_UINT16 expected[] = {TWRC_XFERDONE, TWRC_CANCEL, TWRC_XFERDONE};
    for (std::uint32_t page = 1; page <= 3; ++page) {
        TW_IMAGELAYOUT layout{};
        ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
        EXPECT_EQ(layout.PageNumber, page);
        const TW_IMAGEINFO info = Info(source);
        TW_UINT16 last = 0;
        const std::vector<Strip> strips = TakeStrips(source, Sizes(source).Preferred, last);
        EXPECT_EQ(last, expected[page - 1]) << "page " << page;
        // The cancelled page holds one strip, which is no whole chart to compare. The others are
        // compared with the chart of their own sheet, so a repeated or skipped page would fail.
        if (last == TWRC_XFERDONE) {
            EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(info, TWPF_CHOCOLATE, page))) << "page " << page;
        }
        TW_UINT16 count = 0;
        ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
        EXPECT_EQ(count, 3 - page);
        if (count > 0) {
            ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
        }
    }
}

TEST(SourceTransfer, AFailingSetupMemXfer) {
    ScopedEnv env;
    env.Set("KORVANE_VS_FAIL_SETUPMEMXFER", "1");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_SETUPMEMXFER sizes{};
    // The same call succeeds in state 4 without the setting, so TWCC_BUMMER here is the simulated
    // fault and not a sequence error.
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BUMMER);
}

TEST(SourceImageRecords, LayoutIsClippedToTheBedAndSetsTheImageSize) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_EQ(layout.Frame.Left.Whole, 0);
    // Whole is the integer part and Frac counts 65536ths, so 8.27 shows here as 8.
    EXPECT_EQ(layout.Frame.Right.Whole, 8);  // 8.27 in
    EXPECT_EQ(layout.Frame.Bottom.Whole, 11);
    EXPECT_EQ(layout.DocumentNumber, 1u);
    EXPECT_EQ(layout.PageNumber, 1u);

    TW_IMAGELAYOUT frame{};
    frame.Frame.Left.Whole = 1;
    frame.Frame.Top.Whole = 2;
    frame.Frame.Right.Whole = 3;
    frame.Frame.Right.Frac = 0x8000;
    frame.Frame.Bottom.Whole = 4;
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &frame), TWRC_SUCCESS);
    TW_IMAGELAYOUT back{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &back), TWRC_SUCCESS);
    // TW_FRAME is made of 16-bit fields without gaps, so memcmp is enough. A frame that fits the
    // bed comes back bit for bit.
    EXPECT_EQ(std::memcmp(&back.Frame, &frame.Frame, sizeof frame.Frame), 0);

    frame.Frame.Right.Whole = 20;
    frame.Frame.Right.Frac = 0;
    // Clipping is a success with a remark: the frame is kept, its right edge moved from 20 to the
    // bed's 8.27, and TWRC_CHECKSTATUS tells the host to read it back.
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &frame), TWRC_CHECKSTATUS);
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &back), TWRC_SUCCESS);
    EXPECT_EQ(back.Frame.Right.Whole, 8);
    // With left at 9 and right clipped to 8.27 no width remains, so there is nothing to adjust and
    // the call fails.
    frame.Frame.Left.Whole = 9;
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &frame), TWRC_FAILURE) << "nothing on the bed";
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);

    // In centimetres: a 2.54 cm square at 100 dpi is 100 pixels.
    ASSERT_EQ(Set(source, ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    TW_IMAGELAYOUT cm{};
    cm.Frame.Right.Whole = 2;
    // 0.54 * 65536 + 0.5 is 35389.94 and is cut to 35389, so the side is a hair under 2.54 cm;
    // rounding to pixels still gives 100.
    cm.Frame.Right.Frac = static_cast<TW_UINT16>(0.54 * 65536 + 0.5);
    cm.Frame.Bottom = cm.Frame.Right;
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &cm), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const TW_IMAGEINFO info = Info(source);
    EXPECT_EQ(info.ImageWidth, 100);
    EXPECT_EQ(info.ImageLength, 100);
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, Sizes(source).Preferred, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(info, TWPF_CHOCOLATE, 1)));
}

TEST(SourceImageRecords, LayoutResetAndDefaultAreTheWholeBed) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_IMAGELAYOUT whole{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &whole), TWRC_SUCCESS);
    TW_IMAGELAYOUT frame{};
    frame.Frame.Right.Whole = 1;
    frame.Frame.Bottom.Whole = 1;
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &frame), TWRC_SUCCESS);
    TW_IMAGELAYOUT answer{};
    // MSG_GETDEFAULT answers with the whole bed although a 1 by 1 inch frame is set.
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &answer), TWRC_SUCCESS);
    EXPECT_EQ(std::memcmp(&answer.Frame, &whole.Frame, sizeof whole.Frame), 0);
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(std::memcmp(&answer.Frame, &whole.Frame, sizeof whole.Frame), 0);
    // Reads the frame once more, since the answer to MSG_RESET alone would not show that the
    // stored frame changed too.
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(std::memcmp(&answer.Frame, &whole.Frame, sizeof whole.Frame), 0);
}

// widthAt50 and heightAt50 are the pixels of the full bed at 50 dpi, rounded to the nearest: for
// A3, 297 / 25.4 * 50 is 584.65 and gives 585, and 420 / 25.4 * 50 is 826.77 and gives 827.
struct BedCase {
    const char* bed;
    double widthInches;
    double heightInches;
    TW_INT32 widthAt50;
    TW_INT32 heightAt50;
};

class BedTest : public ::testing::TestWithParam<BedCase> {};

TEST_P(BedTest, TheBedSetsThePhysicalSizeTheClippingAndTheFullBedImage) {
    const BedCase& c = GetParam();
    ScopedEnv env;
    env.Set("KORVANE_VS_BED", c.bed);
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // A TW_FIX32 steps by 1/65536, about 0.000015, so the tolerance of 0.0001 allows for its
    // rounding.
    EXPECT_NEAR(testhost::FixValue(testhost::Negotiate(source, ICAP_PHYSICALWIDTH, MSG_GETCURRENT).OneItem()),
                c.widthInches, 1e-4);
    EXPECT_NEAR(testhost::FixValue(testhost::Negotiate(source, ICAP_PHYSICALHEIGHT, MSG_GETCURRENT).OneItem()),
                c.heightInches, 1e-4);
    TW_IMAGELAYOUT whole{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &whole), TWRC_SUCCESS);
    EXPECT_NEAR(whole.Frame.Right.Whole + whole.Frame.Right.Frac / 65536.0, c.widthInches, 1e-4);
    EXPECT_NEAR(whole.Frame.Bottom.Whole + whole.Frame.Bottom.Frac / 65536.0, c.heightInches, 1e-4);

    // A frame larger than any bed is clipped to this one.
    TW_IMAGELAYOUT frame{};
    frame.Frame.Right.Whole = 30;
    frame.Frame.Bottom.Whole = 30;
    EXPECT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &frame), TWRC_CHECKSTATUS);
    TW_IMAGELAYOUT clipped{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &clipped), TWRC_SUCCESS);
    EXPECT_EQ(std::memcmp(&clipped.Frame, &whole.Frame, sizeof whole.Frame), 0);

    // The clipped frame is still in force and equals the whole bed, so the image that follows is
    // the full one.
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    const TW_IMAGEINFO info = Info(source);
    EXPECT_EQ(info.ImageWidth, c.widthAt50);
    EXPECT_EQ(info.ImageLength, c.heightAt50);
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, Sizes(source).Preferred, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    EXPECT_TRUE(testhost::StripsMatchChart(strips, ChartOf(info, TWPF_CHOCOLATE, 1)));
}

INSTANTIATE_TEST_SUITE_P(SourceImageRecords, BedTest,
                         ::testing::Values(BedCase{"a3", 297 / 25.4, 420 / 25.4, 585, 827},
                                           BedCase{"Letter", 8.5, 11.0, 425, 550}),
                         [](const ::testing::TestParamInfo<BedCase>& param) { return std::string(param.param.bed); });

// The palette is the identity: entry i stands for gray level i, from 0 to 255. It can be read in
// state 4, before an image exists.
TEST(SourceImageRecords, GrayPalette) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_PALETTE8 palette{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette), TWRC_SUCCESS);
    EXPECT_EQ(palette.NumColors, 256);
    EXPECT_EQ(palette.PaletteType, TWPA_GRAY);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(palette.Colors[i].Index, i);
        ASSERT_EQ(palette.Colors[i].Channel1, i);
        ASSERT_EQ(palette.Colors[i].Channel3, i);
    }
}

}  // namespace
