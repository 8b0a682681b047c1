// Places each strip (or tile) of a memory transfer where the source says it
// belongs, and hands finished rows to a RowSink in order.
//
// A strip is placed by its own description, Rows rows of BytesPerRow bytes
// of which the first Columns pixels count, at XOffset and YOffset, never by
// how many bytes came before it: BytesPerRow may include padding and strips
// may have any height. While strips arrive full width in row order (the
// usual case), each row goes to the sink as soon as it arrives, so memory
// does not grow with the page. A tile or a strip out of order switches to
// assembling the rest of the page in memory, and rows still go out as soon
// as they are complete.
#ifndef KORVANE_SCAN_STRIP_PLACER_H
#define KORVANE_SCAN_STRIP_PLACER_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "image_format.h"
#include "row_sink.h"

namespace scan {

class StripPlacer {
public:
    enum class Result {
        kPlaced,
        kBadStrip,    // the strip does not fit the image; error() says how
        kSinkFailed,  // the sink refused a row
    };

    StripPlacer(const ImageFormat& format, RowSink& sink);
    StripPlacer(const StripPlacer&) = delete;
    StripPlacer& operator=(const StripPlacer&) = delete;

    Result Place(const TW_IMAGEMEMXFER& strip);

    // Rows handed to the sink so far; the image is complete at height.
    std::uint32_t rowsWritten() const { return nextRow_; }
    bool complete() const { return nextRow_ == format_.height; }
    // True once a tile or an out-of-order strip made the page be assembled.
    bool assembling() const { return assemblyFirstRow_ != kNotAssembling; }
    const std::string& error() const { return error_; }

private:
    static constexpr std::uint32_t kNotAssembling = 0xFFFFFFFFu;

    bool Check(const TW_IMAGEMEMXFER& strip);
    Result Stream(const TW_IMAGEMEMXFER& strip);
    Result Assemble(const TW_IMAGEMEMXFER& strip);
    Result FlushCompleteRows();
    Result Fail(const std::string& message);

    const ImageFormat format_;
    RowSink& sink_;
    const std::size_t rowBytes_;
    std::uint32_t nextRow_ = 0;
    std::vector<std::uint8_t> row_;  // one row, normalized on its way out
    // Assembly: rows [assemblyFirstRow_, height) and how many pixels of each
    // have arrived.
    std::uint32_t assemblyFirstRow_ = kNotAssembling;
    std::vector<std::uint8_t> page_;
    std::vector<std::uint32_t> columnsReceived_;
    std::string error_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_STRIP_PLACER_H
