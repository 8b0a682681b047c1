/*
 * Hands out a page as JPEG in buffer-sized pieces, in one of two ways fixed by Prepare. Either the
 * whole page is encoded once and sent_ walks through the bytes, or each call encodes its own rows
 * and nextRow_ walks down the page. Prepare must come first for each page, since it resets both
 * positions. Rows are pulled through the picture's callback only while encoding.
 */
#include "jpeg_strips.h"

#include <algorithm>
#include <cstring>

namespace vscan {
namespace {

// Rows per stream when the settings leave it to the source: a JPEG
// stream's headers are some 600 bytes, so strips are not tiny.
constexpr std::uint32_t kDefaultStreamRows = 64;

}  // namespace

void JpegStrips::Prepare(const JpegPicture& picture, std::uint32_t bytesPerRow, const JpegShape& shape) {
    picture_ = picture;
    bytesPerRow_ = bytesPerRow;
    shape_ = shape;
    sent_ = 0;
    nextRow_ = 0;
    strips_ = 0;
    stream_.clear();
    // With a stream per strip there is no page stream to make, so EncodePage is told it has
    // already run.
    encoded_ = shape.streamPerStrip;
    encodeFailed_ = false;
}

void JpegStrips::EncodePage() {
    // As a scanner's firmware does, while the transfer runs: the event that
    // announced the page does not wait for it.
    if (encoded_) {
        return;
    }
    // Set before the attempt, so a failed encoding is remembered and not tried again at the next
    // strip.
    encoded_ = true;
    encodeFailed_ = !EncodeJpeg(picture_, &stream_);
    if (shape_.truncated) {
        stream_.resize(stream_.size() / 2);
    }
}

std::uint32_t JpegStrips::PlannedRows() const {
    const std::uint32_t limit = shape_.stripRows != 0 ? shape_.stripRows : kDefaultStreamRows;
    // At the default limit, a page of 1169 rows with 1152 sent plans its last 17.
    return std::min(limit, picture_.height - nextRow_);
}

bool JpegStrips::NextReachesMiddle(std::uint64_t capacity) {
    EncodePage();
    if (shape_.streamPerStrip) {
        // This goes by the planned rows, though NextOwnStream may send fewer to fit the buffer.
        return nextRow_ + PlannedRows() > picture_.height / 2;
    }
    return sent_ + capacity > stream_.size() / 2;
}

Reply JpegStrips::Next(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity) {
    EncodePage();
    if (encodeFailed_) {
        return Failure(TWCC_BUMMER);
    }
    block.Compression = TWCP_JPEG;
    block.BytesPerRow = bytesPerRow_;
    block.Columns = picture_.width;
    block.XOffset = 0;
    return shape_.streamPerStrip ? NextOwnStream(block, buffer, capacity) : NextOfStream(block, buffer, capacity);
}

Reply JpegStrips::NextOfStream(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity) {
    if (sent_ >= stream_.size()) {
        return Failure(TWCC_SEQERROR);
    }
    // A stream of 150000 bytes into buffers of 65536 goes out as 65536, 65536 and 18928.
    const std::uint64_t bytes = std::min<std::uint64_t>(capacity, stream_.size() - sent_);
    std::memcpy(buffer, stream_.data() + sent_, static_cast<std::size_t>(bytes));
    sent_ += bytes;
    block.Rows = TWON_DONTCARE32;
    block.YOffset = TWON_DONTCARE32;
    block.BytesWritten = static_cast<TW_UINT32>(bytes);
    ++strips_;
    return Answer(sent_ == stream_.size() ? TWRC_XFERDONE : TWRC_SUCCESS);
}

Reply JpegStrips::NextOwnStream(TW_IMAGEMEMXFER& block, unsigned char* buffer, std::uint64_t capacity) {
    if (nextRow_ >= picture_.height) {
        return Failure(TWCC_SEQERROR);
    }
    // Fewer rows until the stream fits the buffer.
    std::vector<std::uint8_t> stream;
    // Each try encodes again with half the rows, rounded up: 17, 9, 5, 3, 2, 1. One row would
    // halve to one for ever, hence the exit below. nextRow_ has not moved by then, so a larger
    // buffer can ask for the same strip.
    for (std::uint32_t rows = PlannedRows();; rows = (rows + 1) / 2) {
        JpegPicture strip = picture_;
        const std::uint32_t first = nextRow_;
        strip.height = rows;
        strip.row = [this, first](std::uint32_t y) { return picture_.row(first + y); };
        if (!EncodeJpeg(strip, &stream)) {
            return Failure(TWCC_BUMMER);
        }
        // The tables go before the size is compared, as only the shortened stream has to fit.
        if (strips_ > 0 && shape_.abbreviated) {
            DropJpegTables(&stream);
        }
        if (stream.size() <= capacity) {
            block.Rows = rows;
            break;
        }
        if (rows == 1) {
            return Failure(TWCC_BADVALUE);
        }
    }
    block.YOffset = nextRow_;
    nextRow_ += block.Rows;
    if (nextRow_ == picture_.height && shape_.truncated) {
        stream.resize(stream.size() / 2);
    }
    std::memcpy(buffer, stream.data(), stream.size());
    block.BytesWritten = static_cast<TW_UINT32>(stream.size());
    ++strips_;
    return Answer(nextRow_ == picture_.height ? TWRC_XFERDONE : TWRC_SUCCESS);
}

}  // namespace vscan
