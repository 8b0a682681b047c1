// A source's JPEG streams read from their markers: what makes one whole,
// and each way a hostile or careless source's stream is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_stream.h"

namespace scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one marker segment: 0xFF, the marker, a big-endian 16-bit length, then the body. The
// length counts its own two bytes but not the marker's, so a 65-byte body gives 67, stored as 0x00
// 0x43, in 69 bytes overall. A body over 65533 bytes would not fit the field.
Bytes Segment(std::uint8_t marker, const Bytes& body) {
    const std::size_t length = body.size() + 2;
    Bytes s(2 + length);
    s[0] = 0xFF;
    s[1] = marker;
    s[2] = static_cast<std::uint8_t>(length >> 8);
    s[3] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), s.begin() + 4);
    return s;
}

// Height goes before width, as the frame header has it, each high byte first: 30 by 40 becomes 0,
// 30, 0, 40. The last four bytes declare one component, with id 1, 1x1 sampling and quantization
// table 0.
Bytes Frame(std::uint8_t marker, std::uint8_t precision, std::uint16_t height, std::uint16_t width) {
    return Segment(marker, {precision, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                            static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
}

// SOI, the parts given, then a scan whose data holds a stuffed 0xFF and a
// restart marker, and EOI.
Bytes Stream(std::vector<Bytes> parts, Bytes tail = {0xFF, 0xD9}) {
    Bytes s = {0xFF, 0xD8};
    for (const Bytes& part : parts) {
        s.insert(s.end(), part.begin(), part.end());
    }
    // The scan header names the single component that Frame declares, id 1, and covers
    // coefficients 0 to 63.
    const Bytes scan = Segment(0xDA, {1, 1, 0, 0, 63, 0});
    s.insert(s.end(), scan.begin(), scan.end());
    // Neither 0xFF here ends the scan, so a reader has to pass over both pairs to reach the tail.
    for (std::uint8_t b : {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56}) {
        s.push_back(b);
    }
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
}

// The table bodies are filler; the tests look for the segments and compare their bytes, and do not
// decode an image with them.
const Bytes kTables = Segment(0xDB, Bytes(65, 1));
const Bytes kHuffman = Segment(0xC4, Bytes(20, 2));

TEST(JpegStream, AWholeStreamTellsItsFrameAndTables) {
    const Bytes whole = Stream({kTables, Frame(0xC0, 8, 30, 40), kHuffman});
    JpegStreamFacts facts;
    std::string why;
    ASSERT_TRUE(InspectJpegStream(whole.data(), whole.size(), &facts, &why)) << why;
    EXPECT_EQ(facts.width, 40u);
    EXPECT_EQ(facts.height, 30u);
    EXPECT_EQ(facts.components, 1);
    EXPECT_TRUE(facts.quantizationTables && facts.huffmanTables);

    // Abbreviated, and made whole again with the first stream's tables.
    const Bytes abbreviated = Stream({Frame(0xC2, 8, 30, 40)});
    ASSERT_TRUE(InspectJpegStream(abbreviated.data(), abbreviated.size(), &facts, &why)) << why;
    // facts still holds true for both flags from the first stream, so this passes only if the
    // inspection clears them.
    EXPECT_FALSE(facts.quantizationTables || facts.huffmanTables);
    const Bytes tables = JpegTables(whole.data(), whole.size());
    // The tables are expected as complete segments, markers and lengths included, in stream order,
    // with the frame that stood between them left out.
    Bytes expected = kTables;
    expected.insert(expected.end(), kHuffman.begin(), kHuffman.end());
    EXPECT_EQ(tables, expected);
    const Bytes mended = WithJpegTables(abbreviated.data(), abbreviated.size(), tables);
    ASSERT_TRUE(InspectJpegStream(mended.data(), mended.size(), &facts, &why)) << why;
    EXPECT_TRUE(facts.quantizationTables && facts.huffmanTables);
}

TEST(JpegStream, WhatIsNoWholeStreamOfAnImageIsRefusedWithAReason) {
    const Bytes frame = Frame(0xC0, 8, 30, 40);
    const Bytes whole = Stream({kTables, frame, kHuffman});
    struct Case {
        const char* name;
        Bytes stream;
        const char* reasonPart;
    };
    // Each refusal is matched by a fragment of its reason. Cutting three bytes drops the end
    // marker and the last scan byte. Length 0x1000 claims 4096 bytes where four remain, and length
    // 1 cannot cover even its own field. The size reads width first, so height 0 gives 40 x 0.
    const Case cases[] = {
        {"nothing", {}, "does not begin with a JPEG start-of-image marker"},
        {"no SOI", Bytes(whole.begin() + 2, whole.end()), "does not begin"},
        {"cut short", Bytes(whole.begin(), whole.end() - 3), "ends before its end-of-image marker"},
        {"bytes after EOI", Stream({frame}, {0xFF, 0xD9, 0, 0}), "goes on for 2 bytes after"},
        {"a segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x10, 0x00, 1, 2}, "runs past the end"},
        {"a segment length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01, 0xFF, 0xD9}, "runs past the end"},
        {"no frame", Stream({kTables}), "its scan comes before a frame header"},
        {"a height given later (DNL)", Stream({Frame(0xC0, 8, 0, 40)}), "gives no size (40 x 0)"},
        {"12-bit samples", Stream({Frame(0xC1, 12, 30, 40)}), "not 8-bit"},
        {"arithmetic coding", Stream({Frame(0xC9, 8, 30, 40)}), "frame marker 0xC9"},
        {"lossless", Stream({Frame(0xC3, 8, 30, 40)}), "frame marker 0xC3"},
        {"two frames", Stream({frame, frame}), "more than one frame"},
        {"a short frame header", Stream({Segment(0xC0, {8, 0, 30})}), "too short"},
        {"garbage between segments", Stream({frame, Bytes{0x00}}), "no marker at offset"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason left by an earlier one cannot satisfy the check.
        JpegStreamFacts facts;
        std::string why;
        EXPECT_FALSE(InspectJpegStream(c.stream.data(), c.stream.size(), &facts, &why)) << c.name;
        EXPECT_NE(why.find(c.reasonPart), std::string::npos) << c.name << ": " << why;
    }
}

}  // namespace
}  // namespace scan
