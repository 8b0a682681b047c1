/*
 * Drives the encoder from MakeJpegEncoder through Begin, one WriteRow for each line and Finish,
 * with a sink in memory that can be told to refuse. Frame and Row build repeatable input, so two
 * runs can be compared byte for byte. The tests cover rows from a second thread, a sink that stops
 * taking bytes, and frames refused before anything is written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "jpeg_encoder.h"

namespace {

// Takes `room` puts, then refuses every one.
class Sink : public codecs::ByteSink {
public:
    explicit Sink(std::size_t room = SIZE_MAX) : room_(room) {}
    bool Put(const std::uint8_t* data, std::size_t size) override {
        // Refused puts count too: with room 1, the first put is kept, the second is refused and
        // puts stands at 2.
        ++puts;
        if (puts > room_) {
            return false;
        }
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t puts = 0;

private:
    const std::size_t room_;
};

codecs::JpegFrame Frame(std::uint32_t width, std::uint32_t height, int components) {
    codecs::JpegFrame frame;
    frame.width = width;
    frame.height = height;
    frame.components = components;
    frame.quality = 80;
    frame.xDpi = 100;
    frame.yDpi = 100;
    return frame;
}

// A picture with edges in it, so the stream is not trivially small.
std::vector<std::uint8_t> Row(const codecs::JpegFrame& frame, std::uint32_t y) {
    std::vector<std::uint8_t> row(frame.width * static_cast<std::uint32_t>(frame.components));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Cells are 7 bytes wide and 5 rows high, alternating like a chessboard: in row 0, bytes 0
        // to 6 are dark and 7 to 13 light; row 5 begins light.
        const bool light = (((i / 7) ^ (y / 5)) & 1) != 0;
        // Dark bytes cycle through 20, 60 and 100, so with three components each channel has its
        // own dark level.
        row[i] = static_cast<std::uint8_t>(light ? 230 : 20 + i % 3 * 40);
    }
    return row;
}

// Begin, rows, Finish: the rows on a thread of their own, or on this one.
std::vector<std::uint8_t> Encode(const codecs::JpegFrame& frame, bool rowsOnAnotherThread) {
    Sink sink;
    const std::unique_ptr<codecs::JpegEncoder> encoder = codecs::MakeJpegEncoder();
    EXPECT_TRUE(encoder->Begin(frame, sink)) << encoder->error();
    bool rowsWritten = true;
    auto writeRows = [&] {
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            // The first failure stops further WriteRow calls, so error() still describes it. The
            // temporary row lives until the call returns.
            rowsWritten = rowsWritten && encoder->WriteRow(Row(frame, y).data());
        }
    };
    if (rowsOnAnotherThread) {
        std::thread writer(writeRows);
        // Joining before Finish keeps the encoder's calls from overlapping and makes rowsWritten
        // readable here without a lock.
        writer.join();
    } else {
        writeRows();
    }
    EXPECT_TRUE(rowsWritten) << encoder->error();
    EXPECT_TRUE(encoder->Finish()) << encoder->error();
    return sink.bytes;
}

TEST(JpegEncoder, RowsFromAnotherThreadMakeTheSameStream) {
    for (int components : {1, 3}) {
        SCOPED_TRACE(components);
        const codecs::JpegFrame frame = Frame(300, 200, components);
        const std::vector<std::uint8_t> here = Encode(frame, false);
        const std::vector<std::uint8_t> there = Encode(frame, true);
        // An assertion that ends the test, because the lines below index from both ends.
        ASSERT_GT(here.size(), 4u);
        EXPECT_EQ(here[0], 0xFF);
        EXPECT_EQ(here[1], 0xD8);  // SOI
        EXPECT_EQ(here[here.size() - 2], 0xFF);
        EXPECT_EQ(here[here.size() - 1], 0xD9);  // EOI
        EXPECT_EQ(here, there);
    }
}

TEST(JpegEncoder, ASinkThatRefusesEndsTheStreamWithoutAReasonOfItsOwn) {
    // A picture whose stream fills several of libjpeg's 64 KiB buffers.
    const codecs::JpegFrame frame = Frame(2000, 1500, 3);
    for (std::size_t room : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(room);
        Sink sink(room);
        const std::unique_ptr<codecs::JpegEncoder> encoder = codecs::MakeJpegEncoder();
        bool going = encoder->Begin(frame, sink);
        // The refusal may surface in Begin, in a row or in Finish; whichever it is, no later call
        // is made.
        for (std::uint32_t y = 0; going && y < frame.height; ++y) {
            going = encoder->WriteRow(Row(frame, y).data());
        }
        going = going && encoder->Finish();
        EXPECT_FALSE(going);
        EXPECT_EQ(encoder->error(), "");
        // One put beyond the room is the refused one, so a higher count would mean the sink was
        // called again after refusing.
        EXPECT_EQ(sink.puts, room + 1);
    }
}

TEST(JpegEncoder, RefusesFramesOutsideItsLimitsBeforeAnyByte) {
    const struct {
        codecs::JpegFrame frame;
        const char* error;
    } cases[] = {
        {Frame(0, 10, 1), "a JPEG picture is 1 to 65500 pixels each way, not 0 x 10"},
        {Frame(10, 65501, 3), "a JPEG picture is 1 to 65500 pixels each way, not 10 x 65501"},
        {Frame(10, 10, 2), "a JPEG picture is gray or colour, not of 2 components"},
    };
    // The cases include a height of 65501, one past the largest side.
    for (const auto& c : cases) {
        Sink sink;
        const std::unique_ptr<codecs::JpegEncoder> encoder = codecs::MakeJpegEncoder();
        EXPECT_FALSE(encoder->Begin(c.frame, sink));
        EXPECT_EQ(encoder->error(), c.error);
        EXPECT_EQ(sink.puts, 0u);
    }
}

}  // namespace
