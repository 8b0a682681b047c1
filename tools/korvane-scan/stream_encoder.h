// The image data of a PDF page or of a JPEG file, turned into one stream
// of bytes by a codec library as the rows arrive: zlib's deflate, CCITT
// Group 4 through libtiff, or JPEG (the platform's encoder, in codecs/). The bytes go to a sink as the encoder's buffer fills, so
// nothing holds a page.
#ifndef KORVANE_SCAN_STREAM_ENCODER_H
#define KORVANE_SCAN_STREAM_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_sink.h"
#include "first_error.h"
#include "row_layout.h"

namespace scan {

// The codecs' own sink, so a JPEG stream goes to the same sinks.
using ByteSink = codecs::ByteSink;

class StreamEncoder : public FirstError {
public:
    virtual ~StreamEncoder() = default;
    // The encoder writes to `sink` until Finish returns.
    virtual bool Begin(const RowLayout& format, ByteSink& sink) = 0;
    // A row in the writers' layout (row_layout.h).
    virtual bool WriteRow(const std::uint8_t* row) = 0;
    // Writes the end of the stream.
    virtual bool Finish() = 0;
    // The entries of a PDF image dictionary that say how the stream
    // decodes: "/Filter /FlateDecode", ...
    virtual std::string PdfFilter(const RowLayout& format) const = 0;
};

// zlib's deflate at `level`, gray and colour rows PNG-filtered (PDF's PNG
// predictors, which PdfFilter names); 16-bit samples are stored most
// significant byte first, as PDF reads them.
std::unique_ptr<StreamEncoder> MakeFlateEncoder(int level);
// CCITT Group 4 of a 1-bit image, by libtiff's encoder; null where the
// platform has none (Windows).
std::unique_ptr<StreamEncoder> MakeGroup4Encoder();
// A baseline JFIF stream of 8-bit gray or colour at `quality` (1 to 100);
// the height must be known.
std::unique_ptr<StreamEncoder> MakeJpegEncoder(int quality);
// The PDF side of a JPEG stream that is written as it came: it encodes
// nothing (the stream's bytes go to the sink directly) and says DCTDecode.
std::unique_ptr<StreamEncoder> MakeKeptJpegStream();

}  // namespace scan

#endif  // KORVANE_SCAN_STREAM_ENCODER_H
