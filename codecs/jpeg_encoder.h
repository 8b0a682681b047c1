// Baseline JFIF streams of 8-bit gray or colour pictures, written to a sink
// as the rows arrive, so nothing holds a whole picture: libjpeg on Linux,
// the Windows Imaging Component on Windows. The virtual scanner compresses
// its pages with it and korvane-scan its JPEG files and PDF pages, so each
// platform has one encoder and one set of bytes for the same rows.
#ifndef KORVANE_CODECS_JPEG_ENCODER_H
#define KORVANE_CODECS_JPEG_ENCODER_H

#include <cstdint>
#include <memory>
#include <string>

#include "byte_sink.h"

namespace codecs {

struct JpegFrame {
    std::uint32_t width = 0;   // 1 to kMaxJpegSide
    std::uint32_t height = 0;  // 1 to kMaxJpegSide, known before the first row
    int components = 1;        // 1 (gray) or 3 (R, G, B)
    int quality = 75;          // 1 to 100 (Wine's encoder ignores it)
    double xDpi = 0;           // written when both are in 1 to 65535
    double yDpi = 0;
};

constexpr std::uint32_t kMaxJpegSide = 65500;

// Begin, Finish and the destructor are called on one thread: on Windows
// that thread joins a COM apartment in Begin and leaves it in the
// destructor. The rows may come from another thread, one call at a time.
class JpegEncoder {
public:
    virtual ~JpegEncoder() = default;
    // Each returns false when the stream cannot go on: error() says why,
    // or is empty when the sink refused the bytes (the sink knows why).
    virtual bool Begin(const JpegFrame& frame, ByteSink& sink) = 0;
    // `width * components` bytes, R, G, B for colour; rows top to bottom.
    virtual bool WriteRow(const std::uint8_t* row) = 0;
    // Writes the rest of the stream, up to its end marker.
    virtual bool Finish() = 0;
    const std::string& error() const { return error_; }

protected:
    bool Fail(const std::string& why) {
        error_ = why;
        return false;
    }

private:
    std::string error_;
};

std::unique_ptr<JpegEncoder> MakeJpegEncoder();

// The frame's own limits, the same on every platform; "" when it fits.
std::string JpegFrameProblem(const JpegFrame& frame);

}  // namespace codecs

#endif  // KORVANE_CODECS_JPEG_ENCODER_H
