/*
 * Checks the marker structure of a JPEG stream in memory and moves its tables, without decoding
 * any image data. Walk goes from segment to segment and hands those with a length field to a
 * callback, which may end the walk by returning false. InspectJpegStream uses it to gather the
 * frame's facts and refuse kinds the tool does not take; JpegTables uses it to collect the
 * quantization and Huffman tables, which WithJpegTables can insert into another stream.
 */
#include "jpeg_stream.h"

namespace scan {

namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDqt = 0xDB;
constexpr std::uint8_t kDht = 0xC4;

// TEM (0x01) and the restart markers 0xD0 to 0xD7 have no length field, so the two bytes after
// them must not be read as one.
bool StandsAlone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Walks a stream's segments; `visit(marker, at, length)` sees each one
// with a length field (at: its 0xFF), before the scan data that follows an
// SOS is skipped. Stops at EOI: `end` is just past it.
template <typename Visit>
bool Walk(const std::uint8_t* data, std::size_t size, std::size_t* end, std::string* why, Visit visit) {
    if (size < 2 || data[0] != 0xFF || data[1] != kSoi) {
        *why = "it does not begin with a JPEG start-of-image marker";
        return false;
    }
    std::size_t at = 2;
    for (;;) {
        // Stops on the last 0xFF of a run: for FF FF FF DB it moves on by two, leaving FF DB as
        // the marker.
        while (at < size && data[at] == 0xFF && at + 1 < size && data[at + 1] == 0xFF) {
            ++at;  // fill bytes
        }
        if (at + 2 > size) {
            *why = "it ends before its end-of-image marker (EOI)";
            return false;
        }
        if (data[at] != 0xFF) {
            *why = "it holds bytes that are no marker at offset " + std::to_string(at);
            return false;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == kEoi) {
            *end = at + 2;
            return true;
        }
        if (StandsAlone(marker)) {
            at += 2;
            continue;
        }
        if (at + 4 > size) {
            *why = "it ends before its end-of-image marker (EOI)";
            return false;
        }
        // The length is big-endian and counts its own two bytes but not the marker: 00 43 is 67,
        // so the segment takes 69 bytes. Less than 2 is impossible, and the check on the end lets
        // callbacks read up to at + 2 + length.
        const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size) {
            *why = "its segment at offset " + std::to_string(at) + " runs past the end";
            return false;
        }
        if (!visit(marker, at, length)) {
            // The callback has set the reason, if it has one.
            return false;
        }
        at += 2 + length;
        // Only an SOS is followed by data without a length. The skip stops at the next real
        // marker, so further scans are walked by the same loop; if the data runs out, the check at
        // the top reports the missing EOI.
        if (marker != kSos) {
            continue;
        }
        // The entropy-coded data: a 0xFF in it is stuffed (0x00) or a
        // restart marker.
        while (at + 1 < size && !(data[at] == 0xFF && data[at + 1] != 0x00 &&
                                  !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7))) {
            ++at;
        }
    }
}

}  // namespace

bool InspectJpegStream(const std::uint8_t* data, std::size_t size, JpegStreamFacts* facts, std::string* why) {
    JpegStreamFacts found;
    bool frame = false;
    std::size_t end = 0;
    // Markers 0xC0 to 0xCF are frame headers except 0xC4 (Huffman tables), 0xC8 (reserved) and
    // 0xCC (arithmetic conditioning).
    const bool walked = Walk(data, size, &end, why, [&](std::uint8_t marker, std::size_t at, std::size_t length) {
        if (marker == kDqt) {
            found.quantizationTables = true;
        } else if (marker == kDht) {
            found.huffmanTables = true;
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != kDht && marker != 0xC8 && marker != 0xCC) {
            // Sequential and progressive Huffman frames only: arithmetic
            // coding, lossless and hierarchical JPEG are not for PDF.
            if (marker > 0xC2) {
                *why = "it is a kind of JPEG that korvane-scan does not decode (frame marker 0x" +
                       std::string(1, "0123456789ABCDEF"[marker >> 4]) + "0123456789ABCDEF"[marker & 15] + ")";
                return false;
            }
            // The fixed part of a frame header is 8 bytes: length 2, precision 1, height 2, width
            // 2, component count 1. With that checked, the reads up to at + 9 stay inside the
            // segment.
            if (frame || length < 8) {
                *why = frame ? "it holds more than one frame" : "its frame header is too short";
                return false;
            }
            frame = true;
            // Big-endian: 0D B4 gives 13 * 256 + 180 = 3508 rows.
            found.height = std::uint32_t{data[at + 5]} << 8 | data[at + 6];
            found.width = std::uint32_t{data[at + 7]} << 8 | data[at + 8];
            found.components = data[at + 9];
            if (data[at + 4] != 8) {
                *why = "its samples are not 8-bit";
                return false;
            }
            // A height of 0 is one given later, by a DNL marker.
            if (found.width == 0 || found.height == 0) {
                *why = "its frame header gives no size (" + std::to_string(found.width) + " x " +
                       std::to_string(found.height) + "), which korvane-scan does not take";
                return false;
            }
        } else if (marker == kSos && !frame) {
            *why = "its scan comes before a frame header";
            return false;
        }
        return true;
    });
    if (!walked) {
        return false;
    }
    if (!frame) {
        *why = "it holds no frame";
        return false;
    }
    // Even one byte of padding after the EOI is refused. The caller's facts are written only once
    // this last check has passed.
    if (end != size) {
        *why = "it goes on for " + std::to_string(size - end) + " bytes after its end-of-image marker";
        return false;
    }
    *facts = found;
    return true;
}

// Each table segment is copied with its marker, 2 + length bytes, in stream order. The walk's
// result is not looked at: on a damaged stream the tables found before the damage are returned.
std::vector<std::uint8_t> JpegTables(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> tables;
    std::size_t end = 0;
    std::string why;
    Walk(data, size, &end, &why, [&](std::uint8_t marker, std::size_t at, std::size_t length) {
        if (marker == kDqt || marker == kDht) {
            tables.insert(tables.end(), data + at, data + at + 2 + length);
        }
        return true;
    });
    return tables;
}

// The tables go right after the two SOI bytes, ahead of any scan that needs them. Tables the
// stream defines itself come later and replace inserted ones of the same number. With no tables
// the result is a plain copy.
std::vector<std::uint8_t> WithJpegTables(const std::uint8_t* data, std::size_t size,
                                         const std::vector<std::uint8_t>& tables) {
    std::vector<std::uint8_t> whole(data, data + (size < 2 ? size : 2));
    whole.insert(whole.end(), tables.begin(), tables.end());
    if (size > 2) {
        whole.insert(whole.end(), data + 2, data + size);
    }
    return whole;
}

}  // namespace scan
