// Each format written row by row and read back with its own library (or by
// its definition): every pixel, the depth it is stored at, the resolution;
// and the output file, which appears under its name only when complete.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "decoded_image.h"
#include "writer_factory.h"
#include "output_file.h"
#include "scratch_folder.h"
#if !defined(_WIN32)
#include "temporary_file_posix.h"
#endif

namespace scan {
namespace {

// The multi-page writer takes a whole WriterSettings, while MakeImageWriter as used here takes the
// compression bare. The other settings keep their defaults.
WriterSettings TiffSettings(TiffCompression compression) {
    WriterSettings settings;
    settings.tiffCompression = compression;
    return settings;
}

using testhost::Decode;
using testhost::DecodedImage;
using testhost::ScratchFolder;

// A small page for the tests to adjust. A pixel type other than TWPT_BW and TWPT_GRAY gets 24
// bits. heightKnown is left at its default, and the tests with a fixed height count on that being
// true: otherwise Write would send the zero rows of its default argument.
RowLayout FormatOf(std::uint16_t pixelType) {
    RowLayout f;
    f.width = 13;  // not a multiple of 8 or 4: spare bits and BMP padding
    f.height = 5;
    f.pixelType = pixelType;
    f.bitsPerPixel = pixelType == TWPT_BW ? 1 : (pixelType == TWPT_GRAY ? 8 : 24);
    f.xDpi = 150;
    f.yDpi = 150;
    return f;
}

// The test pattern depends on nothing but the layout and the row number, so the expected pixels
// are made afresh after decoding and need not be kept. Row 0 starts 5, 42, 79 and row 1 starts 96,
// 133, 170, so a shifted, swapped or repeated neighbour shows. The cast keeps the low eight bits,
// so row 256 is row 0 again.
std::vector<std::uint8_t> RowOf(const RowLayout& f, std::uint32_t y) {
    std::vector<std::uint8_t> row(f.RowBytes());
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<std::uint8_t>(i * 37 + y * 91 + 5);
    }
    if (f.bitsPerPixel == 1) {
        // Clears the bits after the last pixel, which are no part of the image. At width 13 the
        // row is 2 bytes, so the shift is 16 - 13 = 3 and the mask is 0xF8. At width 64 the shift
        // is 0 and the byte stays whole.
        row.back() &= static_cast<std::uint8_t>(0xFF << (row.size() * 8 - f.width));
    }
    return row;
}

// `rows` rows, the height unless the image's length is unknown.
std::string Write(const std::string& path, FileType format, const RowLayout& image,
                  TiffCompression compression = TiffCompression::kLzw, std::uint32_t rows = 0,
                  OutputChoices choices = {}) {
    // An image of known height overrides the argument. With an unknown height the caller must pass
    // a count, since the default of 0 would write no rows at all.
    if (image.heightKnown) {
        rows = image.height;
    }
    // The result is the reason of the first step that failed, or an empty string when all of them
    // went well. The file is declared before the writer, so on an early return the writer is
    // destroyed first, while the file it was made over still exists. The file then goes
    // uncommitted.
    OutputFile file(path, choices);
    std::string error;
    if (!file.Create(&error)) {
        return error;
    }
    std::unique_ptr<ImageWriter> writer = MakeImageWriter(format, file, compression);
    if (!writer->Begin(image)) {
        return writer->error();
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
        // The vector from RowOf is a temporary that lives until the call returns, so a writer that
        // wants the row later has to copy it.
        if (!writer->WriteRow(RowOf(image, y).data())) {
            return writer->error();
        }
    }
    if (!writer->Finish()) {
        return writer->error();
    }
    // The writer goes before the commit, so that whatever its destructor still does to the file
    // happens before the file gets its final name.
    writer.reset();
    return file.Commit(&error) ? std::string() : error;
}

// One small page for each pairing of format and pixel type, under a name of its own. The width,
// height and decoding error are asserted before the pixels are read, because the row loop indexes
// the decoded image by the size of the source.
TEST(ImageWriters, EveryFormatHoldsEveryPixelAtItsDepth) {
    struct Case {
        const char* name;
        FileType format;
        std::uint16_t pixelType;
        bool keepsDpi;
    };
    // keepsDpi is false for the PNM family, whose header has no field for a resolution. kPnm takes
    // all three pixel types, while kPbm, kPgm and kPpm are each tried with the one they are made
    // for.
    const Case cases[] = {
        {"bw.png", FileType::kPng, TWPT_BW, true},      {"gray.png", FileType::kPng, TWPT_GRAY, true},
        {"rgb.png", FileType::kPng, TWPT_RGB, true},    {"bw.tif", FileType::kTiff, TWPT_BW, true},
        {"gray.tif", FileType::kTiff, TWPT_GRAY, true}, {"rgb.tiff", FileType::kTiff, TWPT_RGB, true},
        {"bw.bmp", FileType::kBmp, TWPT_BW, true},      {"gray.bmp", FileType::kBmp, TWPT_GRAY, true},
        {"rgb.bmp", FileType::kBmp, TWPT_RGB, true},    {"bw.pnm", FileType::kPnm, TWPT_BW, false},
        {"gray.pnm", FileType::kPnm, TWPT_GRAY, false}, {"rgb.pnm", FileType::kPnm, TWPT_RGB, false},
        {"bw.pbm", FileType::kPbm, TWPT_BW, false},     {"gray.pgm", FileType::kPgm, TWPT_GRAY, false},
        {"rgb.ppm", FileType::kPpm, TWPT_RGB, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowLayout f = FormatOf(c.pixelType);
        const std::string path = folder.File(c.name);
        ASSERT_EQ(Write(path, c.format, f), "");
        const DecodedImage image = Decode(path);
        ASSERT_EQ(image.error, "");
        if (c.format == FileType::kTiff && !testhost::UnderWine()) {
            // Wine's Imaging Component ignores the request and stores it
            // uncompressed.
            EXPECT_EQ(testhost::TiffCompression(path), 5) << "TIFF is written LZW-compressed";
        }
        ASSERT_EQ(image.width, f.width);
        ASSERT_EQ(image.height, f.height);
        EXPECT_EQ(image.channels, c.pixelType == TWPT_RGB ? 3 : 1);
        EXPECT_EQ(image.storedBits, c.pixelType == TWPT_BW ? 1 : 8);
        if (c.keepsDpi) {
            // PNG and BMP store whole pixels per metre, so 150 dpi does not come back exactly: it
            // is 5905.5 per metre, and 5906 reads as 150.01 dpi. Hence a tolerance and not
            // equality.
            EXPECT_NEAR(image.xDpi, 150, 0.1);
        }
        for (std::uint32_t y = 0; y < f.height; ++y) {
            // ExpandRow unpacks the source row into the layout of the decoded image, so that one
            // comparison serves 1, 8 and 24 bits. It is given the width in pixels, since a packed
            // black and white row has room for 16 pixels where the image has 13.
            const std::vector<std::uint8_t> expected = testhost::ExpandRow(RowOf(f, y).data(), f.width, f.bitsPerPixel);
            const std::vector<std::uint8_t> actual(image.Row(y), image.Row(y) + expected.size());
            EXPECT_EQ(actual, expected) << "row " << y;
        }
    }
    // Nothing but the finished files is left in the folder.
    EXPECT_EQ(folder.Entries().size(), sizeof(cases) / sizeof(cases[0]));
}

// Tall enough for several strips (of about 256 KiB) in colour and gray, and
// for one long strip in black and white.
TEST(ImageWriters, TiffIsStoredWithTheCompressionAsked) {
    struct Case {
        TiffCompression compression;
        int tag;  // 1 none, 5 LZW, 8 deflate
    };
    const Case cases[] = {{TiffCompression::kNone, 1}, {TiffCompression::kLzw, 5}, {TiffCompression::kDeflate, 8}};
    ScratchFolder folder;
    for (const Case& c : cases) {
        for (std::uint16_t pixelType : {TWPT_BW, TWPT_GRAY, TWPT_RGB}) {
            SCOPED_TRACE("tag " + std::to_string(c.tag) + ", pixel type " + std::to_string(pixelType));
            RowLayout f = FormatOf(pixelType);
            // At 64 pixels a colour row is 192 bytes, so 9000 rows are 1,728,000 bytes, between
            // six and seven strips. Gray gives 576,000 bytes, a little over two strips, and black
            // and white 72,000, which fits in one.
            f.width = 64;
            f.height = 9000;
            const std::string path = folder.File("page-" + std::to_string(c.tag) + "-" + std::to_string(pixelType) + ".tif");
            ASSERT_EQ(Write(path, FileType::kTiff, f, c.compression), "");
            // Wine's Imaging Component stores every TIFF uncompressed.
            EXPECT_EQ(testhost::TiffCompression(path), testhost::UnderWine() ? 1 : c.tag);
            const DecodedImage image = Decode(path);
            ASSERT_EQ(image.error, "");
            ASSERT_EQ(image.height, f.height);
            for (std::uint32_t y = 0; y < f.height; ++y) {
                const std::vector<std::uint8_t> expected =
                    testhost::ExpandRow(RowOf(f, y).data(), f.width, f.bitsPerPixel);
                // An assertion and not an expectation: a broken strip would otherwise report
                // thousands of rows one by one.
                ASSERT_EQ(std::vector<std::uint8_t>(image.Row(y), image.Row(y) + expected.size()), expected)
                    << "row " << y;
            }
        }
    }
}

// Without a height in the layout, the writer can learn it from nothing but the calls of WriteRow
// before Finish. The decoded height and the pixels of all rows are checked, so a height field left
// unfilled or a lost last row both show.
TEST(ImageWriters, AnImageOfUnknownLengthIsAsLongAsTheRowsWritten) {
    struct Case {
        const char* name;
        FileType format;
        std::uint16_t pixelType;
        // Lets the cases that are not about compression leave it out; Write then gets the same
        // value as its own default.
        TiffCompression compression = TiffCompression::kLzw;
    };
    // Streamed with the height filled in at the end (TIFF, BMP, PNM), or
    // held until the height is known (PNG; TIFF through WIC). Uncompressed
    // TIFF rows take another road through libtiff than compressed ones.
    const Case cases[] = {
        {"gray.png", FileType::kPng, TWPT_GRAY}, {"rgb.tif", FileType::kTiff, TWPT_RGB},
        {"rgb-none.tif", FileType::kTiff, TWPT_RGB, TiffCompression::kNone},
        {"bw-none.tif", FileType::kTiff, TWPT_BW, TiffCompression::kNone},
        {"bw-deflate.tif", FileType::kTiff, TWPT_BW, TiffCompression::kDeflate},
        {"gray-deflate.tif", FileType::kTiff, TWPT_GRAY, TiffCompression::kDeflate},
        {"bw.bmp", FileType::kBmp, TWPT_BW},     {"rgb.bmp", FileType::kBmp, TWPT_RGB},
        {"gray.pnm", FileType::kPnm, TWPT_GRAY}, {"bw.pbm", FileType::kPbm, TWPT_BW},
        {"rgb.ppm", FileType::kPpm, TWPT_RGB},
    };
    // Differs from the 5 rows that FormatOf sets, so an image that comes out with 7 can't owe its
    // height to the layout.
    constexpr std::uint32_t kRowsWritten = 7;
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowLayout f = FormatOf(c.pixelType);
        f.height = 0;
        f.heightKnown = false;
        const std::string path = folder.File(c.name);
        ASSERT_EQ(Write(path, c.format, f, c.compression, kRowsWritten), "");
        const DecodedImage image = Decode(path);
        ASSERT_EQ(image.error, "");
        ASSERT_EQ(image.width, f.width);
        ASSERT_EQ(image.height, kRowsWritten);
        for (std::uint32_t y = 0; y < kRowsWritten; ++y) {
            const std::vector<std::uint8_t> expected = testhost::ExpandRow(RowOf(f, y).data(), f.width, f.bitsPerPixel);
            EXPECT_EQ(std::vector<std::uint8_t>(image.Row(y), image.Row(y) + expected.size()), expected) << "row " << y;
        }
    }
    EXPECT_EQ(folder.Entries().size(), sizeof(cases) / sizeof(cases[0]));
}

#if !defined(_WIN32)
// Written in place into a descriptor past other bytes (standard output
// after them), an image whose height is filled in at the end is whole as
// read from its first byte, and the bytes before it are untouched.
TEST(ImageWriters, AnImageOfUnknownLengthAfterOtherBytesIsWholeFromItsFirstByte) {
    // These three cover both ways to a late height: BMP and PPM are streamed and then patched,
    // while PNG is held back until its height is known.
    const std::pair<const char*, FileType> cases[] = {
        {"rgb.bmp", FileType::kBmp}, {"rgb.ppm", FileType::kPpm}, {"rgb.png", FileType::kPng}};
    constexpr std::uint32_t kRowsWritten = 7;
    const std::string before = "kept\n";
    ScratchFolder folder;
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        const std::string written = folder.File(std::string("written-") + name);
        const int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // This leaves the descriptor's offset at 5, just past the bytes to be kept. The image must
        // start there, and a height patched in at the end must be placed relative to that start:
        // an offset counted from the start of the file would land 5 bytes too early.
        ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        RowLayout f = FormatOf(TWPT_RGB);
        // The height stays at 5 here although it is declared unknown, so a writer that trusted it
        // would give 5 rows in place of 7.
        f.heightKnown = false;
        const std::string error = Write("/dev/fd/" + std::to_string(fd), format, f, TiffCompression::kLzw,
                                        kRowsWritten, OutputChoices{false, false, OutputChoices::InPlace::kAnywhere});
        // Closed before the result is asserted, since a failed assertion leaves the test at once
        // and would leave the descriptor open.
        close(fd);
        ASSERT_EQ(error, "");
        const std::string bytes = testhost::ReadText(written);
        ASSERT_EQ(bytes.compare(0, before.size(), before), 0) << bytes.substr(0, 8);
        {
            // Decode takes a path, so the image is cut out from behind the first 5 bytes into a
            // file of its own. The file is closed before decoding, which flushes what stdio still
            // holds.
            std::FILE* image = std::fopen(folder.File(name).c_str(), "wb");
            ASSERT_NE(image, nullptr);
            std::fwrite(bytes.data() + before.size(), 1, bytes.size() - before.size(), image);
            std::fclose(image);
        }
        const DecodedImage image = Decode(folder.File(name));
        ASSERT_EQ(image.error, "");
        EXPECT_EQ(image.height, kRowsWritten);
        for (std::uint32_t y = 0; y < kRowsWritten; ++y) {
            const std::vector<std::uint8_t> expected = testhost::ExpandRow(RowOf(f, y).data(), f.width, f.bitsPerPixel);
            EXPECT_EQ(std::vector<std::uint8_t>(image.Row(y), image.Row(y) + expected.size()), expected) << "row " << y;
        }
    }
}

// Covers gray and colour at 16 bits a sample, with the height known and unknown. The comparison
// uses the decoder's 16-bit samples, because an 8-bit view would hide the loss of the low bytes.
TEST(ImageWriters, SixteenBitSamplesKeepAllSixteenBits) {
    struct Case {
        const char* name;
        FileType format;
        std::uint16_t pixelType;
        bool heightKnown;
    };
    const Case cases[] = {
        {"gray.png", FileType::kPng, TWPT_GRAY, true},  {"rgb.png", FileType::kPng, TWPT_RGB, true},
        {"gray.tif", FileType::kTiff, TWPT_GRAY, true}, {"rgb.tif", FileType::kTiff, TWPT_RGB, true},
        {"gray.pgm", FileType::kPgm, TWPT_GRAY, true},  {"rgb.pnm", FileType::kPnm, TWPT_RGB, true},
        {"long.png", FileType::kPng, TWPT_RGB, false},  {"long.pgm", FileType::kPgm, TWPT_GRAY, false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowLayout f = FormatOf(c.pixelType);
        f.bitsPerPixel = c.pixelType == TWPT_RGB ? 48 : 16;
        f.heightKnown = c.heightKnown;
        const std::string path = folder.File(c.name);
        // The row count matters for the two cases with unknown height. Where the height is known,
        // Write replaces it with the same value.
        ASSERT_EQ(Write(path, c.format, f, TiffCompression::kLzw, f.height), "");
        const DecodedImage image = Decode(path);
        ASSERT_EQ(image.error, "");
        EXPECT_EQ(image.storedBits, 16);
        ASSERT_EQ(image.height, f.height);
        // For 13 by 5 pixels this is 65 samples in gray and 195 in colour. It is asserted because
        // the iterators below step through the samples by row without a check of their own.
        ASSERT_EQ(image.wide.size(), std::size_t{f.width} * f.height * (c.pixelType == TWPT_RGB ? 3 : 1));
        for (std::uint32_t y = 0; y < f.height; ++y) {
            // The rows were given in the host's byte order.
            const std::vector<std::uint8_t> row = RowOf(f, y);
            std::vector<std::uint16_t> expected(row.size() / 2);
            // Copying the bytes keeps the host's order, so the samples are what the writer was
            // given. PNG and PNM store the high byte first, so on a little-endian host the values
            // agree after decoding when the writer has swapped them.
            std::memcpy(expected.data(), row.data(), row.size());
            const auto first = image.wide.begin() + static_cast<std::ptrdiff_t>(y * expected.size());
            EXPECT_EQ(std::vector<std::uint16_t>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected)
                << "row " << y;
        }
    }
    // BMP has no 16-bit samples, and says so.
    RowLayout f = FormatOf(TWPT_GRAY);
    // An unsupported depth must come back as an error from Write, with no file under the
    // destination's name.
    f.bitsPerPixel = 16;
    EXPECT_NE(Write(folder.File("gray.bmp"), FileType::kBmp, f).find("cannot hold 16-bit samples"),
              std::string::npos);
    EXPECT_FALSE(testhost::FileExists(folder.File("gray.bmp")));
}
#endif


TEST(ImageWriters, AMultiPageTiffKeepsItsEndedPagesWhenOneIsAbandoned) {
    // Pages of every kind, each compression; page 3 stops midway, as a jam
    // would stop it, and must leave pages 1 and 2 a valid file.
    const std::uint16_t kinds[] = {TWPT_GRAY, TWPT_BW, TWPT_RGB};
    for (TiffCompression compression : {TiffCompression::kNone, TiffCompression::kLzw, TiffCompression::kDeflate}) {
        SCOPED_TRACE("compression " + std::to_string(static_cast<int>(compression)));
        ScratchFolder folder;
        const std::string path = folder.File("book.tif");
        OutputFile file(path);
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        // One writer serves the whole book: Begin and EndPage bracket a page, AbandonPage drops
        // the one that is open, and Finish closes the document. The loop changes the pixel type
        // from page to page, so nothing of one page's layout may carry over into the next.
        std::unique_ptr<MultiPageWriter> writer = MakeMultiPageWriter(FileType::kTiff, file, TiffSettings(compression));
        for (int page = 0; page < 3; ++page) {
            RowLayout f = FormatOf(kinds[page]);
            // Heights of 600, 607 and 614 tell the pages apart when they are read back. The third
            // gets 307 of its 614 rows and no EndPage.
            f.height = 600 + 7 * page;
            ASSERT_TRUE(writer->Begin(f)) << writer->error();
            const std::uint32_t rows = page < 2 ? f.height : f.height / 2;
            for (std::uint32_t y = 0; y < rows; ++y) {
                // Adding the page number shifts the pattern by a row, so that pages differ in
                // content as well as in kind. The check further down has to apply the same shift.
                ASSERT_TRUE(writer->WriteRow(RowOf(f, y + page).data())) << writer->error();
            }
            if (page < 2) {
                ASSERT_TRUE(writer->EndPage()) << writer->error();
            }
        }
        // The open page must be dropped before Finish, which is still expected to succeed and to
        // leave a file of two pages.
        writer->AbandonPage();
        ASSERT_TRUE(writer->Finish()) << writer->error();
        writer.reset();
        ASSERT_TRUE(file.Commit(&error)) << error;
        ASSERT_EQ(testhost::TiffPageCount(path), 2u);
        for (unsigned page = 0; page < 2; ++page) {
            RowLayout f = FormatOf(kinds[page]);
            f.height = 600 + 7 * page;
            const DecodedImage image = testhost::DecodeTiff(path, page);
            ASSERT_EQ(image.error, "") << "page " << page;
            ASSERT_EQ(image.height, f.height);
            ASSERT_EQ(image.channels, f.pixelType == TWPT_RGB ? 3 : 1);
            for (std::uint32_t y = 0; y < f.height; ++y) {
                const std::vector<std::uint8_t> expected =
                    testhost::ExpandRow(RowOf(f, y + page).data(), f.width, f.bitsPerPixel);
                ASSERT_EQ(std::vector<std::uint8_t>(image.Row(y), image.Row(y) + expected.size()), expected)
                    << "page " << page << ", row " << y;
            }
        }
    }
}

// Until the commit the bytes live in a temporary file in the destination's own folder; after it
// the folder holds the finished file and nothing else.
TEST(OutputFile, AppearsUnderItsNameOnlyOnCommit) {
    ScratchFolder folder;
    const std::string path = folder.File("page.pgm");
    OutputFile file(path);
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    // The smallest useful PGM: a header and one gray pixel. The pixel is 0x80 because fputs stops
    // at a zero byte. No flush follows, so the commit must see to it that buffered bytes reach the
    // file.
    std::fputs("P5\n1 1\n255\n\x80", file.stream());
    EXPECT_FALSE(testhost::FileExists(path));
    ASSERT_EQ(folder.Entries().size(), 1u);
    EXPECT_EQ(folder.File(folder.Entries()[0]), file.temporaryPath());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
    EXPECT_EQ(testhost::ReadText(path), "P5\n1 1\n255\n\x80");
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
        // Leaving this block without a commit stands for a run that gave up. The destructor has to
        // remove the temporary file and keep away from the earlier scan.
        OutputFile file(path);
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        std::fputs("half an image", file.stream());
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.png"});
    EXPECT_EQ(testhost::ReadText(path), "earlier scan");
}

TEST(OutputFile, UnwritableDestinationsAreRefusedAtCreate) {
    ScratchFolder folder;
    struct Case {
        std::string path;
        const char* reasonPart;
    };
    // The system's own reason for a missing folder differs by platform, so the expected part of
    // the message does too. The refusal of a folder as destination has one wording on both.
    const Case cases[] = {
#if defined(_WIN32)
        {folder.File("no-such-folder/page.png"), "(error 3)"},
#else
        {folder.File("no-such-folder/page.png"), "No such file or directory"},
#endif
        {folder.path(), "it is a folder"},
    };
    for (const Case& c : cases) {
        OutputFile file(c.path);
        std::string error;
        EXPECT_FALSE(file.Create(&error)) << c.path;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    // A refused Create must not leave a temporary file behind either.
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(OutputFile, ANameOfAnyValidLengthCanBeSaved) {
    // The temporary name does not grow with the destination's.
    ScratchFolder folder;
    // 251 letters and ".pgm" make 255, the usual limit for one file name. A temporary name made by
    // adding to this one would be too long to create.
    const std::string name = std::string(251, 'n') + ".pgm";
    OutputFile file(folder.File(name));
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    std::fputs("P5\n1 1\n255\n\x80", file.stream());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{name});
}

TEST(OutputFile, TemporaryNamesAreRandomAndRecognised) {
    ScratchFolder folder;
    // Both outputs aim at the same destination and are open at once, as two runs at the same time
    // would be. Neither is committed, so the folder holds just their two temporary files when it
    // is listed.
    OutputFile first(folder.File("page.png"));
    OutputFile second(folder.File("page.png"));
    std::string error;
    ASSERT_TRUE(first.Create(&error)) << error;
    ASSERT_TRUE(second.Create(&error)) << error;
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    for (const std::string& entry : folder.Entries()) {
        EXPECT_TRUE(IsTemporaryFileName(entry)) << entry;
        EXPECT_EQ(entry.find("page"), std::string::npos) << "derived from the destination: " << entry;
    }
    // Near misses of ".korvane-scan-abcdefghijkl.part": too few letters, capitals, no leading dot,
    // something after the suffix, and a name built on the destination's. Recognition has to be
    // this strict because the cleaning of stale files deletes by it.
    for (const char* name : {".korvane-scan-abc.part", ".korvane-scan-ABCDEFGHIJKL.part", "korvane-scan-abcdefghijkl.part",
                             ".korvane-scan-abcdefghijkl.partx", ".page.png.korvane-scan-1234.part"}) {
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
    }
}

#if !defined(_WIN32)
TEST(ImageWritersDeathTest, AFullDiskIsReportedAsSuch) {
    // A file size limit stands in for the full disk: each write past it
    // fails as on a full one. libtiff alone once blamed its own size limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FileType format : {FileType::kTiff, FileType::kPng, FileType::kBmp, FileType::kPnm}) {
        SCOPED_TRACE(FileTypeName(format));
        ScratchFolder folder;
        const std::string path = folder.File(std::string("page.") + FormatExtension(format));
        // The limit and the ignored signal would hold for the rest of the process, so they are set
        // in a child that exits. Ignoring SIGXFSZ turns the kill into a failed write with EFBIG,
        // whose text is "File too large". The page is 4000 * 3 * 200 = 2,400,000 bytes against a
        // limit of 4096.
        EXPECT_EXIT(
            {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                limit.rlim_cur = limit.rlim_max = 4096;
                setrlimit(RLIMIT_FSIZE, &limit);
                RowLayout big = FormatOf(TWPT_RGB);
                big.width = 4000;
                big.height = 200;
                const std::string error = Write(path, format, big);
                std::fprintf(stderr, "[%s]", error.c_str());
                std::exit(error.find("File too large") != std::string::npos ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(ImageWritersDeathTest, AMultiPageTiffOnAFullDiskKeepsItsWholePages) {
    // The disk fills during page 2, with page 1 ended: page 1 stays, as
    // the tool's "keeping book.tif (1 page)" says. Once the full disk cost
    // every page.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (TiffCompression compression : {TiffCompression::kNone, TiffCompression::kLzw, TiffCompression::kDeflate}) {
        SCOPED_TRACE("compression " + std::to_string(static_cast<int>(compression)));
        ScratchFolder folder;
        const std::string path = folder.File("book.tif");
        const RowLayout small = FormatOf(TWPT_GRAY);
        // Page 1 has 65 bytes of pixels and fits well under 64 KiB; page 2 has 4,800,000 and
        // can't. The child's exit code names the step that went wrong: 2 for the setup or the
        // expected failure, 3 for Finish, 4 for the commit and 5 for the file read back.
        EXPECT_EXIT(
            {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                limit.rlim_cur = limit.rlim_max = 64 * 1024;
                setrlimit(RLIMIT_FSIZE, &limit);
                OutputFile file(path);
                std::string error;
                std::unique_ptr<MultiPageWriter> writer;
                bool ok = file.Create(&error);
                if (ok) {
                    writer = MakeMultiPageWriter(FileType::kTiff, file, TiffSettings(compression));
                    ok = writer->Begin(small);
                }
                for (std::uint32_t y = 0; ok && y < small.height; ++y) {
                    ok = writer->WriteRow(RowOf(small, y).data());
                }
                ok = ok && writer->EndPage();
                RowLayout big = FormatOf(TWPT_RGB);
                big.width = 4000;
                big.height = 400;
                bool pageFailed = false;
                if (ok && writer->Begin(big)) {
                    for (std::uint32_t y = 0; y < big.height && !pageFailed; ++y) {
                        std::vector<std::uint8_t> row(big.RowBytes());
                        // Noise, so no compression brings it under the limit.
                        for (std::size_t i = 0; i < row.size(); ++i) {
                            // Takes bits 13 to 20 of a product that jumps widely from byte to
                            // byte: row 0 starts 0, 187, 119. The pattern of RowOf repeats after
                            // 256 bytes and would compress far too well.
                            row[i] = static_cast<std::uint8_t>((i * 2654435761u + y * 40503u) >> 13);
                        }
                        pageFailed = !writer->WriteRow(row.data());
                    }
                    // A writer may hold rows back, so the failed write can surface when the page
                    // ends and not in WriteRow. Both count as the failure expected here.
                    pageFailed = pageFailed || !writer->EndPage();
                }
                std::fprintf(stderr, "[page 2: %s]", writer != nullptr ? writer->error().c_str() : error.c_str());
                if (!ok || !pageFailed || writer->error().find("File too large") == std::string::npos) {
                    // The test of ok comes first in the condition because writer is still null
                    // when Create failed, and its error could not be asked for.
                    std::exit(2);
                }
                writer->AbandonPage();
                if (!writer->Finish()) {
                    std::fprintf(stderr, "[finish: %s]", writer->error().c_str());
                    std::exit(3);
                }
                writer.reset();
                if (!file.Commit(&error)) {
                    std::fprintf(stderr, "[commit: %s]", error.c_str());
                    std::exit(4);
                }
                // Checked here: the threadsafe style runs this in a fresh
                // process, with a scratch folder of its own.
                const DecodedImage image = testhost::DecodeTiff(path, 0);
                bool same = image.error.empty() && image.height == small.height;
                for (std::uint32_t y = 0; same && y < small.height; ++y) {
                    const std::vector<std::uint8_t> expected =
                        testhost::ExpandRow(RowOf(small, y).data(), small.width, 8);
                    // The loop runs while same holds, so a file that failed to decode or has
                    // another height is not indexed.
                    same = std::equal(expected.begin(), expected.end(), image.Row(y));
                }
                std::fprintf(stderr, "[kept %u pages: %s]", testhost::TiffPageCount(path), image.error.c_str());
                std::exit(testhost::TiffPageCount(path) == 1 && same ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(OutputFile, AFileThatCannotBeReplacedIsFoundBeforeTheScan) {
    // Another user's file in a sticky folder, as in /tmp: the rename at the
    // end would fail, after the whole scan.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the file another owner";
    }
    ScratchFolder folder;
    const std::string shared = folder.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // Set by chmod because mkdir's mode is cut by the umask. With the sticky bit, a file in the
    // folder can be renamed over or removed by its owner, the folder's owner or root, even though
    // anyone may write to the folder.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // The child gives up root and still has to pass through the scratch folder to reach the shared
    // one.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string theirs = shared + "/scan.pgm";
    const std::string mine = shared + "/mine.pgm";
    for (const std::string& path : {theirs, mine}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        // Open to all for writing, so that a refusal can come from the ownership and the sticky
        // folder but not from the file's mode.
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    }
    const uid_t nobody = 65534;
    ASSERT_EQ(chown(mine.c_str(), nobody, nobody), 0);
    // Giving up root can't be undone, so a child does it and the test process stays root. An
    // expectation failing in the child would not reach the parent, so the child reports by exit
    // code: 10 for the change of user, 11 for the refusal, 12 for its own file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // groups.
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0) {
            _exit(10);
        }
        OutputFile file(theirs);
        std::string error;
        // Create itself must fail, and the message must begin with this text; a find that returns
        // anything but 0 counts as wrong.
        if (file.Create(&error) || error.find("cannot replace " + theirs + ": it belongs to another user") != 0) {
            _exit(11);
        }
        // Their own file in the same folder is replaced as ever.
        OutputFile own(mine);
        _exit(own.Create(&error) && own.Commit(&error) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat info {};
    ASSERT_EQ(stat(theirs.c_str(), &info), 0);
    // Still root's, so the file was not swapped for one of the child's.
    EXPECT_EQ(info.st_uid, 0u);
}

TEST(OutputFile, AFileIsNeverCreatedThroughALinkAlreadyAtItsName) {
    ScratchFolder folder;
    const std::string victim = folder.File("victim");
    {
        std::FILE* f = std::fopen(victim.c_str(), "wb");
        std::fputs("precious", f);
        std::fclose(f);
    }
    const std::string toVictim = folder.File("link-to-victim");
    const std::string toNowhere = folder.File("link-to-nowhere");
    // One link leads to an existing file and one to a missing one. Following the first would
    // overwrite the victim, and following the second would create "planted" wherever the link
    // points.
    ASSERT_EQ(symlink(victim.c_str(), toVictim.c_str()), 0);
    ASSERT_EQ(symlink(folder.File("planted").c_str(), toNowhere.c_str()), 0);
    for (const std::string& path : {toVictim, toNowhere}) {
        TemporaryFile file;
        std::string why;
        // The link itself counts as an existing name, whether or not its target exists. No stream
        // is handed out, so there is nothing a caller could write through.
        EXPECT_EQ(CreateNewFile(path, &file, &why), NewFile::kExists) << path;
        EXPECT_EQ(file.stream, nullptr);
    }
    EXPECT_EQ(testhost::ReadText(victim), "precious");
    EXPECT_FALSE(testhost::FileExists(folder.File("planted")));
    // The name the tool once used, made predictable by the process id.
    const std::string oldName = folder.File(".page.png.korvane-scan-" + std::to_string(getpid()) + ".part");
    // getpid gives the id of the very process that saves below, so this is the name that would be
    // hit if the temporary file were still named after the process.
    ASSERT_EQ(symlink(victim.c_str(), oldName.c_str()), 0);
    OutputFile output(folder.File("page.png"));
    std::string error;
    ASSERT_TRUE(output.Create(&error)) << error;
    std::fputs("image", output.stream());
    ASSERT_TRUE(output.Commit(&error)) << error;
    EXPECT_EQ(testhost::ReadText(victim), "precious");
    EXPECT_EQ(testhost::ReadText(folder.File("page.png")), "image");
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    ScratchFolder folder;
    const std::string kept = folder.File("kept.pgm");
    const std::string fresh = folder.File("fresh.pgm");
    {
        std::FILE* f = std::fopen(kept.c_str(), "wb");
        std::fclose(f);
    }
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    // Fixes the mask for the new file: 0666 without 022 is 0644. The mask belongs to the whole
    // process, so it is put back after the loop.
    const mode_t previousMask = umask(022);
    for (const std::string& path : {kept, fresh}) {
        OutputFile file(path);
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        ASSERT_TRUE(file.Commit(&error)) << error;
    }
    umask(previousMask);
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits with the set-id and
    // sticky bits. 0640 differs from the 0644 of a new file, so it must have come from the file
    // replaced.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST(OutputFile, ADestinationThatIsALinkIsWrittenThrough) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.File("real"));
    const std::string target = folder.File("real/page.pgm");
    {
        std::FILE* f = std::fopen(target.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    }
    const std::string link = folder.File("page.pgm");
    // The target is relative, so it counts from the folder of the link and not from the working
    // directory of the test.
    ASSERT_EQ(symlink("real/page.pgm", link.c_str()), 0);
    OutputFile file(link);
    std::string error;
    ASSERT_TRUE(file.Create(&error)) << error;
    std::fputs("new", file.stream());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
    EXPECT_EQ(testhost::ReadText(target), "new");
    EXPECT_EQ(std::filesystem::directory_iterator(folder.File("real"))->path().filename(), "page.pgm")
        << "the temporary file belongs beside the target";
    // A link that leads nowhere is refused, as cp refuses it.
    const std::string dangling = folder.File("dangling.pgm");
    // Nothing is at the other end, not even the folder, and Create must say so before any image is
    // written.
    ASSERT_EQ(symlink("missing/page.pgm", dangling.c_str()), 0);
    OutputFile nowhere(dangling);
    EXPECT_FALSE(nowhere.Create(&error));
    EXPECT_NE(error.find("symbolic link to a file that does not exist"), std::string::npos) << error;
}

TEST(OutputFile, AKilledRunsTemporaryFileIsRemovedButALiveRunsIsNot) {
    ScratchFolder folder;
    // Three leftovers: one of the right form that nobody holds, one of the right form that is
    // about to be locked, and one whose name is not of the form. Just the first may go.
    const std::string stale = folder.File(".korvane-scan-abcdefghijkl.part");
    const std::string live = folder.File(".korvane-scan-livelivelive.part");
    const std::string other = folder.File(".korvane-scan-1234.part");
    for (const std::string& path : {stale, live, other}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fclose(f);
    }
    // A live run holds its file.
    const int held = open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file and not to the process, so this lock also stands against
    // another open of the same file from here. That lets one process play both the live run and
    // the one that cleans.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    OutputFile file(folder.File("page.pgm"));
    std::string error;
    // No cleaning is asked for by name: saving a page in the folder has to do it along the way.
    ASSERT_TRUE(file.Create(&error)) << error;
    ASSERT_TRUE(file.Commit(&error)) << error;
    close(held);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{".korvane-scan-1234.part", ".korvane-scan-livelivelive.part",
                                                          "page.pgm"}));
}

TEST(OutputFile, ANewTemporaryFileIsHeldOrGivenUpNeverLostToAnotherRunsCleaning) {
    ScratchFolder folder;
    const std::string name = folder.File(".korvane-scan-abcdefghijkl.part");
    ASSERT_TRUE(IsTemporaryFileName(".korvane-scan-abcdefghijkl.part"));

    // Another run's cleaning removed the file between its create and its lock.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The descriptor stays usable after the unlink and could still be locked, but the name leads
    // to nothing. HoldNewFile must notice that and return false, or the run would write an image
    // that can't be renamed into place.
    ASSERT_EQ(unlink(name.c_str()), 0);
    EXPECT_FALSE(HoldNewFile(fd, name));
    close(fd);

    // Held in time: a cleaning leaves it alone.
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(HoldNewFile(fd, name));
    RemoveStaleTemporaryFiles(folder.File(""));
    EXPECT_TRUE(testhost::FileExists(name));
    // Closing the descriptor ends the hold, and the same cleaning now removes the file. This shows
    // that the lock kept it before, and not its name or its age.
    close(fd);
    RemoveStaleTemporaryFiles(folder.File(""));
    EXPECT_FALSE(testhost::FileExists(name));
}
#endif

}  // namespace
}  // namespace scan
