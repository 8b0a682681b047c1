// What every encoder is: a writer is given the image's format once, then
// every row in order, then asked to finish; rows arrive in the layout of
// row_layout.h. Which encoder writes which format is writer_factory.h's.
#ifndef KORVANE_SCAN_IMAGE_WRITER_H
#define KORVANE_SCAN_IMAGE_WRITER_H

#include <string>

#include "row_layout.h"
#include "output_file.h"
#include "file_type.h"
#include "first_error.h"
#include "row_sink.h"

namespace scan {

class ImageWriter : public RowSink, public FirstError {
public:
    // Writes whatever precedes the rows. False (with error()) when the
    // file cannot be written or the format cannot hold the image.
    virtual bool Begin(const RowLayout& format) = 0;
    // Completes the file after the last row.
    virtual bool Finish() = 0;

    // In place of Begin and the rows: the image as one complete baseline
    // JPEG stream of `format`, written as it is (no decoding, no second
    // encoding), for the formats that hold JPEG data (KeepsJpegStreams).
    virtual bool WriteJpegStream(const RowLayout& format, const std::uint8_t* data, std::size_t size) {
        (void)format;
        (void)data;
        (void)size;
        return Fail("this format does not hold a JPEG stream as it is");
    }
};

// A writer of many pages into one file: Begin starts each page, EndPage
// completes it; AbandonPage drops a page begun, keeping those ended before;
// Finish completes the file (ending a page still open).
class MultiPageWriter : public ImageWriter {
public:
    virtual bool EndPage() = 0;
    virtual void AbandonPage() = 0;
};

// The choices of the formats that have some.
struct WriterSettings {
    TiffCompression tiffCompression = TiffCompression::kLzw;
    // JPEG files, and PDF pages with pdfJpegPages: 1 to 100.
    int jpegQuality = 90;
    // A PDF's gray and colour pages as JPEG rather than lossless Flate.
    bool pdfJpegPages = false;
    // A PDF's document title; none when empty.
    std::string pdfTitle;
};

}  // namespace scan

#endif  // KORVANE_SCAN_IMAGE_WRITER_H
