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
// as they are complete. While assembling, the pixels each row has received
// are kept as exact column spans, so a tile that overlaps another is
// refused and a row counts as complete only when every pixel arrived.
//
// For an image of unknown length the page ends where the transfer ends:
// strips may reach any row (up to kMaxImageSide), assembly grows with
// them, and the image is complete when every row begun has arrived whole.
#ifndef KORVANE_SCAN_STRIP_PLACER_H
#define KORVANE_SCAN_STRIP_PLACER_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "row_layout.h"
#include "row_sink.h"

namespace scan {

class StripPlacer {
public:
    enum class Result {
        kPlaced,
        kBadStrip,    // the strip does not fit the image; error() says how
        kSinkFailed,  // the sink refused a row
    };

    StripPlacer(const RowLayout& format, RowSink& sink);
    StripPlacer(const StripPlacer&) = delete;
    StripPlacer& operator=(const StripPlacer&) = delete;

    Result Place(const TW_IMAGEMEMXFER& strip);

    // Rows handed to the sink so far; an image of known height is complete
    // at its height, one of unknown length when no row begun is missing.
    std::uint32_t rowsWritten() const { return nextRow_; }
    bool complete() const;
    // True once a tile or an out-of-order strip made the page be assembled.
    bool assembling() const { return assemblyFirstRow_ != kNotAssembling; }
    const std::string& error() const { return error_; }
    // The first pixels never sent, for an image that ended incomplete:
    // "row 7, pixels 0 to 3".
    std::string FirstGap() const;

private:
    static constexpr std::uint32_t kNotAssembling = 0xFFFFFFFFu;

    TW_IMAGEMEMXFER WithWrittenRows(const TW_IMAGEMEMXFER& strip) const;
    bool Check(const TW_IMAGEMEMXFER& strip);
    Result Stream(const TW_IMAGEMEMXFER& strip);
    Result Assemble(const TW_IMAGEMEMXFER& strip);
    Result FlushCompleteRows();
    Result Fail(const std::string& message);

    const RowLayout format_;
    RowSink& sink_;
    const std::size_t rowBytes_;
    std::uint32_t nextRow_ = 0;
    std::vector<std::uint8_t> row_;  // one row that must be normalized on its way out
    // The columns [first, end) of one row that have arrived.
    struct Span {
        std::uint32_t first;
        std::uint32_t end;
    };
    // True, with the pixels in common, when `span` overlaps a row's spans.
    static bool Overlap(const std::vector<Span>& spans, Span span, Span* common);
    // Records the span in the row's sorted, merged, disjoint list.
    static void AddSpan(std::vector<Span>& spans, Span span);
    bool RowComplete(std::uint32_t row) const;
    // The rows strips may reach: the height, or as many as any image has.
    std::uint32_t RowLimit() const { return format_.heightKnown ? format_.height : kMaxImageSide; }
    // Assembly holds rows up to `end` (unknown length: it grows as strips come).
    void AssembleUpTo(std::uint32_t end);

    // Assembly: rows [assemblyFirstRow_, height) and the spans of each that
    // have arrived.
    std::uint32_t assemblyFirstRow_ = kNotAssembling;
    std::vector<std::uint8_t> page_;
    std::vector<std::vector<Span>> received_;
    std::string error_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_STRIP_PLACER_H
