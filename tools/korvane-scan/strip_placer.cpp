/*
 * Checks each strip against the announced image, then passes its rows straight to the sink or
 * collects them in page_ until they are whole. Place trims a strip to the rows its bytes cover,
 * runs Check and picks Stream or Assemble; once assembly has begun, later strips go through it
 * too. Both paths advance nextRow_, the next row owed to the sink, so rows leave once and in
 * order. page_ and received_ run in parallel, both indexed from assemblyFirstRow_.
 */
#include "strip_placer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pixel_rows.h"

namespace scan {

namespace {

// Rounds up to whole bytes: 10 columns of 1 bit take (10 + 7) / 8 = 2 bytes.
std::uint64_t PackedBytes(std::uint64_t columns, std::uint16_t bitsPerPixel) {
    return (columns * bitsPerPixel + 7) / 8;
}

// The first span that starts at or after `span`'s first column.
template <typename Spans, typename Span>
auto FirstAtOrAfter(Spans& spans, const Span& span) {
    return std::lower_bound(spans.begin(), spans.end(), span,
                            [](const Span& a, const Span& b) { return a.first < b.first; });
}

// Both ends are inclusive, so count must be at least 1: first 4 and count 3 read "rows 4 to 6".
std::string RowRange(std::uint32_t first, std::uint32_t count) {
    return "rows " + std::to_string(first) + " to " + std::to_string(std::uint64_t{first} + count - 1);
}

}  // namespace

// row_ takes its size from rowBytes_, so rowBytes_ must stay declared before it. The sink is held
// by reference and must outlive the placer.
StripPlacer::StripPlacer(const RowLayout& format, RowSink& sink)
    : format_(format), sink_(sink), rowBytes_(format.RowBytes()), row_(rowBytes_) {}

// Rows that the bytes written do not cover are a common driver quirk: only
// the rows that were written are placed, and the next strip's offset tells
// where the image goes on. The last row needs no padding.
TW_IMAGEMEMXFER StripPlacer::WithWrittenRows(const TW_IMAGEMEMXFER& strip) const {
    TW_IMAGEMEMXFER written = strip;
    const std::uint64_t usedBytes = PackedBytes(strip.Columns, format_.bitsPerPixel);
    // These tests also guard the arithmetic below: Rows - 1 would wrap at 0 rows, and BytesPerRow,
    // being at least a nonzero usedBytes, can be divided by.
    if (strip.Compression != TWCP_NONE || strip.Rows == 0 || usedBytes == 0 || strip.BytesPerRow < usedBytes) {
        return written;  // Check names what is wrong with it
    }
    const std::uint64_t needed = std::uint64_t{strip.Rows - 1} * strip.BytesPerRow + usedBytes;
    if (strip.BytesWritten < needed) {
        // With 98 used bytes in rows of 100, 10 rows need 998 bytes. If 450 were written, (450 -
        // 98) / 100 + 1 = 4 rows are kept: the fourth ends at byte 398, the fifth would need 498.
        written.Rows = strip.BytesWritten < usedBytes
                           ? 0
                           : static_cast<TW_UINT32>((strip.BytesWritten - usedBytes) / strip.BytesPerRow + 1);
    }
    return written;
}

StripPlacer::Result StripPlacer::Place(const TW_IMAGEMEMXFER& sent) {
    const TW_IMAGEMEMXFER strip = WithWrittenRows(sent);
    // The last block of a transfer may carry no rows at all.
    if (strip.Rows == 0 && strip.Compression == TWCP_NONE) {
        return Result::kPlaced;
    }
    // Runs before any state changes, so a refused strip neither starts assembly nor grows the
    // buffers.
    if (!Check(strip)) {
        return Result::kBadStrip;
    }
    const bool fullWidth = strip.XOffset == 0 && strip.Columns == format_.width;
    if (!assembling() && fullWidth && strip.YOffset == nextRow_) {
        return Stream(strip);
    }
    if (!assembling()) {
        // Earlier rows have already gone to the sink, so the buffers begin at nextRow_. Setting
        // this field is also what turns assembling() on.
        assemblyFirstRow_ = nextRow_;
        page_.clear();
        received_.clear();
    }
    AssembleUpTo(format_.heightKnown ? format_.height : strip.YOffset + strip.Rows);
    return Assemble(strip);
}

// Relies on Place having returned already for an uncompressed strip without rows, so Rows - 1
// cannot wrap. The order of the tests matters too: compression is ruled out before the sizes are
// read as those of plain pixels.
bool StripPlacer::Check(const TW_IMAGEMEMXFER& strip) {
    if (strip.Compression != TWCP_NONE) {
        Fail("the source sent a compressed strip (compression " + std::to_string(strip.Compression) +
             "), which korvane-scan cannot decode");
        return false;
    }
    // Widened to 64 bits so that offset plus size cannot wrap around and slip under the limit.
    const std::uint64_t x = strip.XOffset;
    const std::uint64_t y = strip.YOffset;
    if (strip.Columns == 0 || x + strip.Columns > format_.width || y + strip.Rows > RowLimit()) {
        Fail("the source sent a strip of " + std::to_string(strip.Columns) + " x " +
             std::to_string(strip.Rows) + " pixels at (" + std::to_string(x) + ", " + std::to_string(y) +
             "), outside the " + std::to_string(format_.width) + " x " +
             (format_.heightKnown ? std::to_string(format_.height) : std::string("?")) + " image it announced");
        return false;
    }
    const std::uint64_t usedBytes = PackedBytes(strip.Columns, format_.bitsPerPixel);
    if (strip.BytesPerRow < usedBytes) {
        Fail("the source sent rows of " + std::to_string(strip.BytesPerRow) + " bytes for " +
             std::to_string(strip.Columns) + " pixels, which need " + std::to_string(usedBytes));
        return false;
    }
    if (strip.Memory.TheMem == nullptr || strip.BytesWritten > strip.Memory.Length) {
        Fail("the source reported " + std::to_string(strip.BytesWritten) + " bytes in a buffer of " +
             std::to_string(strip.Memory.Length));
        return false;
    }
    const std::uint64_t needed = std::uint64_t{strip.Rows - 1} * strip.BytesPerRow + usedBytes;
    if (strip.BytesWritten < needed) {
        Fail("the source sent " + std::to_string(strip.BytesWritten) + " bytes for " +
             std::to_string(strip.Rows) + " rows of " + std::to_string(strip.BytesPerRow) +
             " bytes, which need " + std::to_string(needed));
        return false;
    }
    const std::uint32_t firstOpenRow = nextRow_;
    // A row handed to the sink cannot be changed any more. Inside this branch firstOpenRow is at
    // least 1, so the message's subtraction is in range.
    if (strip.YOffset < firstOpenRow) {
        Fail("the source sent " + RowRange(strip.YOffset, strip.Rows) + " again, after row " +
             std::to_string(firstOpenRow - 1) + " had been saved");
        return false;
    }
    return true;
}

StripPlacer::Result StripPlacer::Stream(const TW_IMAGEMEMXFER& strip) {
    const auto* data = static_cast<const std::uint8_t*>(strip.Memory.TheMem);
    for (std::uint32_t r = 0; r < strip.Rows; ++r) {
        const std::uint8_t* row = data + std::size_t{r} * strip.BytesPerRow;
        // Rows already in the writers' layout go out from the source's buffer.
        if (!IsNormalRow(format_, row)) {
            // Normalizing changes the bytes in place, so it works on a copy and leaves the
            // source's buffer alone.
            std::memcpy(row_.data(), row, rowBytes_);
            NormalizeRow(format_, row_.data());
            row = row_.data();
        }
        if (!sink_.WriteRow(row)) {
            return Result::kSinkFailed;
        }
        // Counted only once the sink has taken the row, so rowsWritten() leaves out a refused one.
        ++nextRow_;
    }
    return Result::kPlaced;
}

StripPlacer::Result StripPlacer::Assemble(const TW_IMAGEMEMXFER& strip) {
    const auto* data = static_cast<const std::uint8_t*>(strip.Memory.TheMem);
    // The end is exclusive: XOffset 100 with 50 columns gives [100, 150).
    const Span span{strip.XOffset, strip.XOffset + strip.Columns};
    // Every row is checked before any is copied, so a refused tile leaves
    // the page as it was.
    for (std::uint32_t r = 0; r < strip.Rows; ++r) {
        Span common{};
        if (Overlap(received_[strip.YOffset + r - assemblyFirstRow_], span, &common)) {
            return Fail("the source sent pixels " + std::to_string(common.first) + " to " +
                        std::to_string(common.end - 1) + " of row " + std::to_string(strip.YOffset + r) +
                        " twice (its tiles overlap)");
        }
    }
    for (std::uint32_t r = 0; r < strip.Rows; ++r) {
        // Cannot go below zero: Check refuses strips above nextRow_, which is never less than
        // assemblyFirstRow_ during assembly.
        const std::size_t index = strip.YOffset + r - assemblyFirstRow_;
        AddSpan(received_[index], span);
        CopyPixels(data + std::size_t{r} * strip.BytesPerRow, strip.Columns, format_.bitsPerPixel,
                   page_.data() + index * rowBytes_, strip.XOffset);
    }
    return FlushCompleteRows();
}

// With [0, 100) and [200, 300) held, a new [90, 210) meets both; the left neighbour is tested
// first, so [90, 100) is reported. Spans that only touch do not overlap, because ends are
// exclusive.
bool StripPlacer::Overlap(const std::vector<Span>& spans, Span span, Span* common) {
    // Spans are sorted and disjoint: only the neighbours can overlap.
    const auto at = FirstAtOrAfter(spans, span);
    const Span* hit = nullptr;
    if (at != spans.begin() && std::prev(at)->end > span.first) {
        hit = &*std::prev(at);
    } else if (at != spans.end() && at->first < span.end) {
        hit = &*at;
    }
    if (hit == nullptr) {
        return false;
    }
    *common = Span{std::max(hit->first, span.first), std::min(hit->end, span.end)};
    return true;
}

// The span must not overlap the list, which Assemble has checked beforehand. Adding [100, 200) to
// [0, 100) and [200, 300) first extends the left span to [0, 200), then absorbs the right one,
// leaving [0, 300).
void StripPlacer::AddSpan(std::vector<Span>& spans, Span span) {
    auto at = FirstAtOrAfter(spans, span);
    // Neighbours that touch merge, so a finished row is one span.
    if (at != spans.begin() && std::prev(at)->end == span.first) {
        --at;
        at->end = span.end;
    } else {
        // Inserting may move the vector's storage, so the returned iterator replaces the old one.
        at = spans.insert(at, span);
    }
    const auto next = std::next(at);
    if (next != spans.end() && next->first == at->end) {
        at->end = next->end;
        spans.erase(next);
    }
}

bool StripPlacer::complete() const {
    if (format_.heightKnown) {
        return nextRow_ == format_.height;
    }
    // Streamed rows leave whole, so nothing can be pending without assembly; with it, each row
    // begun or skipped over must have been flushed.
    return !assembling() || nextRow_ == assemblyFirstRow_ + received_.size();
}

// Grows the buffers and never shrinks them: a strip that ends above the last row held changes
// nothing. Growth may move page_, so pointers into it are taken afterwards.
void StripPlacer::AssembleUpTo(std::uint32_t end) {
    const std::size_t rows = end - assemblyFirstRow_;
    if (rows > received_.size()) {
        page_.resize(rows * rowBytes_, 0);
        received_.resize(rows);
    }
}

bool StripPlacer::RowComplete(std::uint32_t row) const {
    const std::vector<Span>& spans = received_[row - assemblyFirstRow_];
    return spans.size() == 1 && spans.front().first == 0 && spans.front().end == format_.width;
}

StripPlacer::Result StripPlacer::FlushCompleteRows() {
    // Stops at the first unfinished row; complete rows below it wait, which keeps the sink's
    // order.
    while (nextRow_ < assemblyFirstRow_ + received_.size() && RowComplete(nextRow_)) {
        const std::size_t index = nextRow_ - assemblyFirstRow_;
        std::uint8_t* row = page_.data() + index * rowBytes_;
        // Done only when the row is whole and about to leave, since tiles are copied in with the
        // source's layout.
        NormalizeRow(format_, row);
        if (!sink_.WriteRow(row)) {
            return Result::kSinkFailed;
        }
        // Swapping with an empty vector releases the span storage, which clear() would keep. The
        // row's pixels stay in page_.
        std::vector<Span>().swap(received_[index]);
        ++nextRow_;
    }
    return Result::kPlaced;
}

// For a width of 300, a row holding [0, 100) and [200, 300) gives pixels 100 to 199; one holding
// only [50, 100) gives 0 to 49. Without assembly the whole of row nextRow_ is named.
std::string StripPlacer::FirstGap() const {
    if (complete()) {
        return std::string();
    }
    std::uint32_t first = 0;
    std::uint32_t end = format_.width;
    if (assembling()) {
        const std::vector<Span>& spans = received_[nextRow_ - assemblyFirstRow_];
        if (!spans.empty() && spans.front().first == 0) {
            first = spans.front().end;
        }
        // A span starting at column 0 lies before the gap, so the gap ends at the second span;
        // otherwise it ends at the first. With no such span it runs to the image's width.
        if (spans.size() > (first == 0 ? 0u : 1u)) {
            end = spans[first == 0 ? 0 : 1].first;
        }
    }
    return "row " + std::to_string(nextRow_) + ", pixels " + std::to_string(first) + " to " + std::to_string(end - 1);
}

// Returns kBadStrip so that Assemble can fail in one statement; Check ignores the result and
// returns false. A later failure replaces the message.
StripPlacer::Result StripPlacer::Fail(const std::string& message) {
    error_ = message;
    return Result::kBadStrip;
}

}  // namespace scan
