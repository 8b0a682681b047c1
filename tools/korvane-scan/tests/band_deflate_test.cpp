// Rows compressed in bands on worker threads: the joined stream is one
// valid zlib stream of exactly the coded rows (zlib checks the Adler-32),
// byte for byte the same on any number of threads, about as small as one
// deflate of the whole, also where rows repeat; failures of a band or of the sink come back as
// the first error, and an image dropped half way stops its threads.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "band_deflate.h"

namespace scan {
namespace {

// Each row less the row above it, so a band's first row must be coded
// against the last row of the band before.
class Difference : public RowCoder {
public:
    explicit Difference(std::size_t rowBytes) : rowBytes_(rowBytes) {}
    std::size_t CodedRowBytes() const override { return rowBytes_; }
    void Code(const std::uint8_t* above, const std::uint8_t* row, std::uint8_t* out,
              std::vector<std::uint8_t>&) const override {
        for (std::size_t i = 0; i < rowBytes_; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - (above != nullptr ? above[i] : 0));
        }
    }

private:
    const std::size_t rowBytes_;
};

class Collected : public ByteSink {
public:
    // Fails the Put numbered `failAt` (from 1) and every one after; 0 never.
    explicit Collected(int failAt = 0) : failAt_(failAt) {}
    bool Put(const std::uint8_t* data, std::size_t size) override {
        if (failAt_ != 0 && ++puts_ >= failAt_) {
            return false;
        }
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;

private:
    const int failAt_;
    int puts_ = 0;
};

// Noise that repeats every 5 rows, a few bytes changed: deflate finds
// most of a row in the rows before it, across the bands' edges only when
// a band is primed with what precedes it.
std::vector<std::uint8_t> Image(std::size_t rows, std::size_t rowBytes) {
    std::vector<std::uint8_t> image(rows * rowBytes);
    std::uint32_t changes = 7;
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint32_t noise = static_cast<std::uint32_t>(y % 5) + 1;
        for (std::size_t x = 0; x < rowBytes; ++x) {
            noise = noise * 1103515245u + 12345u;
            changes = changes * 69069u + 1u;
            image[y * rowBytes + x] = static_cast<std::uint8_t>((noise >> 24) ^ ((changes >> 26) == 0 ? 1 : 0));
        }
    }
    return image;
}

// The image with rows repeated in runs of 1 to 300 rows, so that runs
// cross bands' edges and the rows a band is primed with.
std::vector<std::uint8_t> WithRuns(const std::vector<std::uint8_t>& image, std::size_t rowBytes) {
    const std::size_t runs[] = {1, 90, 2, 300, 5, 41, 1, 1, 170};
    std::vector<std::uint8_t> out(image.size());
    const std::size_t rows = image.size() / rowBytes;
    std::size_t source = 0;
    for (std::size_t y = 0, run = 0; y < rows; ++run) {
        for (std::size_t i = 0; i < runs[run % 9] && y < rows; ++i, ++y) {
            std::memcpy(out.data() + y * rowBytes, image.data() + source * rowBytes, rowBytes);
        }
        source = y;
    }
    return out;
}

std::vector<std::uint8_t> Differences(const std::vector<std::uint8_t>& image, std::size_t rowBytes) {
    std::vector<std::uint8_t> coded(image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        coded[i] = static_cast<std::uint8_t>(image[i] - (i >= rowBytes ? image[i - rowBytes] : 0));
    }
    return coded;
}

// The size of one zlib stream of `coded` at level 4; 0 if zlib fails.
std::size_t OneStreamBytes(const std::vector<std::uint8_t>& coded) {
    uLongf size = compressBound(static_cast<uLong>(coded.size()));
    std::vector<std::uint8_t> stream(size);
    return compress2(stream.data(), &size, coded.data(), static_cast<uLong>(coded.size()), 4) == Z_OK ? size : 0;
}

struct Compressed {
    std::vector<std::uint8_t> stream;
    std::string error;
    unsigned threadsStarted = 0;
};

Compressed Compress(const std::vector<std::uint8_t>& image, std::size_t rowBytes, BandDeflateSettings settings,
             int failPut = 0) {
    Collected sink(failPut);
    BandDeflate deflate(settings, std::make_unique<Difference>(rowBytes));
    Compressed run;
    bool ok = deflate.Begin(rowBytes, sink);
    for (std::size_t y = 0; ok && y < image.size() / rowBytes; ++y) {
        ok = deflate.WriteRow(image.data() + y * rowBytes);
    }
    ok = ok && deflate.Finish();
    run.error = ok ? "" : "failed: " + deflate.error();
    run.stream = sink.bytes;
    run.threadsStarted = deflate.threadsStarted();
    return run;
}

// Inflates a whole zlib stream; empty unless it is complete and its
// Adler-32 holds.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return {};
    }
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return whole ? out : std::vector<std::uint8_t>{};
}

TEST(BandDeflate, OneValidStreamOfTheCodedRowsTheSameOnAnyNumberOfThreads) {
    struct Case {
        const char* name;
        std::size_t rows;
        std::size_t rowBytes;
        std::size_t bandBytes;
        bool runs = false;
    };
    const Case cases[] = {
        {"one row", 1, 100, 1000},
        {"one band", 40, 100, 4000},
        {"bands filled exactly", 120, 100, 4000},
        {"a band's last row alone", 121, 100, 4000},
        {"rows narrower than the window, priming over many rows", 3000, 7, 2000},
        {"rows wider than the window", 12, 40000, 1},
        {"the default band", 900, 3000, BandDeflateSettings{}.bandBytes},
        {"runs of equal rows", 3000, 100, 4000, true},
        {"runs of equal rows narrower than the window", 3000, 7, 2000, true},
        {"runs of equal rows wider than the window, held as any row", 40, 40000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> image =
            c.runs ? WithRuns(Image(c.rows, c.rowBytes), c.rowBytes) : Image(c.rows, c.rowBytes);
        const std::vector<std::uint8_t> coded = Differences(image, c.rowBytes);
        std::vector<std::uint8_t> first;
        for (const unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            BandDeflateSettings settings;
            settings.level = 4;
            settings.threads = threads;
            settings.bandBytes = c.bandBytes;
            const Compressed run = Compress(image, c.rowBytes, settings);
            ASSERT_EQ(run.error, "");
            EXPECT_LE(run.threadsStarted, threads);
            ASSERT_EQ(Inflate(run.stream, coded.size()), coded);
            if (first.empty()) {
                first = run.stream;
            } else {
                EXPECT_EQ(run.stream, first);
            }
        }
    }
}

TEST(BandDeflate, PrimedBandsCostLittleOverOneStreamAndSmallImagesStartNoThread) {
    const std::size_t rowBytes = 2000;
    const std::vector<std::uint8_t> image = Image(2000, rowBytes);
    const std::vector<std::uint8_t> coded = Differences(image, rowBytes);
    const std::size_t whole = OneStreamBytes(coded);
    ASSERT_GT(whole, 0u);

    BandDeflateSettings settings;
    settings.level = 4;
    settings.threads = 4;
    settings.bandBytes = 64 * 1024;
    const Compressed banded = Compress(image, rowBytes, settings);
    ASSERT_EQ(banded.error, "");
    EXPECT_EQ(banded.threadsStarted, 4u);
    EXPECT_LE(banded.stream.size(), whole * 102 / 100) << "one stream: " << whole << " bytes";

    settings.bandBytes = image.size();
    EXPECT_EQ(Compress(image, rowBytes, settings).threadsStarted, 0u);
}

// Each band costs a block header and a flush, which shows on a page that
// compresses hundreds to one unless its equal rows make fewer bands.
TEST(BandDeflate, APageOfEqualRowsIsCutIntoFewBandsAndStaysAsSmallAsOneStream) {
    const std::size_t rowBytes = 3000;
    std::vector<std::uint8_t> image = Image(1500, rowBytes);
    for (std::size_t y = 1; y < 1500; ++y) {
        std::memcpy(image.data() + y * rowBytes, image.data(), rowBytes);
    }
    const std::vector<std::uint8_t> coded = Differences(image, rowBytes);
    const std::size_t whole = OneStreamBytes(coded);
    ASSERT_GT(whole, 0u);

    BandDeflateSettings settings;
    settings.level = 4;
    settings.threads = 3;
    settings.bandBytes = 128 * 1024;
    const Compressed fewBands = Compress(image, rowBytes, settings);
    ASSERT_EQ(fewBands.error, "");
    ASSERT_EQ(Inflate(fewBands.stream, coded.size()), coded);
    EXPECT_LE(fewBands.stream.size(), whole * 102 / 100) << "one stream: " << whole << " bytes";

    settings.repeatDivisor = 1;
    const Compressed everyRowCounted = Compress(image, rowBytes, settings);
    ASSERT_EQ(Inflate(everyRowCounted.stream, coded.size()), coded);
    // A quarter of the bands: less than half of what the bands' edges cost.
    EXPECT_LT(2 * (fewBands.stream.size() - whole), everyRowCounted.stream.size() - whole)
        << "one stream: " << whole << " bytes, every row counted: " << everyRowCounted.stream.size();
}

TEST(BandDeflate, ABandsFailureOrTheSinksIsTheFirstError) {
    const std::size_t rowBytes = 1000;
    const std::vector<std::uint8_t> image = Image(400, rowBytes);
    for (const unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        BandDeflateSettings settings;
        settings.threads = threads;
        settings.bandBytes = 8000;
        settings.level = 42;  // zlib refuses it in every band
        EXPECT_EQ(Compress(image, rowBytes, settings).error, "failed: zlib could not start a compressed stream");

        settings.level = 4;
        for (const int failPut : {1, 3}) {
            // The sink keeps its own reason; the compression adds none.
            const Compressed run = Compress(image, rowBytes, settings, failPut);
            EXPECT_EQ(run.error, "failed: ");
            EXPECT_EQ(run.stream.size() > 0, failPut > 1);
        }
    }
}

TEST(BandDeflate, AnImageDroppedHalfWayStopsItsThreads) {
    const std::size_t rowBytes = 5000;
    const std::vector<std::uint8_t> image = Image(600, rowBytes);
    BandDeflateSettings settings;
    settings.threads = 3;
    settings.bandBytes = 20000;
    Collected sink;
    {
        BandDeflate deflate(settings, std::make_unique<Difference>(rowBytes));
        ASSERT_TRUE(deflate.Begin(rowBytes, sink));
        for (std::size_t y = 0; y < 300; ++y) {
            ASSERT_TRUE(deflate.WriteRow(image.data() + y * rowBytes));
        }
        EXPECT_EQ(deflate.threadsStarted(), 3u);
    }
    // What was written is the stream's beginning, in order.
    ASSERT_GT(sink.bytes.size(), 2u);
    EXPECT_EQ(sink.bytes[0], 0x78);
}

}  // namespace
}  // namespace scan
