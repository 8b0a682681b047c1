// Strips placed by their own description (rows, row stride, offsets), rows
// handed on in order, and strips that do not fit the image refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "strip_placer.h"

namespace scan {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the output writer: it keeps a copy of each row for comparing contents and the
// pointer it came with for checking whether the placer copied. WriteRow is not told a length, so
// rowBytes must match the layout's RowBytes().
class RecordingSink : public RowSink {
public:
    // The default of -1 never equals a row count, so the sink accepts every row.
    explicit RecordingSink(std::size_t rowBytes, int failAtRow = -1) : rowBytes_(rowBytes), failAtRow_(failAtRow) {}
    bool WriteRow(const std::uint8_t* row) override {
        // Compares with the number of rows already kept: failAtRow 2 accepts rows 0 and 1 and
        // refuses the third call, recording nothing for it.
        if (static_cast<int>(rows.size()) == failAtRow_) {
            return false;
        }
        rows.emplace_back(row, row + rowBytes_);
        // Kept only to compare addresses. The buffer behind it belongs to the caller and may be
        // gone or reused later, so read the copy in rows instead.
        given.push_back(row);
        return true;
    }
    std::vector<Bytes> rows;
    std::vector<const std::uint8_t*> given;  // where each row was handed over

private:
    std::size_t rowBytes_;
    int failAtRow_;
};

RowLayout Gray(std::uint32_t width, std::uint32_t height) {
    RowLayout f;
    f.width = width;
    f.height = height;
    f.pixelType = TWPT_GRAY;
    f.bitsPerPixel = 8;
    return f;
}

RowLayout Rgb(std::uint32_t width, std::uint32_t height) {
    RowLayout f = Gray(width, height);
    f.pixelType = TWPT_RGB;
    f.bitsPerPixel = 24;
    return f;
}

// The flavor says which bit value is black. Chocolate already matches the writers' zero-is-black
// sense, while vanilla bits have to be inverted on the way out.
RowLayout Bw(std::uint32_t width, std::uint32_t height, std::uint16_t flavor) {
    RowLayout f = Gray(width, height);
    f.pixelType = TWPT_BW;
    f.bitsPerPixel = 1;
    f.sourceFlavor = flavor;
    return f;
}

// The byte the reference image holds at (x, y), sample s.
std::uint8_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t s = 0) {
    // The cast keeps the sum modulo 256: x 6, y 12, s 2 gives 42 + 372 + 202 + 3 = 619, stored as
    // 107. The different factors make a pixel that lands one column, row or sample off show up as
    // a wrong byte.
    return static_cast<std::uint8_t>(x * 7 + y * 31 + s * 101 + 3);
}

// A source's strip of a 8- or 24-bit reference image: `rows` rows from
// `y`, `columns` pixels from `x`, each row `stride` bytes with the padding
// filled with junk, as a source may leave it.
struct Strip {
    TW_IMAGEMEMXFER block{};
    // block.Memory.TheMem points into this buffer. Moving a Strip keeps that pointer good, because
    // the vector hands over its storage, but a copied Strip would still point at the original's
    // bytes.
    Bytes memory;
};

Strip MakeStrip(const RowLayout& f, std::uint32_t x, std::uint32_t y, std::uint32_t columns, std::uint32_t rows,
                std::uint32_t stride) {
    Strip strip;
    // A 1-bit layout gives 0 samples here, so the loops write nothing and the buffer stays all
    // junk. A test using such a layout has to fill in the pixel bytes itself.
    const std::uint32_t samples = f.bitsPerPixel / 8;
    // The 16 bytes past the last row make Memory.Length larger than BytesWritten, as with a buffer
    // that a strip does not fill. Reading padding or tail bytes as pixels would bring 0xEE into
    // the output.
    strip.memory.assign(std::size_t{stride} * rows + 16, 0xEE);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            for (std::uint32_t s = 0; s < samples; ++s) {
                strip.memory[r * stride + c * samples + s] = Sample(x + c, y + r, s);
            }
        }
    }
    TW_IMAGEMEMXFER& b = strip.block;
    b.Compression = TWCP_NONE;
    b.BytesPerRow = stride;
    b.Columns = columns;
    b.Rows = rows;
    b.XOffset = x;
    b.YOffset = y;
    b.BytesWritten = stride * rows;
    b.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    b.Memory.Length = static_cast<TW_UINT32>(strip.memory.size());
    b.Memory.TheMem = strip.memory.data();
    return strip;
}

// Builds the expected row straight from Sample, without padding and without going through the
// placer. It suits whole-byte pixels only, since a 1-bit layout would give an empty row.
Bytes ReferenceRow(const RowLayout& f, std::uint32_t y) {
    Bytes row;
    for (std::uint32_t x = 0; x < f.width; ++x) {
        for (std::uint32_t s = 0; s < f.bitsPerPixel / 8u; ++s) {
            row.push_back(Sample(x, y, s));
        }
    }
    return row;
}

void ExpectReference(const RowLayout& f, const RecordingSink& sink) {
    // A fatal assertion leaves only this helper, not the calling test. It must come first, because
    // the loop indexes sink.rows up to the layout's height. With an unknown height that field is
    // no use, so those tests compare the rows themselves.
    ASSERT_EQ(sink.rows.size(), f.height);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        EXPECT_EQ(sink.rows[y], ReferenceRow(f, y)) << "row " << y;
    }
}

TEST(StripPlacement, OddStripHeightsWithPaddedRowsStreamInOrder) {
    // 7 pixels of RGB are 21 bytes; the source pads rows to 28 and sends
    // strips of 3, 5, 1 and 4 rows.
    const RowLayout f = Rgb(7, 13);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    std::uint32_t y = 0;
    for (std::uint32_t rows : {3u, 5u, 1u, 4u}) {
        // The strips start at rows 0, 3, 8 and 9 and end at 13, the image's height. Each strip
        // begins exactly where the last one ended, which is why nothing has to be assembled.
        Strip strip = MakeStrip(f, 0, y, f.width, rows, 28);
        ASSERT_EQ(placer.Place(strip.block), StripPlacer::Result::kPlaced) << placer.error();
        y += rows;
        // Streamed: every row is out as soon as its strip is.
        EXPECT_EQ(sink.rows.size(), y);
    }
    EXPECT_TRUE(placer.complete());
    EXPECT_FALSE(placer.assembling());
    ExpectReference(f, sink);
}

TEST(StripPlacement, AnImageOfUnknownLengthEndsWhereItsStripsEnd) {
    RowLayout f = Rgb(7, 0);
    f.heightKnown = false;
    {
        // The source changes its mind about the bytes per row from strip to strip.
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        std::uint32_t y = 0;
        // Seven RGB pixels need 21 bytes, so the rows carry 0, 7 and 3 bytes of padding. The
        // placer has to take the stride from each block, not remember the first one.
        for (const std::uint32_t stride : {21u, 28u, 24u}) {
            Strip strip = MakeStrip(f, 0, y, f.width, 2, stride);
            ASSERT_EQ(placer.Place(strip.block), StripPlacer::Result::kPlaced) << placer.error();
            y += 2;
            // With no known height, complete() can only speak for the rows seen so far, so it is
            // already true after the first strip and does not mean that the source has finished.
            EXPECT_TRUE(placer.complete()) << "every row begun has arrived";
        }
        ASSERT_EQ(sink.rows.size(), 6u);
        for (std::uint32_t r = 0; r < 6; ++r) {
            EXPECT_EQ(sink.rows[r], ReferenceRow(f, r)) << "row " << r;
        }
    }
    {
        // Out of order, the page grows with the strips and waits for the gap.
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        Strip first = MakeStrip(f, 0, 0, f.width, 2, 21);
        // Covers rows 4 to 6 while only rows 0 and 1 have arrived, so rows 2 and 3 are the gap.
        // FirstGap names pixels inclusively, hence 0 to 6 for a width of 7.
        Strip later = MakeStrip(f, 0, 4, f.width, 3, 22);
        Strip gap = MakeStrip(f, 0, 2, f.width, 2, 23);
        ASSERT_EQ(placer.Place(first.block), StripPlacer::Result::kPlaced);
        ASSERT_EQ(placer.Place(later.block), StripPlacer::Result::kPlaced);
        EXPECT_FALSE(placer.complete());
        EXPECT_EQ(placer.FirstGap(), "row 2, pixels 0 to 6");
        ASSERT_EQ(placer.Place(gap.block), StripPlacer::Result::kPlaced);
        EXPECT_TRUE(placer.complete());
        ASSERT_EQ(sink.rows.size(), 7u);
        for (std::uint32_t r = 0; r < 7; ++r) {
            EXPECT_EQ(sink.rows[r], ReferenceRow(f, r)) << "row " << r;
        }
    }
    {
        // No image is longer than any image can be.
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        Strip far = MakeStrip(f, 0, 0, f.width, 1, 21);
        // Rows count from zero, so this offset is the first one past the limit. Only the offset is
        // changed; the buffer still holds one ordinary row. The message shows a question mark
        // where a known height would stand.
        far.block.YOffset = kMaxImageSide;
        EXPECT_EQ(placer.Place(far.block), StripPlacer::Result::kBadStrip);
        EXPECT_NE(placer.error().find("outside the 7 x ? image"), std::string::npos) << placer.error();
    }
}

// The first strip streams rows 0 and 1 at once. The strip for rows 6 to 8 leaves a gap and starts
// assembly, and the one for rows 2 to 5 closes it, releasing all seven remaining rows in order.
// The three strides differ, so padding is also dropped while assembling.
TEST(StripPlacement, OutOfOrderStripsAreAssembledAndRowsLeaveWhenComplete) {
    const RowLayout f = Gray(5, 9);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    Strip first = MakeStrip(f, 0, 0, 5, 2, 8);
    Strip third = MakeStrip(f, 0, 6, 5, 3, 5);
    Strip second = MakeStrip(f, 0, 2, 5, 4, 6);
    ASSERT_EQ(placer.Place(first.block), StripPlacer::Result::kPlaced);
    ASSERT_EQ(placer.Place(third.block), StripPlacer::Result::kPlaced);
    EXPECT_TRUE(placer.assembling());
    EXPECT_EQ(sink.rows.size(), 2u) << "rows 6 to 8 must wait for rows 2 to 5";
    ASSERT_EQ(placer.Place(second.block), StripPlacer::Result::kPlaced);
    EXPECT_TRUE(placer.complete());
    ExpectReference(f, sink);
}

TEST(StripPlacement, TilesAreAssembled) {
    // Four tiles of a 10 x 6 RGB image, the right column first.
    const RowLayout f = Rgb(10, 6);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    // The right tiles are 6 pixels, or 18 bytes, wide and the left ones 4 pixels, or 12 bytes.
    // Strides of 20 and 13 add padding to one tile on each side. No row is whole until both its
    // tiles are in.
    Strip tiles[] = {MakeStrip(f, 4, 0, 6, 3, 20), MakeStrip(f, 0, 0, 4, 3, 12), MakeStrip(f, 4, 3, 6, 3, 18),
                     MakeStrip(f, 0, 3, 4, 3, 13)};
    for (Strip& tile : tiles) {
        ASSERT_EQ(placer.Place(tile.block), StripPlacer::Result::kPlaced) << placer.error();
    }
    EXPECT_TRUE(placer.complete());
    ExpectReference(f, sink);
}

TEST(StripPlacement, OneBitRowsKeepTheirPixelsAndLoseTheirSpareBits) {
    // 11 pixels: two bytes, of which the last 5 bits are spare; the source
    // leaves them set.
    const Bytes sourceRow = {0xA5, 0x5F};
    struct Case {
        std::uint16_t flavor;
        Bytes expected;  // in the writers' sense: zero is black
    };
    // Chocolate keeps the pixels and clears the spare bits: 0x5F masked with 0xE0 is 0x40. Vanilla
    // inverts first: 0xA5 becomes 0x5A, and 0x5F becomes 0xA0, whose low five bits are already
    // zero.
    const Case cases[] = {{TWPF_CHOCOLATE, {0xA5, 0x40}}, {TWPF_VANILLA, {0x5A, 0xA0}}};
    for (const Case& c : cases) {
        const RowLayout f = Bw(11, 1, c.flavor);
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        // A fresh copy for each case, so that both flavors start from the same bytes.
        Bytes memory = sourceRow;
        memory.push_back(0xFF);  // padding of a 3-byte stride
        TW_IMAGEMEMXFER block{};
        block.Compression = TWCP_NONE;
        block.BytesPerRow = 3;
        block.Columns = 11;
        block.Rows = 1;
        block.BytesWritten = 3;
        block.Memory.Length = 3;
        block.Memory.TheMem = memory.data();
        ASSERT_EQ(placer.Place(block), StripPlacer::Result::kPlaced);
        ASSERT_EQ(sink.rows.size(), 1u);
        EXPECT_EQ(sink.rows[0], c.expected) << "flavor " << c.flavor;
    }
}

TEST(StripPlacement, OneBitTilesAtUnalignedColumns) {
    // A 1-bit 12 x 1 row from two tiles, split at column 5.
    const RowLayout f = Bw(12, 1, TWPF_CHOCOLATE);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    // Pixels 0-4: 1 0 1 1 0; pixels 5-11: 0 1 1 1 0 0 1.
    Bytes left = {0xB0};
    Bytes right = {0x72};
    // Takes the bytes by reference because the block keeps a pointer to them; a by-value parameter
    // would leave it dangling on return.
    auto tile = [](Bytes& memory, std::uint32_t x, std::uint32_t columns) {
        TW_IMAGEMEMXFER block{};
        block.Compression = TWCP_NONE;
        block.BytesPerRow = 1;
        block.Columns = columns;
        block.Rows = 1;
        block.XOffset = x;
        block.BytesWritten = 1;
        block.Memory.Length = 1;
        block.Memory.TheMem = memory.data();
        return block;
    };
    // Each tile's pixels start at the top bit of its own first byte, whatever its XOffset. The
    // right tile therefore has to shift by five: its first three pixels fill the low bits of
    // output byte 0 and the other four the top half of byte 1. Sending it first also makes the row
    // wait for the left tile.
    ASSERT_EQ(placer.Place(tile(right, 5, 7)), StripPlacer::Result::kPlaced);
    ASSERT_EQ(placer.Place(tile(left, 0, 5)), StripPlacer::Result::kPlaced);
    ASSERT_EQ(sink.rows.size(), 1u);
    // 1011 0011 1001 (0000)
    EXPECT_EQ(sink.rows[0], (Bytes{0xB3, 0x90}));
}

TEST(StripPlacement, AnEmptyFinalBlockIsAccepted) {
    const RowLayout f = Gray(4, 2);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    Strip all = MakeStrip(f, 0, 0, 4, 2, 4);
    ASSERT_EQ(placer.Place(all.block), StripPlacer::Result::kPlaced);
    // No rows, no bytes and no memory. The same null memory or zero columns on a block that claims
    // rows is refused in the next test, so an empty block needs its own path through Place.
    TW_IMAGEMEMXFER empty{};
    empty.Compression = TWCP_NONE;
    EXPECT_EQ(placer.Place(empty), StripPlacer::Result::kPlaced);
    EXPECT_TRUE(placer.complete());
    EXPECT_EQ(sink.rows.size(), 2u);
}

TEST(StripPlacement, StripsThatDoNotFitAreRefused) {
    const RowLayout f = Gray(8, 10);
    struct Case {
        const char* what;
        void (*spoil)(TW_IMAGEMEMXFER&);
        const char* messagePart;
    };
    const Case cases[] = {
        {"compressed", [](TW_IMAGEMEMXFER& b) { b.Compression = TWCP_PACKBITS; }, "compressed"},
        {"below the image", [](TW_IMAGEMEMXFER& b) { b.YOffset = 8; }, "outside"},
        {"wider than the image", [](TW_IMAGEMEMXFER& b) { b.XOffset = 1; }, "outside"},
        {"offset that wraps", [](TW_IMAGEMEMXFER& b) { b.YOffset = 0xFFFFFFFFu; }, "outside"},
        {"no columns", [](TW_IMAGEMEMXFER& b) { b.Columns = 0; }, "outside"},
        {"rows shorter than their pixels", [](TW_IMAGEMEMXFER& b) { b.BytesPerRow = 7; }, "need"},
        {"more bytes than the buffer", [](TW_IMAGEMEMXFER& b) { b.BytesWritten = b.Memory.Length + 1; }, "buffer"},
        {"no memory", [](TW_IMAGEMEMXFER& b) { b.Memory.TheMem = nullptr; }, "buffer"},
    };
    for (const Case& c : cases) {
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        Strip strip = MakeStrip(f, 0, 0, 8, 3, 8);
        c.spoil(strip.block);
        EXPECT_EQ(placer.Place(strip.block), StripPlacer::Result::kBadStrip) << c.what;
        EXPECT_NE(placer.error().find(c.messagePart), std::string::npos) << c.what << ": " << placer.error();
        EXPECT_TRUE(sink.rows.empty()) << c.what;
    }
}

// A driver quirk: more rows than the bytes written hold. The rows written
// are placed, and the next strip carries on from its own offset.
TEST(StripPlacement, OnlyTheRowsTheBytesWrittenCoverArePlaced) {
    const RowLayout f = Gray(8, 10);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    Strip first = MakeStrip(f, 0, 0, 8, 4, 12);
    first.block.BytesWritten = 12 + 8;  // two rows, the second unpadded
    ASSERT_EQ(placer.Place(first.block), StripPlacer::Result::kPlaced) << placer.error();
    EXPECT_EQ(sink.rows.size(), 2u);
    Strip none = MakeStrip(f, 0, 2, 8, 4, 12);
    none.block.BytesWritten = 7;  // not one whole row
    ASSERT_EQ(placer.Place(none.block), StripPlacer::Result::kPlaced) << placer.error();
    Strip rest = MakeStrip(f, 0, 2, 8, 8, 12);
    ASSERT_EQ(placer.Place(rest.block), StripPlacer::Result::kPlaced) << placer.error();
    EXPECT_TRUE(placer.complete());
    ExpectReference(f, sink);
}

TEST(StripPlacement, RowsSentAgainAreRefused) {
    const RowLayout f = Gray(4, 6);
    // Once streamed, and once while assembling.
    for (bool assembleFirst : {false, true}) {
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        Strip top = MakeStrip(f, 0, 0, 4, 3, 4);
        ASSERT_EQ(placer.Place(top.block), StripPlacer::Result::kPlaced);
        if (assembleFirst) {
            // Row 5 arrives while rows 3 and 4 are missing, which makes the placer assemble. Rows
            // 0 to 2 have already been streamed by then.
            Strip bottom = MakeStrip(f, 0, 5, 4, 1, 4);
            ASSERT_EQ(placer.Place(bottom.block), StripPlacer::Result::kPlaced);
        }
        // Covers rows 2 and 3. Row 3 is new, but the repeated row 2 is enough to have the strip
        // refused.
        Strip again = MakeStrip(f, 0, 2, 4, 2, 4);
        EXPECT_EQ(placer.Place(again.block), StripPlacer::Result::kBadStrip);
        EXPECT_NE(placer.error().find("again"), std::string::npos) << placer.error();
    }
}

TEST(StripPlacement, OverlappingTilesAreRefusedWhereverTheyMeet) {
    // Tiles as (x, y, columns, rows) on a 6 x 3 gray image. The second
    // case once passed: two tiles on the same half of a row add up to its
    // width, and the row went out with pixels never sent.
    struct Tile {
        std::uint32_t x, y, columns, rows;
    };
    struct Case {
        const char* what;
        std::vector<Tile> tiles;  // the last one is refused
        const char* message;
    };
    // The message names the first row that overlaps and only the shared pixels in it. In the third
    // case the last tile covers columns 1 and 2, of which only column 1 is taken. In the fourth
    // the strip's row 1 is free, so the clash is found in its second row.
    const Case cases[] = {
        {"across the middle", {{0, 0, 4, 1}, {2, 0, 4, 1}}, "pixels 2 to 3 of row 0 twice"},
        {"the same half twice", {{0, 0, 3, 1}, {0, 0, 3, 1}}, "pixels 0 to 2 of row 0 twice"},
        {"inside a gap's neighbour", {{0, 1, 2, 2}, {4, 1, 2, 2}, {1, 2, 2, 1}}, "pixels 1 to 1 of row 2 twice"},
        {"a strip over a tile below", {{3, 2, 3, 1}, {0, 1, 6, 2}}, "pixels 3 to 5 of row 2 twice"},
    };
    const RowLayout f = Gray(6, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink(f.RowBytes());
        StripPlacer placer(f, sink);
        std::vector<Strip> strips;
        for (const Tile& t : c.tiles) {
            // Gray pixels take one byte each, so the column count is also the tightest stride. The
            // vector may grow here; its strips are moved, which keeps their memory pointers good.
            strips.push_back(MakeStrip(f, t.x, t.y, t.columns, t.rows, t.columns));
        }
        // Places all but the last tile. Writing the test as i + 1 < size avoids subtracting from
        // an unsigned size.
        for (std::size_t i = 0; i + 1 < strips.size(); ++i) {
            ASSERT_EQ(placer.Place(strips[i].block), StripPlacer::Result::kPlaced) << placer.error();
        }
        EXPECT_EQ(placer.Place(strips.back().block), StripPlacer::Result::kBadStrip);
        EXPECT_NE(placer.error().find(c.message), std::string::npos) << placer.error();
        EXPECT_TRUE(sink.rows.empty());
        EXPECT_FALSE(placer.complete());
    }
}

TEST(StripPlacement, AHoleKeepsItsRowsBackAndIsNamed) {
    // Columns 0-1 and 4-5 of rows 0-1 arrive; 2-3 never do.
    const RowLayout f = Gray(6, 2);
    RecordingSink sink(f.RowBytes());
    StripPlacer placer(f, sink);
    Strip left = MakeStrip(f, 0, 0, 2, 2, 2);
    Strip right = MakeStrip(f, 4, 0, 2, 2, 2);
    ASSERT_EQ(placer.Place(right.block), StripPlacer::Result::kPlaced);
    ASSERT_EQ(placer.Place(left.block), StripPlacer::Result::kPlaced);
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_FALSE(placer.complete());
    // Both rows have the same hole; the topmost one is reported.
    EXPECT_EQ(placer.FirstGap(), "row 0, pixels 2 to 3");
    // The missing tile completes both rows, exactly.
    Strip middle = MakeStrip(f, 2, 0, 2, 2, 2);
    ASSERT_EQ(placer.Place(middle.block), StripPlacer::Result::kPlaced) << placer.error();
    EXPECT_TRUE(placer.complete());
    EXPECT_EQ(placer.FirstGap(), "");
    ExpectReference(f, sink);
}

TEST(StripPlacement, ASinkThatFailsStopsThePlacement) {
    const RowLayout f = Gray(4, 6);
    // The sink takes rows 0 and 1 and refuses row 2, so rowsWritten() counts only accepted rows.
    // The strip itself is valid, which is why the result is kSinkFailed and not kBadStrip.
    RecordingSink sink(f.RowBytes(), 2);
    StripPlacer placer(f, sink);
    Strip strip = MakeStrip(f, 0, 0, 4, 6, 4);
    EXPECT_EQ(placer.Place(strip.block), StripPlacer::Result::kSinkFailed);
    EXPECT_EQ(placer.rowsWritten(), 2u);
    EXPECT_FALSE(placer.complete());
}

// Rows in order that need no change go to the sink from the source's own
// buffer; a row that must change is changed in a copy, never in the
// source's buffer.
TEST(StripPlacement, RowsThatNeedNoChangeAreHandedOnWithoutACopy) {
    struct Case {
        RowLayout format;
        std::uint8_t lastByte;  // of the source's 1-bit row
        bool fromSource;
    };
    // Padding alone forces no copy: the gray row uses 5 bytes of an 8-byte stride. For 11 pixels
    // the low five bits of the second byte are spare; 0x40 has them clear and 0x5F has them set.
    // Vanilla needs a copy even with clear spare bits, because its pixels are inverted.
    const Case cases[] = {
        {Gray(5, 1), 0, true},
        {Bw(11, 1, TWPF_CHOCOLATE), 0x40, true},
        {Bw(11, 1, TWPF_CHOCOLATE), 0x5F, false},  // spare bits set
        {Bw(11, 1, TWPF_VANILLA), 0x40, false},
    };
    for (const Case& c : cases) {
        RecordingSink sink(c.format.RowBytes());
        StripPlacer placer(c.format, sink);
        Strip strip = MakeStrip(c.format, 0, 0, c.format.width, 1, 8);
        // MakeStrip left these rows as junk, so the two bytes that hold the 11 pixels are set
        // here.
        if (c.format.bitsPerPixel == 1) {
            strip.memory[0] = 0xA5;
            strip.memory[1] = c.lastByte;
        }
        // Taken after the pixel bytes are set and before Place, so the later comparison covers the
        // whole buffer, padding and tail included.
        const Bytes before = strip.memory;
        ASSERT_EQ(placer.Place(strip.block), StripPlacer::Result::kPlaced) << placer.error();
        ASSERT_EQ(sink.given.size(), 1u);
        // The strip starts at row 0, column 0, so an uncopied row has exactly the buffer's own
        // address.
        EXPECT_EQ(sink.given[0] == strip.memory.data(), c.fromSource) << "last byte " << int{c.lastByte};
        EXPECT_EQ(strip.memory, before) << "the source's buffer was changed";
    }
}

}  // namespace
}  // namespace scan
