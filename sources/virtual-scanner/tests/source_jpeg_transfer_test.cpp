// JPEG memory transfer from the virtual scanner, straight through its
// DS_Entry: ICAP_COMPRESSION, the image information, and the strips in the
// shapes its settings ask for, each within the buffer given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capability_access.h"
#include "feeder.h"
#include "image_steps.h"
#include "source_driver.h"

namespace {

using testhost::Info;
using testhost::Negotiate;
using testhost::ScopedEnv;
using testhost::Set;
using testhost::Sizes;
using testhost::SourceDriver;
using testhost::Strip;
using testhost::TakeStrips;

// The items an enumeration answer offers (TWTY_UINT16).
std::vector<TW_UINT16> Offered(const testhost::Answer& answer) {
    std::vector<TW_UINT16> items;
    // Byte offsets into a packed TW_ENUMERATION: ItemType at 0, NumItems at 2, CurrentIndex at 6,
    // DefaultIndex at 10, so the list starts at 14. With two-byte items, item 1 is read at 16.
    const TW_UINT32 count = answer.U32(2);
    for (TW_UINT32 i = 0; i < count; ++i) {
        items.push_back(answer.U16(14 + 2 * i));
    }
    return items;
}

// Looks for the byte pair anywhere and parses no segments. Coded pixel data cannot imitate a table
// marker, because JPEG stuffs a 0x00 after a 0xFF data byte. Writing the bound as i + 1 < size
// keeps an empty stream from wrapping around.
bool HasMarker(const std::vector<unsigned char>& data, unsigned char marker) {
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] == marker) {
            return true;
        }
    }
    return false;
}

// True when the bytes begin with SOI (FF D8) and end with EOI (FF D9). The size test comes first
// because the indexing after it would run outside a shorter vector.
bool Whole(const std::vector<unsigned char>& stream) {
    return stream.size() > 4 && stream[0] == 0xFF && stream[1] == 0xD8 && stream[stream.size() - 2] == 0xFF &&
           stream.back() == 0xD9;
}

// The frame's height and width from a stream's SOF0 header.
std::pair<TW_UINT32, TW_UINT32> FrameSize(const std::vector<unsigned char>& stream) {
    // Counted from the marker's 0xFF, the segment holds its length at 2 and 3, the sample
    // precision at 4, the height at 5 and 6 and the width at 7 and 8, high byte first. A height of
    // 585 is stored as 02 49: 2 << 8 | 0x49 = 512 + 73.
    for (std::size_t i = 0; i + 8 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            return {TW_UINT32{stream[i + 5]} << 8 | stream[i + 6], TW_UINT32{stream[i + 7]} << 8 | stream[i + 8]};
        }
    }
    // No frame header found. No real page is 0 by 0, so the callers' comparison with the image
    // information fails.
    return {0, 0};
}

// Open, 50 dpi, the pixel type, JPEG asked for, the first page ready.
void ReadyForJpeg(SourceDriver& source, TW_UINT16 pixelType) {
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_XRESOLUTION, TWTY_FIX32, testhost::FixBits(50)), TWRC_SUCCESS);
    ASSERT_EQ(Set(source, ICAP_YRESOLUTION, TWTY_FIX32, testhost::FixBits(50)), TWRC_SUCCESS);
    // Set after the pixel type, since the compressions on offer depend on it: under TWPT_BW this
    // request would be refused.
    ASSERT_EQ(Set(source, ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
}

TEST(SourceJpegTransfer, JpegIsOfferedForGrayAndColourAndTheImageSaysSo) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    const testhost::Answer offer = Negotiate(source, ICAP_COMPRESSION, MSG_GET);
    ASSERT_EQ(offer.conType, TWON_ENUMERATION);
    EXPECT_EQ(Offered(offer), (std::vector<TW_UINT16>{TWCP_NONE, TWCP_JPEG}));
    // JPEG is made current first, so that the change to black and white below has a choice to
    // drop.
    ASSERT_EQ(Set(source, ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG), TWRC_SUCCESS);
    EXPECT_EQ(Negotiate(source, ICAP_COMPRESSION, MSG_GETCURRENT).OneItem(), TWCP_JPEG);
    // Black and white goes uncompressed, and says so.
    ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(Offered(Negotiate(source, ICAP_COMPRESSION, MSG_GET)), (std::vector<TW_UINT16>{TWCP_NONE}));
    EXPECT_EQ(Negotiate(source, ICAP_COMPRESSION, MSG_GETCURRENT).OneItem(), TWCP_NONE);
    EXPECT_EQ(Set(source, ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    ASSERT_EQ(Set(source, ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    // The reset answers with the value it has just made current, so no separate MSG_GETCURRENT is
    // needed.
    EXPECT_EQ(Negotiate(source, ICAP_COMPRESSION, MSG_RESET).OneItem(), TWCP_NONE);
    ASSERT_EQ(Set(source, ICAP_COMPRESSION, TWTY_UINT16, TWCP_JPEG), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(Info(source).Compression, TWCP_JPEG);
}

// In this shape the page is a single JPEG stream, and strips are mere byte ranges of it. No strip
// need be decodable alone, so the pieces are joined in order of arrival and only the sum is
// judged.
TEST(SourceJpegTransfer, OneStreamCutWhereverTheBufferIsFull) {
    for (const TW_UINT16 pixelType : {TWPT_GRAY, TWPT_RGB}) {
        SCOPED_TRACE(pixelType);
        SourceDriver source;
        ReadyForJpeg(source, pixelType);
        const TW_IMAGEINFO info = Info(source);
        TW_UINT16 last = 0;
        // Far smaller than the stream, and no multiple of anything.
        const std::vector<Strip> strips = TakeStrips(source, 997, last);
        EXPECT_EQ(last, TWRC_XFERDONE);
        // Guards against a pass without any cutting: a page that fitted one buffer would prove
        // nothing about the joins.
        ASSERT_GT(strips.size(), 5u);
        std::vector<unsigned char> stream;
        for (const Strip& strip : strips) {
            EXPECT_EQ(strip.block.Compression, TWCP_JPEG);
            EXPECT_LE(strip.block.BytesWritten, 997u);
            EXPECT_EQ(strip.rows(), TWON_DONTCARE32) << "the rows a cut holds cannot be told";
            EXPECT_EQ(strip.block.Columns, TW_UINT32(info.ImageWidth));
            stream.insert(stream.end(), strip.data.begin(), strip.data.end());
        }
        // A cut falls only where the buffer is full, so with more strips to follow the first must
        // use all 997 bytes. The last may be shorter.
        EXPECT_EQ(strips.front().block.BytesWritten, 997u);
        EXPECT_TRUE(Whole(stream));
        // FrameSize gives the height first, hence ImageLength before ImageWidth.
        EXPECT_EQ(FrameSize(stream), std::make_pair(TW_UINT32(info.ImageLength), TW_UINT32(info.ImageWidth)));
    }
}

TEST(SourceJpegTransfer, AStreamPerStripAbbreviatedAfterTheFirst) {
    // Declared ahead of the source, so it is destroyed after it, and filled before ReadyForJpeg
    // opens the source.
    ScopedEnv env;
    env.Set("KORVANE_VS_JPEG_STRIPS", "1");
    env.Set("KORVANE_VS_JPEG_ABBREVIATED", "1");
    env.Set("KORVANE_VS_STRIP_ROWS", "100");
    SourceDriver source;
    ReadyForJpeg(source, TWPT_RGB);
    const TW_IMAGEINFO info = Info(source);
    const TW_SETUPMEMXFER sizes = Sizes(source);
    EXPECT_GE(sizes.MinBufSize, 4096u) << "room for a stream's headers";
    TW_UINT16 last = 0;
    const std::vector<Strip> strips = TakeStrips(source, sizes.Preferred, last);
    EXPECT_EQ(last, TWRC_XFERDONE);
    // Five strips of 100 rows and one of 85 make the 585 rows, which is 11.7 inches at 50 dpi.
    ASSERT_EQ(strips.size(), 6u);  // 585 rows
    TW_UINT32 row = 0;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        SCOPED_TRACE(i);
        const Strip& strip = strips[i];
        // Each strip starts where the rows before it ended: 0, 100, 200 and so on up to 500.
        EXPECT_EQ(strip.block.YOffset, row);
        EXPECT_EQ(strip.rows(), i + 1 < strips.size() ? 100u : 85u);
        EXPECT_TRUE(Whole(strip.data));
        // Every strip is a stream with a frame header of its own, giving the strip's height and
        // not the page's: 100 rows, then 85 in the last.
        EXPECT_EQ(FrameSize(strip.data), std::make_pair(strip.rows(), TW_UINT32(info.ImageWidth)));
        // Quantization (DQT) and Huffman (DHT) tables in the first alone.
        EXPECT_EQ(HasMarker(strip.data, 0xDB), i == 0);
        EXPECT_EQ(HasMarker(strip.data, 0xC4), i == 0);
        row += strip.rows();
    }
    EXPECT_EQ(row, TW_UINT32(info.ImageLength));
}

// A stream cut short still ends with TWRC_XFERDONE; a jam strikes
// mid-stream as it strikes mid-page. Both shapes of stream.
TEST(SourceJpegTransfer, ACutShortStreamAndAJam) {
    // One setting and how the transfer must end under it: the return code that stops TakeStrips,
    // and the condition code asked for afterwards.
    struct Case {
        const char* setting;
        TW_UINT16 last;
        TW_UINT16 condition;
    };
    const Case cases[] = {
        {"KORVANE_VS_JPEG_TRUNCATE_PAGE", TWRC_XFERDONE, TWCC_SUCCESS},
        {"KORVANE_VS_JAM_SHEET", TWRC_FAILURE, vscan::TWCC_PAPERJAM},
    };
    for (const Case& c : cases) {
        // Runs each setting with one stream for the page and with a stream per strip, four runs in
        // all, each with a fresh environment and source.
        for (const char* perStrip : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.setting) + (perStrip[0] == '1' ? ", a stream per strip" : ""));
            ScopedEnv env;
            env.Set("KORVANE_VS_JPEG_STRIPS", perStrip);
            env.Set(c.setting, "1");
            SourceDriver source;
            ReadyForJpeg(source, TWPT_GRAY);
            TW_UINT16 last = 0;
            const std::vector<Strip> strips = TakeStrips(source, 4096, last);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(source.Condition(), c.condition);
            // Fatal, because back() on an empty vector below would be undefined.
            ASSERT_FALSE(strips.empty()) << "the page's first half came";
            // Only the cut-short page is judged by its ending. After a jam the strips already
            // delivered may be whole streams when each strip has its own.
            if (c.last == TWRC_XFERDONE) {
                EXPECT_FALSE(Whole(strips.back().data)) << "the last strip ends without EOI";
            }
        }
    }
}

}  // namespace
