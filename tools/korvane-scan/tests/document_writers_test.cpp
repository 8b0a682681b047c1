// The PDF and JPEG writers in-process: the PDF's structure as a reader
// finds it (pixels are checked by pdfimages in documents_check.sh), what a
// page abandoned midway leaves, pages of unknown length, the refusals, and
// a full disk at every write, the cross-reference table included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "collected_bytes.h"
#include "decoded_image.h"
#include "sample_order.h"
#include "stream_encoder.h"
#include "writer_factory.h"
#include "output_file.h"
#include "pdf_structure.h"
#include "pdf_syntax.h"
#include "scratch_folder.h"

namespace scan {
namespace {

using testhost::PdfStructure;
using testhost::ReadPdfStructure;
using testhost::ScratchFolder;

// Any type other than black-and-white or gray gets 24 bits; tests of 16-bit samples change
// bitsPerPixel afterwards. At 150 dpi a pixel is 72 / 150 = 0.48 points, from which the expected
// MediaBox values follow.
RowLayout Page(std::uint16_t pixelType, std::uint32_t width, std::uint32_t height) {
    RowLayout f;
    f.width = width;
    f.height = height;
    f.pixelType = pixelType;
    f.bitsPerPixel = pixelType == TWPT_BW ? 1 : (pixelType == TWPT_GRAY ? 8 : 24);
    f.xDpi = 150;
    f.yDpi = 150;
    return f;
}

// Rows that deflate cannot shrink much, so a page spans many writes.
std::vector<std::uint8_t> NoisyRow(const RowLayout& f, std::uint32_t y) {
    // The bytes depend on y and the row's length alone, so a test can call this again to get the
    // row it wrote and compare. Two pages with rows of the same length therefore hold the same
    // bytes.
    std::vector<std::uint8_t> row(f.RowBytes());
    std::uint32_t state = 2463534242u ^ (y * 2654435761u);
    for (std::uint8_t& byte : row) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return row;
}

// What WritePages does for one page: Begin with the format, write that many rows, then end or
// abandon it.
struct PagePlan {
    RowLayout format;
    std::uint32_t rows;  // written; the height unless the length is unknown
    // Drops the page after its rows instead of ending it; rows may then be fewer than the height,
    // as in 12 of 30.
    bool abandon;
};

// The pages into one file through the multi-page writer, as a batch
// writes them; empty, or the first error.
std::string WritePages(const std::string& path, FileType type, const std::vector<PagePlan>& pages,
                       const WriterSettings& settings = WriterSettings()) {
    // Declared before the writers, which refer to it, so it outlives them on each return. An early
    // return leaves it uncommitted, and the tests rely on that to find no file in the folder
    // afterwards.
    OutputFile file(path);
    std::string error;
    if (!file.Create(&error)) {
        return error;
    }
    // JPEG and PNG plans go this way. The abandon flag is not looked at here, and an empty plan
    // throws from at(0).
    if (!FileTypeHoldsPages(type)) {
        // One image, the plan's first page.
        const PagePlan& page = pages.at(0);
        std::unique_ptr<ImageWriter> single = MakeImageWriter(type, file, settings);
        if (!single->Begin(page.format)) {
            return single->error();
        }
        for (std::uint32_t y = 0; y < page.rows; ++y) {
            if (!single->WriteRow(NoisyRow(page.format, y).data())) {
                return single->error();
            }
        }
        if (!single->Finish()) {
            return single->error();
        }
        // The writer goes before the commit, so nothing that refers to the file is left when it
        // gets its final state.
        single.reset();
        return file.Commit(&error) ? std::string() : error;
    }
    // One writer serves the whole plan: each page is Begin, its rows, then EndPage or AbandonPage,
    // and Finish comes once after the last page. AbandonPage gives no result to check, so a page
    // dropped midway does not end the loop.
    std::unique_ptr<MultiPageWriter> writer = MakeMultiPageWriter(type, file, settings);
    for (const PagePlan& page : pages) {
        if (!writer->Begin(page.format)) {
            return writer->error();
        }
        // Counts the plan's rows and not the format's height, which is 0 for a page of unknown
        // length.
        for (std::uint32_t y = 0; y < page.rows; ++y) {
            if (!writer->WriteRow(NoisyRow(page.format, y).data())) {
                return writer->error();
            }
        }
        if (page.abandon) {
            writer->AbandonPage();
        } else if (!writer->EndPage()) {
            return writer->error();
        }
    }
    if (!writer->Finish()) {
        return writer->error();
    }
    writer.reset();
    return file.Commit(&error) ? std::string() : error;
}

// Writes the same two kept pages twice, once with abandoned pages among them, and compares the
// files. An abandoned page that used up an object number or left bytes behind would shift what
// follows and show as a difference.
TEST(PdfWriter, EveryObjectIsWhereTheTableSaysAndAnAbandonedPageLeavesNoTrace) {
    ScratchFolder folder;
    const std::vector<PagePlan> kept = {{Page(TWPT_GRAY, 13, 5), 5, false}, {Page(TWPT_BW, 13, 7), 7, false}};
    std::vector<PagePlan> withAbandoned = kept;
    // One page is dropped between two kept ones and one after the last, so both a following page
    // and the closing page tree and table must come out as if it had not been there.
    withAbandoned.insert(withAbandoned.begin() + 1, PagePlan{Page(TWPT_RGB, 40, 30), 12, true});
    withAbandoned.push_back({Page(TWPT_RGB, 9, 9), 3, true});
    WriterSettings titled;
    titled.pdfTitle = "Minutes";
    ASSERT_EQ(WritePages(folder.File("kept.pdf"), FileType::kPdf, kept, titled), "");
    ASSERT_EQ(WritePages(folder.File("abandoned.pdf"), FileType::kPdf, withAbandoned, titled), "");
    const PdfStructure pdf = ReadPdfStructure(folder.File("abandoned.pdf"));
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.pages, 2u);
    // The catalog, the page tree, the information; each page's image, its
    // length, its content and the page itself.
    EXPECT_EQ(pdf.objects, 3u + 2 * 4);
    // The two files are written one after the other and may carry different times, so the dates
    // are taken out before the bytes are compared.
    EXPECT_EQ(testhost::WithoutDate(pdf.bytes), testhost::WithoutDate(ReadPdfStructure(folder.File("kept.pdf")).bytes));
    // 13 x 5 pixels at 150 dpi, in points, unrounded.
    EXPECT_NE(pdf.bytes.find("/MediaBox [0 0 6.24 2.4]"), std::string::npos);
    EXPECT_NE(pdf.bytes.find("/Title (Minutes)"), std::string::npos);
    EXPECT_NE(pdf.bytes.find("/Producer (korvane-scan)"), std::string::npos);
#if defined(_WIN32)
    EXPECT_EQ(pdf.bytes.find("/CCITTFaxDecode"), std::string::npos) << "no Group 4 encoder on Windows";
#else
    EXPECT_NE(pdf.bytes.find("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 13 /Rows 7 >>"),
              std::string::npos);
#endif
    // Just the two committed PDFs: no temporary file stays beside them.
    EXPECT_EQ(folder.Entries().size(), 2u);
}

TEST(PdfWriter, APageOfUnknownLengthIsAsLongAsItsRowsAndJpegPagesAreAskedFor) {
    ScratchFolder folder;
    // Height 0 with heightKnown false: the 11 rows written decide the length. At 0.48 points a
    // pixel, 20 x 11 becomes the MediaBox 9.6 x 5.28 expected below.
    RowLayout unknown = Page(TWPT_GRAY, 20, 0);
    unknown.heightKnown = false;
    WriterSettings jpeg;
    // The setting holds for the whole file, yet each of the three pages answers it differently:
    // the one of unknown height stays Flate, the RGB one becomes DCT, and the 1-bit one keeps a
    // lossless filter.
    jpeg.pdfJpegPages = true;
    jpeg.jpegQuality = 75;
    ASSERT_EQ(WritePages(folder.File("pages.pdf"), FileType::kPdf,
                         {{unknown, 11, false}, {Page(TWPT_RGB, 16, 8), 8, false}, {Page(TWPT_BW, 16, 8), 8, false}},
                         jpeg),
              "");
    const PdfStructure pdf = ReadPdfStructure(folder.File("pages.pdf"));
    ASSERT_EQ(pdf.error, "");
    EXPECT_EQ(pdf.pages, 3u);
    // The height follows the image as an object of its own; JPEG needs it
    // before the first row, so that page is lossless.
    const std::size_t first = pdf.bytes.find("/Width 20 /Height 6 0 R ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(pdf.bytes.find("6 0 obj\n11\nendobj"), std::string::npos);
    EXPECT_NE(pdf.bytes.find("/FlateDecode", first), std::string::npos);
    EXPECT_NE(pdf.bytes.find("/MediaBox [0 0 9.6 5.28]"), std::string::npos);
    EXPECT_NE(pdf.bytes.find("/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"),
              std::string::npos);
    // 1-bit pages are never JPEG.
    EXPECT_NE(pdf.bytes.find("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /"),
              std::string::npos);
    EXPECT_EQ(pdf.bytes.find("/BitsPerComponent 1 /Filter /DCTDecode"), std::string::npos);
}

// A zlib stream inflated; empty unless it is whole.
std::vector<std::uint8_t> Inflated(const std::uint8_t* data, std::size_t size, std::size_t uncompressed) {
    // One byte of room more than expected: a stream one byte too long comes back one byte too
    // long, and a longer one fails for lack of room and gives an empty result. Either way the
    // comparison with the expected bytes fails.
    std::vector<std::uint8_t> samples(uncompressed + 1);
    uLongf inflated = static_cast<uLongf>(samples.size());
    if (uncompress(samples.data(), &inflated, data, static_cast<uLong>(size)) != Z_OK) {
        return {};
    }
    samples.resize(inflated);
    return samples;
}

// The first image's stream, inflated.
std::vector<std::uint8_t> InflatedImage(const std::string& pdf, std::size_t uncompressed) {
    // Looks for the image's dictionary first, so that the stream of another object is not taken.
    // If either search finds nothing, the next one starts at npos and finds nothing too, so the
    // one check below covers both. The 7 added later is the length of "stream\n".
    const std::size_t start = pdf.find("stream\n", pdf.find("/Subtype /Image"));
    const std::size_t end = pdf.find("\nendstream", start);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return Inflated(reinterpret_cast<const std::uint8_t*>(pdf.data() + start + 7), end - start - 7, uncompressed);
}

// Undoes PDF's PNG predictors (/Predictor 15): each row a filter type and
// the row filtered against the bytes `bpp` to its left and the row above.
std::vector<std::uint8_t> Unpredicted(const std::vector<std::uint8_t>& predicted, std::size_t rowBytes,
                                      std::size_t bpp) {
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> above(rowBytes, 0);
    // Steps over records of one type byte and rowBytes data bytes. An incomplete record at the end
    // is left out, so a cut stream gives fewer rows and not a read past the end.
    for (std::size_t at = 0; at + rowBytes + 1 <= predicted.size(); at += rowBytes + 1) {
        const std::uint8_t type = predicted[at];
        std::vector<std::uint8_t> row(predicted.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                      predicted.begin() + static_cast<std::ptrdiff_t>(at + 1 + rowBytes));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The row is decoded in place from left to right, so row[i - bpp] already holds the
            // final value, as does `above`. Neighbours outside the image count as 0, as PNG
            // defines it.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above[i];
            const int c = i >= bpp ? above[i - bpp] : 0;
            const int p = a + b - c;
            // Takes the neighbour nearest to p, with ties going to a, then b, then c; another
            // order would decode some bytes wrongly. With a = 10, b = 20, c = 15, p is 15, the
            // distances are 5, 5 and 0, and c is chosen.
            const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                              : std::abs(p - b) <= std::abs(p - c)                                      ? b
                                                                                                       : c;
            // Indexed by the row's filter type: none, left, above, average, Paeth. The average is
            // taken in int, so 200 and 100 give 150 and the sum does not wrap at 256.
            const int predictions[] = {0, a, b, (a + b) / 2, paeth};
            // Must come before the lookup, as the table has five entries. The empty result then
            // differs from any expected image.
            if (type > 4) {
                return {};
            }
            // The cast keeps the sum modulo 256, which undoes the encoder's subtraction: 250 + 10
            // gives 4.
            row[i] = static_cast<std::uint8_t>(row[i] + predictions[type]);
        }
        rows.insert(rows.end(), row.begin(), row.end());
        above = row;
    }
    return rows;
}

// Rows that suit different filters: noise, flat runs, a gradient.
std::vector<std::uint8_t> MixedRow(const RowLayout& f, std::uint32_t y) {
    // Rows go in threes by y % 3: noise, a gradient rising by 1 a byte, and the constant 77.
    // Dividing y by 3 gives each noise row a seed of its own: rows 0, 3 and 6 use 0, 1 and 2.
    std::vector<std::uint8_t> row = NoisyRow(f, y / 3);
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (y % 3 == 1) {
            row[i] = static_cast<std::uint8_t>(i + y);
        } else if (y % 3 == 2) {
            row[i] = 77;
        }
    }
    if (f.bitsPerPixel == 1) {
        // Clears the bits after the last pixel, so that the comparison covers pixels and not
        // padding. With 301 pixels in 38 bytes the shift is 304 - 301 = 3 and the mask 0xF8.
        row.back() &= static_cast<std::uint8_t>(0xFF << (row.size() * 8 - f.width));
    }
    return row;
}

TEST(PdfWriter, LosslessPagesArePngPredictedRowsButOneBitPagesDecodeToTheirSamples) {
    struct Case {
        const char* name;
        std::uint16_t pixelType;
        std::uint16_t bitsPerPixel;
        const char* filter;
    };
    // The filter text is compared whole, so the 1-bit case also demands that no DecodeParms
    // follow. Its stream is checked as plain rows for the same reason.
    const Case cases[] = {
        {"gray", TWPT_GRAY, 8, "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns 301 >>"},
        {"rgb", TWPT_RGB, 24, "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns 301 >>"},
        {"gray16", TWPT_GRAY, 16, "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent 16 /Columns 301 >>"},
        {"rgb48", TWPT_RGB, 48, "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 16 /Columns 301 >>"},
        {"bw", TWPT_BW, 1, "/Filter /FlateDecode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowLayout f = Page(c.pixelType, 301, 40);
        f.bitsPerPixel = c.bitsPerPixel;
        // The encoder runs alone here, with no PDF around it, so the collected bytes are the bare
        // zlib stream.
        std::unique_ptr<StreamEncoder> encoder = MakeFlateEncoder(4);
        EXPECT_EQ(encoder->PdfFilter(f), c.filter);
        testhost::CollectedBytes stream;
        ASSERT_TRUE(encoder->Begin(f, stream));
        std::vector<std::uint8_t> expected;
        for (std::uint32_t y = 0; y < f.height; ++y) {
            const std::vector<std::uint8_t> row = MixedRow(f, y);
            ASSERT_TRUE(encoder->WriteRow(row.data()));
            // For 16-bit samples on a little-endian host, i ^ 1 swaps the bytes of each pair: 0
            // reads 1 and 1 reads 0. The index stays in range because such a row has an even
            // number of bytes.
            for (std::size_t i = 0; i < row.size(); ++i) {
                // PDF reads 16-bit samples most significant byte first.
                expected.push_back(f.BitsPerSample() == 16 && HostIsLittleEndian() ? row[i ^ 1] : row[i]);
            }
        }
        ASSERT_TRUE(encoder->Finish());
        // Predicted rows carry one filter byte each, hence f.height more bytes: 40 here. The 1-bit
        // stream has none, and the extra room does it no harm, as the result is cut to what was
        // inflated.
        const std::vector<std::uint8_t> inflated =
            Inflated(stream.bytes.data(), stream.bytes.size(), expected.size() + f.height);
        if (c.pixelType == TWPT_BW) {
            EXPECT_EQ(inflated, expected);
        } else {
            EXPECT_EQ(Unpredicted(inflated, f.RowBytes(), f.bitsPerPixel / 8), expected);
        }
    }
}

TEST(PdfWriter, SixteenBitSamplesAreStoredMostSignificantByteFirst) {
    ScratchFolder folder;
    RowLayout wide = Page(TWPT_RGB, 5, 3);
    wide.bitsPerPixel = 48;
    ASSERT_EQ(WritePages(folder.File("wide.pdf"), FileType::kPdf, {{wide, 3, false}}), "");
    const PdfStructure pdf = ReadPdfStructure(folder.File("wide.pdf"));
    ASSERT_EQ(pdf.error, "");
    EXPECT_NE(pdf.bytes.find("/ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter /FlateDecode /DecodeParms << "
                             "/Predictor 15 /Colors 3 /BitsPerComponent 16 /Columns 5 >>"),
              std::string::npos);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < 3; ++y) {
        const std::vector<std::uint8_t> row = NoisyRow(wide, y);
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            // Read through a 16-bit variable and split by shifts, the sample gives the same
            // expected bytes on a host of either byte order.
            std::uint16_t sample;
            std::memcpy(&sample, &row[i], 2);  // the host's order, as rows arrive
            expected.push_back(static_cast<std::uint8_t>(sample >> 8));
            expected.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        }
    }
    // Three more bytes for the three rows' filter types, and 6 bytes from a pixel to its left
    // neighbour: three samples of 2 bytes.
    EXPECT_EQ(Unpredicted(InflatedImage(pdf.bytes, expected.size() + 3), wide.RowBytes(), 6), expected);
}

TEST(JpegWriter, GrayAndColourOfAnyLengthAndClearRefusals) {
    ScratchFolder folder;
    RowLayout unknown = Page(TWPT_RGB, 30, 0);
    unknown.heightKnown = false;
    // Both runs write 20 rows to the same path, so the second commit also has to replace the first
    // file. A JPEG file accepts the unknown height that a JPEG page in a PDF does not.
    for (const RowLayout& format : {Page(TWPT_GRAY, 30, 20), unknown}) {
        OutputFile file(folder.File("page.jpg"));
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        std::unique_ptr<ImageWriter> writer = MakeImageWriter(FileType::kJpeg, file);
        ASSERT_TRUE(writer->Begin(format)) << writer->error();
        for (std::uint32_t y = 0; y < 20; ++y) {
            ASSERT_TRUE(writer->WriteRow(NoisyRow(format, y).data())) << writer->error();
        }
        ASSERT_TRUE(writer->Finish()) << writer->error();
        writer.reset();
        ASSERT_TRUE(file.Commit(&error)) << error;
        const std::vector<std::uint8_t> bytes = testhost::ReadAll(folder.File("page.jpg"));
        // Keeps the marker checks below from indexing an empty or tiny file.
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);  // SOI
        EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
        EXPECT_EQ(bytes.back(), 0xD9);  // EOI
    }
    struct Refusal {
        RowLayout format;
        const char* reason;
    };
    RowLayout wide = Page(TWPT_GRAY, 8, 8);
    wide.bitsPerPixel = 16;
    for (const Refusal& r : {Refusal{wide, "cannot hold 16-bit samples: scan with --depth 8"},
                             Refusal{Page(TWPT_BW, 8, 8), "holds no black-and-white images"}}) {
        // The file is created before Begin refuses the format. It is not committed, and the
        // folder's listing at the end shows that a refusal leaves nothing behind.
        OutputFile file(folder.File("refused.jpg"));
        std::string error;
        ASSERT_TRUE(file.Create(&error)) << error;
        std::unique_ptr<ImageWriter> writer = MakeImageWriter(FileType::kJpeg, file);
        EXPECT_FALSE(writer->Begin(r.format));
        EXPECT_NE(writer->error().find(r.reason), std::string::npos) << writer->error();
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.jpg"});
}

TEST(PdfSyntax, NumbersAndTextAsPdfSpellsThem) {
    struct Number {
        double value;
        const char* text;
    };
    // At most six decimals, with trailing zeros dropped. PDF has no exponent form, so 0.0000001
    // must become 0 and not 1e-07.
    for (const Number& n : {Number{612, "612"}, Number{6.24, "6.24"}, Number{1.0 / 3, "0.333333"},
                            Number{-2.5, "-2.5"}, Number{0.0000001, "0"}, Number{595.44, "595.44"}}) {
        EXPECT_EQ(PdfNumber(n.value), n.text) << n.value;
    }
    struct Text {
        const char* utf8;
        const char* pdf;
    };
    // Plain ASCII becomes a literal string with parentheses and backslashes escaped; a line break
    // or a non-ASCII character turns the whole text into UTF-16BE hex after the mark FEFF. U+1F4C4
    // needs the surrogates D83D and DCC4. The last text is not valid UTF-8, and its bytes E9 are
    // each taken as the character of that number.
    for (const Text& t : {Text{"Minutes", "(Minutes)"}, Text{"a (b) \\c", "(a \\(b\\) \\\\c)"},
                          Text{"R\xC3\xA9sum\xC3\xA9", "<FEFF005200E900730075006D00E9>"},
                          Text{"\xF0\x9F\x93\x84", "<FEFFD83DDCC4>"}, Text{"line\nbreak", "<FEFF006C0069006E0065000A0062007200650061006B>"},
                          Text{"\xE9t\xE9", "<FEFF00E9007400E9>"}}) {
        EXPECT_EQ(PdfTextString(t.utf8), t.pdf) << t.utf8;
    }
    EXPECT_EQ(PdfDate(0), "(D:19700101000000Z)");
}

#if !defined(_WIN32)
// A child process whose file size limit is `limit` bytes writes the file:
// 0 when it saved it, 2 when it failed saying the disk is full (the limit
// fails each write past it as a full disk does), 1 otherwise.
int WriteUnderLimit(std::uint64_t limit, const std::string& path, FileType type, const std::vector<PagePlan>& pages) {
    // Output still buffered would be copied into the child and could then be written by both
    // processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal kills the process at the first write past the limit. Ignored, it
        // lets the write fail with EFBIG, whose message is the "File too large" looked for below.
        // The signal setting and the limit stay in the child, so the tests themselves run on
        // unlimited.
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{};
        size.rlim_cur = size.rlim_max = limit;
        setrlimit(RLIMIT_FSIZE, &size);
        const std::string error = WritePages(path, type, pages);
        // WritePages has returned, so its file and writer have already cleaned up. _exit then
        // skips the exit handlers and stream flushes inherited from the test process.
        _exit(error.empty() ? 0 : (error.find("File too large") != std::string::npos ? 2 : 1));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which matches neither result the caller accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DocumentWriters, AFullDiskAtEveryWriteSavesTheWholeFileOrNothing) {
    struct Case {
        const char* name;
        FileType type;
        std::vector<PagePlan> pages;
    };
    // Pages of several of the output stream's 256 KiB buffers each.
    const Case cases[] = {
        {"book.pdf", FileType::kPdf,
         {{Page(TWPT_RGB, 400, 300), 300, false}, {Page(TWPT_GRAY, 700, 500), 500, false},
          {Page(TWPT_BW, 2000, 900), 900, false}}},
        {"page.jpg", FileType::kJpeg, {{Page(TWPT_RGB, 600, 500), 500, false}}},
        // Bands compressed on several threads, in one file's chunks.
        {"page.png", FileType::kPng, {{Page(TWPT_RGB, 600, 500), 500, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder clean;
        ASSERT_EQ(WritePages(clean.File(c.name), c.type, c.pages), "");
        // The limits are counted from this text, so WithoutDate has to keep the length: a shorter
        // text would make the limit `size` too small for the real file.
        const std::string whole = testhost::WithoutDate(testhost::ReadText(clean.File(c.name)));
        const std::uint64_t size = whole.size();
        // Every buffer's write, and each byte around the end: the last
        // page's end, the page tree, the table and the trailer.
        std::vector<std::uint64_t> limits = {0, 1, 4096};
        // The step is 69635 bytes, so each 256 KiB buffer meets at least three limits, at places
        // that shift from one buffer to the next.
        for (std::uint64_t at = 65536; at < size; at += 65536 + 4099) {
            limits.push_back(at);
        }
        // Goes back byte by byte for the last 16 bytes, then in steps of 97: 16, 113, 210, up to
        // 1471.
        for (std::uint64_t back = 1; back <= 1500 && back < size; back += back < 16 ? 1 : 97) {
            limits.push_back(size - back);
        }
        // The exact size, where the save must succeed; one byte less, pushed above, must fail.
        limits.push_back(size);
        for (const std::uint64_t limit : limits) {
            // A new folder for each limit, so what one run leaves cannot be taken for another's.
            ScratchFolder folder;
            const int result = WriteUnderLimit(limit, folder.File(c.name), c.type, c.pages);
            if (limit >= size) {
                ASSERT_EQ(result, 0) << "limit " << limit;
                EXPECT_EQ(testhost::WithoutDate(testhost::ReadText(folder.File(c.name))), whole);
            } else {
                // Demands 2 and not just a failure: the error must also carry the system's reason.
                ASSERT_EQ(result, 2) << "limit " << limit << " of " << size;
                // The message, with its Entries()[0], is evaluated when the expectation fails,
                // which is when there is an entry to name.
                EXPECT_TRUE(folder.Entries().empty()) << "limit " << limit << " left " << folder.Entries()[0];
            }
        }
        // One less than the number of limits, since the last one is the full size and succeeds.
        std::printf("KORVANE-FIGURES document writers: %s of %llu bytes failed cleanly at %zu limits\n", c.name,
                    static_cast<unsigned long long>(size), limits.size() - 1);
    }
}
#endif

}  // namespace
}  // namespace scan
