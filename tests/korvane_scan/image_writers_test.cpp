// Each format written row by row and read back with its own library (or by
// its definition): every pixel, the depth it is stored at, the resolution;
// and the output file, which appears under its name only when complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "decoded_image.h"
#include "image_writer.h"
#include "output_file.h"
#include "scratch_folder.h"

namespace scan {
namespace {

using scantest::Decode;
using scantest::DecodedImage;
using scantest::ScratchFolder;

// At 13 pixels a black and white row takes 2 bytes with 3 spare bits. A gray row takes 13 bytes,
// padded to 16 in a BMP, and a color row 39, padded to 40.
ImageFormat FormatOf(std::uint16_t pixelType) {
    ImageFormat f;
    f.width = 13;  // not a multiple of 8 or 4: spare bits and BMP padding
    f.height = 5;
    f.pixelType = pixelType;
    f.bitsPerPixel = pixelType == TWPT_BW ? 1 : (pixelType == TWPT_GRAY ? 8 : 24);
    f.xDpi = 150;
    f.yDpi = 150;
    return f;
}

// The pattern gives neighboring bytes and all five rows different values, so swapped channels or
// rows in the wrong order cannot go unseen. Byte 2 of row 1, for example, is 2 * 37 + 91 + 5 =
// 170; larger sums wrap at 256.
std::vector<std::uint8_t> RowOf(const ImageFormat& f, std::uint32_t y) {
    std::vector<std::uint8_t> row(f.RowBytes());
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(i * 37 + y * 91 + 5);
    }
    if (f.bitsPerPixel == 1) {
        // Clears the bits past the last pixel. For 13 pixels in 2 bytes the shift is 16 - 13 = 3,
        // which leaves the mask 0xF8 for the last byte.
        row.back() &= static_cast<std::uint8_t>(0xFF << (row.size() * 8 - f.width));
    }
    return row;
}

// Takes one image through the whole sequence: create the file, begin, write the rows from the top,
// finish, commit. It returns an empty string on success and otherwise the error of the first step
// that failed, in which case Commit() is never reached.
std::string Write(const std::string& path, OutputFormat format, const ImageFormat& image) {
    OutputFile file(path);
    std::string error;
    if (!file.Create(&error)) {
        return error;
    }
    std::unique_ptr<ImageWriter> writer = MakeImageWriter(format, file);
    if (!writer->Begin(image)) {
        return writer->error();
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (!writer->WriteRow(RowOf(image, y).data())) {
            return writer->error();
        }
    }
    if (!writer->Finish()) {
        return writer->error();
    }
    // The writer was made on `file`, so it is destroyed before Commit() puts the file in place.
    writer.reset();
    return file.Commit(&error) ? std::string() : error;
}

TEST(ImageWriters, EveryFormatHoldsEveryPixelAtItsDepth) {
    struct Case {
        const char* name;
        OutputFormat format;
        std::uint16_t pixelType;
        bool keepsDpi;
    };
    // The PNM family has no field for a resolution in its header, so keepsDpi is false for those
    // formats.
    const Case cases[] = {
        {"bw.png", OutputFormat::kPng, TWPT_BW, true},      {"gray.png", OutputFormat::kPng, TWPT_GRAY, true},
        {"rgb.png", OutputFormat::kPng, TWPT_RGB, true},    {"bw.tif", OutputFormat::kTiff, TWPT_BW, true},
        {"gray.tif", OutputFormat::kTiff, TWPT_GRAY, true}, {"rgb.tiff", OutputFormat::kTiff, TWPT_RGB, true},
        {"bw.bmp", OutputFormat::kBmp, TWPT_BW, true},      {"gray.bmp", OutputFormat::kBmp, TWPT_GRAY, true},
        {"rgb.bmp", OutputFormat::kBmp, TWPT_RGB, true},    {"bw.pnm", OutputFormat::kPnm, TWPT_BW, false},
        {"gray.pnm", OutputFormat::kPnm, TWPT_GRAY, false}, {"rgb.pnm", OutputFormat::kPnm, TWPT_RGB, false},
        {"bw.pbm", OutputFormat::kPbm, TWPT_BW, false},     {"gray.pgm", OutputFormat::kPgm, TWPT_GRAY, false},
        {"rgb.ppm", OutputFormat::kPpm, TWPT_RGB, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageFormat f = FormatOf(c.pixelType);
        const std::string path = folder.File(c.name);
        ASSERT_EQ(Write(path, c.format, f), "");
        const DecodedImage image = Decode(path);
        ASSERT_EQ(image.error, "");
        ASSERT_EQ(image.width, f.width);
        ASSERT_EQ(image.height, f.height);
        EXPECT_EQ(image.channels, c.pixelType == TWPT_RGB ? 3 : 1);
        // A black and white image must stay at one bit per pixel; a writer that widened it to 8
        // bits would show the same picture but fail here.
        EXPECT_EQ(image.storedBits, c.pixelType == TWPT_BW ? 1 : 8);
        if (c.keepsDpi) {
            // PNG and BMP store whole pixels per meter. 150 dpi is 5905.5 of them, and 5906 reads
            // back as about 150.01, so an exact comparison would fail.
            EXPECT_NEAR(image.xDpi, 150, 0.1);
        }
        for (std::uint32_t y = 0; y < f.height; ++y) {
            // The packed source row is expanded to the layout of the decoded image, so one
            // comparison serves all three depths.
            const std::vector<std::uint8_t> expected = scantest::ExpandRow(RowOf(f, y).data(), f.width, f.bitsPerPixel);
            const std::vector<std::uint8_t> actual(image.Row(y), image.Row(y) + expected.size());
            EXPECT_EQ(actual, expected) << "row " << y;
        }
    }
    // Nothing but the finished files is left in the folder.
    EXPECT_EQ(folder.Entries().size(), sizeof(cases) / sizeof(cases[0]));
}

TEST(OutputFile, AppearsUnderItsNameOnlyOnCommit) {
    ScratchFolder folder;
    const std::string path = folder.File("page.pgm");
    OutputFile file(path);
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    // The byte after the header is the single pixel. The data has no zero byte, which would end
    // fputs() early.
    std::fputs("P5\n1 1\n255\n\x80", file.stream());
    EXPECT_FALSE(scantest::FileExists(path));
    ASSERT_EQ(folder.Entries().size(), 1u);
    // The temporary file is in the same folder as the destination, so giving it its final name
    // does not cross file systems.
    EXPECT_EQ(folder.File(folder.Entries()[0]), file.temporaryPath());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
    EXPECT_EQ(scantest::ReadText(path), "P5\n1 1\n255\n\x80");
}

TEST(OutputFile, UncommittedLeavesNothingAndAnEarlierFileUntouched) {
    ScratchFolder folder;
    const std::string path = folder.File("page.png");
    {
        std::FILE* earlier = std::fopen(path.c_str(), "wb");
        std::fputs("earlier scan", earlier);
        std::fclose(earlier);
    }
    {
        // Leaving this block destroys the OutputFile without a Commit(), as happens when a scan
        // fails halfway. That alone must remove the partial file.
        OutputFile file(path);
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        std::fputs("half an image", file.stream());
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.png"});
    EXPECT_EQ(scantest::ReadText(path), "earlier scan");
}

TEST(OutputFile, UnwritableDestinationsAreRefusedAtCreate) {
    ScratchFolder folder;
    struct Case {
        std::string path;
        const char* reasonPart;
    };
    const Case cases[] = {
        {folder.File("no-such-folder/page.png"), "No such file or directory"},
        {folder.path(), "it is a folder"},
    };
    for (const Case& c : cases) {
        // The refusal has to come from Create(), before any image data exists to be lost. The two
        // cases are a missing parent folder and a path that is itself a folder.
        OutputFile file(c.path);
        std::string error;
        EXPECT_FALSE(file.Create(&error)) << c.path;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    EXPECT_TRUE(folder.Entries().empty());
}

}  // namespace
}  // namespace scan
