// What every encoder is: a writer is given the image's format once, then
// every row in order, then asked to finish; rows arrive in the layout of
// row_layout.h. Which encoder writes which format is writer_factory.h's.
#ifndef KORVANE_SCAN_IMAGE_WRITER_H
#define KORVANE_SCAN_IMAGE_WRITER_H

#include <string>

#include "row_layout.h"
#include "output_file.h"
#include "file_type.h"
#include "row_sink.h"

namespace scan {

class ImageWriter : public RowSink {
public:
    // Writes whatever precedes the rows. False (with error()) when the
    // file cannot be written or the format cannot hold the image.
    virtual bool Begin(const RowLayout& format) = 0;
    // Completes the file after the last row.
    virtual bool Finish() = 0;

    const std::string& error() const { return error_; }

protected:
    bool Fail(const std::string& message) {
        if (error_.empty()) {
            error_ = message;
        }
        return false;
    }

private:
    std::string error_;
};

// A writer of many pages into one file: Begin starts each page, EndPage
// completes it; AbandonPage drops a page begun, keeping those ended before;
// Finish completes the file (ending a page still open).
class MultiPageWriter : public ImageWriter {
public:
    virtual bool EndPage() = 0;
    virtual void AbandonPage() = 0;
};

}  // namespace scan

#endif  // KORVANE_SCAN_IMAGE_WRITER_H
