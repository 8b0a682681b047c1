// A complete JPEG stream decoded into rows of 8-bit gray or R, G, B
// samples, top row first: libjpeg on Linux, the Windows Imaging Component
// on Windows.
#ifndef KORVANE_SCAN_JPEG_DECODER_H
#define KORVANE_SCAN_JPEG_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "row_sink.h"

namespace scan {

// Every row of the stream's `width` x `height` frame, `components` (1 or
// 3) samples a pixel, goes to `sink`. False, with the reason, when the
// stream does not decode or the sink refuses a row (`sinkFailed` then).
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height, int components,
                RowSink& sink, bool* sinkFailed, std::string* why);

}  // namespace scan

#endif  // KORVANE_SCAN_JPEG_DECODER_H
