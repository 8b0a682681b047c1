// Where finished rows go: one call per row, top row first.
#ifndef KORVANE_SCAN_ROW_SINK_H
#define KORVANE_SCAN_ROW_SINK_H

#include <cstdint>

namespace scan {

class RowSink {
public:
    virtual ~RowSink() = default;
    // `row` holds RowLayout::RowBytes() bytes in the writers' layout
    // (row_layout.h) and is valid only during the call. False stops the
    // image.
    virtual bool WriteRow(const std::uint8_t* row) = 0;
};

}  // namespace scan

#endif  // KORVANE_SCAN_ROW_SINK_H
