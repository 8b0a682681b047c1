// The strips of a page sent as JPEG (ICAP_COMPRESSION TWCP_JPEG), in the
// shapes real drivers send: one stream for the page, cut wherever each
// buffer is full (its rows cannot be told then: Rows and YOffset are
// TWON_DONTCARE32), or a stream per strip of whole rows, the strips after
// the first optionally abbreviated (no tables: the first strip's hold).
#ifndef KORVANE_VIRTUAL_SCANNER_JPEG_STRIPS_H
#define KORVANE_VIRTUAL_SCANNER_JPEG_STRIPS_H

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"
#include "dskit_names.h"
#include "jpeg_encoding.h"

namespace vscan {

struct JpegShape {
    bool streamPerStrip = false;
    bool abbreviated = false;
    // The page's stream (or its last strip's) loses its second half: a
    // damaged transfer that still ends with TWRC_XFERDONE.
    bool truncated = false;
    std::uint32_t stripRows = 0;  // per strip; 0: the source's choice
};

class JpegStrips {
public:
    // `picture.row` must stay valid until the page is done.
    void Prepare(const JpegPicture& picture, std::uint32_t bytesPerRow, const JpegShape& shape);

    // The next strip into `buffer`: TWRC_SUCCESS while more remain,
    // TWRC_XFERDONE with the last; a failure when it cannot be encoded or
    // does not fit.
    Reply Next(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity);

    // Whether the next strip into `capacity` bytes reaches the page's
    // middle (where a jam strikes).
    bool NextReachesMiddle(std::uint64_t capacity);

private:
    // The page's one stream, at the first strip.
    void EncodePage();
    std::uint32_t PlannedRows() const;
    Reply NextOfStream(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity);
    Reply NextOwnStream(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity);

    JpegPicture picture_;
    std::uint32_t bytesPerRow_ = 0;
    JpegShape shape_;
    bool encoded_ = false;
    bool encodeFailed_ = false;
    std::vector<std::uint8_t> stream_;  // the page's, when it is one
    std::uint64_t sent_ = 0;            // of stream_
    std::uint32_t nextRow_ = 0;         // per strip
    std::uint32_t strips_ = 0;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_JPEG_STRIPS_H
