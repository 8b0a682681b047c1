// PNG files of many bands, compressed on the encoder's threads, read back
// by the platform's decoder (libpng, or the Windows Imaging Component) to
// every pixel, with the filter chosen row by row and with each filter
// forced; and checked by pngcheck where there is one (Linux).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "decoded_image.h"
#include "encoders.h"
#include "output_file.h"
#include "scratch_folder.h"

namespace scan {
namespace {

using testhost::DecodedImage;

// A gradient, flat stretches and noise, so that rows differ in which
// filter suits them.
std::vector<std::uint8_t> RowOf(const RowLayout& f, std::uint32_t y) {
    // The row depends on nothing but the layout and `y`, so Write and ExpectEveryPixel can each
    // build it afresh and must get the same bytes.
    std::vector<std::uint8_t> row(f.RowBytes());
    std::uint32_t noise = y * 2654435761u + 1;
    for (std::size_t i = 0; i < row.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const bool flat = (y / 40) % 3 == 1;
        // Rows 40 to 79, 160 to 199 and so on are a flat 200. Elsewhere the value climbs by one
        // every three bytes, and the top three bits of `noise` add 0 to 7 on odd rows but only 0
        // or 1 on even ones.
        row[i] = static_cast<std::uint8_t>(flat ? 200 : (i / 3 + y) + ((noise >> 29) & (y % 2 != 0 ? 7 : 1)));
    }
    if (f.bitsPerPixel == 1) {
        // Clears the padding bits behind the last pixel. With 1501 pixels in 188 bytes the shift
        // is 1504 - 1501 = 3, which gives the mask 0xF8.
        row.back() &= static_cast<std::uint8_t>(0xFF << (row.size() * 8 - f.width));
    }
    return row;
}

// Returns an empty string on success and otherwise the error of the step that failed. A null
// `filter` leaves the choice for each row to the writer; a given one is forced on every row.
std::string Write(const std::string& path, const RowLayout& f, const PngFilter* filter) {
    OutputFile file(path);
    std::string error;
    if (!file.Create(&error)) {
        return error;
    }
    std::unique_ptr<ImageWriter> writer = filter != nullptr ? MakePngWriter(file, *filter) : MakePngWriter(file);
    if (!writer->Begin(f)) {
        return writer->error();
    }
    for (std::uint32_t y = 0; y < f.height; ++y) {
        if (!writer->WriteRow(RowOf(f, y).data())) {
            return writer->error();
        }
    }
    if (!writer->Finish()) {
        return writer->error();
    }
    // The writer was made on `file`, so it is destroyed before the file is committed.
    writer.reset();
    return file.Commit(&error) ? std::string() : error;
}

void ExpectEveryPixel(const std::string& path, const RowLayout& f) {
    const DecodedImage image = testhost::Decode(path);
    // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the row
    // loop away from an image of the wrong size.
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, f.width);
    ASSERT_EQ(image.height, f.height);
    EXPECT_EQ(image.storedBits, f.BitsPerSample());
    // PNG stores whole pixels per metre: 300 dpi becomes 11811, which reads back as slightly under
    // 300.
    EXPECT_NEAR(image.xDpi, 300, 0.1);
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const std::vector<std::uint8_t> row = RowOf(f, y);
        if (f.BitsPerSample() == 16) {
            // Given in the host's byte order.
            std::vector<std::uint16_t> expected(row.size() / 2);
            std::memcpy(expected.data(), row.data(), row.size());
            // `wide` is indexed in samples, not bytes: a 16-bit gray row of 1501 pixels has 3002
            // bytes but advances 1501 elements.
            const auto first = image.wide.begin() + static_cast<std::ptrdiff_t>(y * expected.size());
            ASSERT_EQ(std::vector<std::uint16_t>(first, first + static_cast<std::ptrdiff_t>(expected.size())),
                      expected)
                << "row " << y;
        } else {
            const std::vector<std::uint8_t> expected = testhost::ExpandRow(row.data(), f.width, f.bitsPerPixel);
            ASSERT_EQ(std::vector<std::uint8_t>(image.Row(y), image.Row(y) + expected.size()), expected)
                << "row " << y;
        }
    }
#if !defined(_WIN32)
    // The shell also returns non-zero when it cannot find pngcheck, so the tool has to be
    // installed where this runs.
    EXPECT_EQ(std::system(("pngcheck -q '" + path + "'").c_str()), 0);
#endif
}

TEST(PngWriter, ManyBandsReadBackToEveryPixelWhicheverFilterRowsGet) {
    struct Case {
        const char* name;
        std::uint16_t pixelType;
        std::uint16_t bitsPerPixel;
    };
    std::vector<Case> cases = {{"bw", TWPT_BW, 1}, {"gray", TWPT_GRAY, 8}, {"rgb", TWPT_RGB, 24}};
#if !defined(_WIN32)
    // WIC hands 16-bit samples back as 8.
    cases.push_back({"gray16", TWPT_GRAY, 16});
    cases.push_back({"rgb48", TWPT_RGB, 48});
#endif
    testhost::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowLayout f;
        f.pixelType = c.pixelType;
        f.bitsPerPixel = c.bitsPerPixel;
        f.width = 1501;
        // Three bands and a part.
        f.height = static_cast<std::uint32_t>(3 * BandDeflateSettings{}.bandBytes / f.RowBytes() + 7);
        f.xDpi = 300;
        f.yDpi = 300;
        const std::string path = folder.File(std::string(c.name) + ".png");
        ASSERT_EQ(Write(path, f, nullptr), "");
        ExpectEveryPixel(path, f);
    }
    RowLayout f;
    f.pixelType = TWPT_RGB;
    f.bitsPerPixel = 24;
    f.width = 901;
    f.height = 700;
    f.xDpi = 300;
    f.yDpi = 300;
    // The same 901 x 700 layout serves every filter, so each is forced onto flat, smooth and noisy
    // rows alike.
    for (const PngFilter filter :
         {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth}) {
        SCOPED_TRACE("filter " + std::to_string(static_cast<int>(filter)));
        const std::string path = folder.File("filter-" + std::to_string(static_cast<int>(filter)) + ".png");
        ASSERT_EQ(Write(path, f, &filter), "");
        ExpectEveryPixel(path, f);
    }
}

TEST(PngWriter, AnEmptyImageIsRefused) {
    testhost::ScratchFolder folder;
    RowLayout f;
    // One zero dimension is enough for Begin to refuse; the height stays valid.
    f.width = 0;
    f.height = 3;
    OutputFile file(folder.File("empty.png"));
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    std::unique_ptr<ImageWriter> writer = MakePngWriter(file);
    EXPECT_FALSE(writer->Begin(f));
    EXPECT_NE(writer->error().find("at least one row and one column"), std::string::npos) << writer->error();
}

}  // namespace
}  // namespace scan
