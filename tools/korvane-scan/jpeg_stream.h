// What a JPEG stream from a source holds, read from its markers alone: is
// it whole (SOI to EOI, nothing after), does it carry its own tables or
// rely on an earlier stream's (an abbreviated stream), and its frame.
#ifndef KORVANE_SCAN_JPEG_STREAM_H
#define KORVANE_SCAN_JPEG_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scan {

struct JpegStreamFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    bool quantizationTables = false;  // a DQT segment
    bool huffmanTables = false;       // a DHT segment
};

// False, with the reason in words, unless `data` is one complete stream
// of a frame that libjpeg and a PDF reader decode (baseline, extended or
// progressive Huffman), ending with its EOI.
bool InspectJpegStream(const std::uint8_t* data, std::size_t size, JpegStreamFacts* facts, std::string* why);

// The DQT and DHT segments of a stream, markers included, in order.
std::vector<std::uint8_t> JpegTables(const std::uint8_t* data, std::size_t size);

// An abbreviated stream made whole: `tables` put in after its SOI.
std::vector<std::uint8_t> WithJpegTables(const std::uint8_t* data, std::size_t size,
                                         const std::vector<std::uint8_t>& tables);

}  // namespace scan

#endif  // KORVANE_SCAN_JPEG_STREAM_H
