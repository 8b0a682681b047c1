#include "strip_placer.h"

#include <cstring>

#include "pixel_rows.h"

namespace scan {

namespace {

std::uint64_t PackedBytes(std::uint64_t columns, std::uint16_t bitsPerPixel) {
    return (columns * bitsPerPixel + 7) / 8;
}

std::string RowRange(std::uint32_t first, std::uint32_t count) {
    return "rows " + std::to_string(first) + " to " + std::to_string(std::uint64_t{first} + count - 1);
}

}  // namespace

StripPlacer::StripPlacer(const ImageFormat& format, RowSink& sink)
    : format_(format), sink_(sink), rowBytes_(format.RowBytes()), row_(rowBytes_) {}

StripPlacer::Result StripPlacer::Place(const TW_IMAGEMEMXFER& strip) {
    // The last block of a transfer may carry no rows at all.
    if (strip.Rows == 0 && strip.Compression == TWCP_NONE) {
        return Result::kPlaced;
    }
    if (!Check(strip)) {
        return Result::kBadStrip;
    }
    const bool fullWidth = strip.XOffset == 0 && strip.Columns == format_.width;
    if (!assembling() && fullWidth && strip.YOffset == nextRow_) {
        return Stream(strip);
    }
    if (!assembling()) {
        assemblyFirstRow_ = nextRow_;
        const std::size_t rows = format_.height - nextRow_;
        page_.assign(rows * rowBytes_, 0);
        columnsReceived_.assign(rows, 0);
    }
    return Assemble(strip);
}

bool StripPlacer::Check(const TW_IMAGEMEMXFER& strip) {
    if (strip.Compression != TWCP_NONE) {
        Fail("the source sent a compressed strip (compression " + std::to_string(strip.Compression) +
             "), which korvane-scan cannot decode");
        return false;
    }
    const std::uint64_t x = strip.XOffset;
    const std::uint64_t y = strip.YOffset;
    if (strip.Columns == 0 || x + strip.Columns > format_.width || y + strip.Rows > format_.height) {
        Fail("the source sent a strip of " + std::to_string(strip.Columns) + " x " +
             std::to_string(strip.Rows) + " pixels at (" + std::to_string(x) + ", " + std::to_string(y) +
             "), outside the " + std::to_string(format_.width) + " x " + std::to_string(format_.height) +
             " image it announced");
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
        std::memcpy(row_.data(), data + std::size_t{r} * strip.BytesPerRow, rowBytes_);
        NormalizeRow(format_, row_.data());
        if (!sink_.WriteRow(row_.data())) {
            return Result::kSinkFailed;
        }
        ++nextRow_;
    }
    return Result::kPlaced;
}

StripPlacer::Result StripPlacer::Assemble(const TW_IMAGEMEMXFER& strip) {
    const auto* data = static_cast<const std::uint8_t*>(strip.Memory.TheMem);
    for (std::uint32_t r = 0; r < strip.Rows; ++r) {
        const std::size_t index = strip.YOffset + r - assemblyFirstRow_;
        if (columnsReceived_[index] + std::uint64_t{strip.Columns} > format_.width) {
            return Fail("the source sent pixels of row " + std::to_string(strip.YOffset + r) + " twice");
        }
        CopyPixels(data + std::size_t{r} * strip.BytesPerRow, strip.Columns, format_.bitsPerPixel,
                   page_.data() + index * rowBytes_, strip.XOffset);
        columnsReceived_[index] += strip.Columns;
    }
    return FlushCompleteRows();
}

StripPlacer::Result StripPlacer::FlushCompleteRows() {
    while (nextRow_ < format_.height && columnsReceived_[nextRow_ - assemblyFirstRow_] == format_.width) {
        std::uint8_t* row = page_.data() + std::size_t{nextRow_ - assemblyFirstRow_} * rowBytes_;
        NormalizeRow(format_, row);
        if (!sink_.WriteRow(row)) {
            return Result::kSinkFailed;
        }
        ++nextRow_;
    }
    return Result::kPlaced;
}

StripPlacer::Result StripPlacer::Fail(const std::string& message) {
    error_ = message;
    return Result::kBadStrip;
}

}  // namespace scan
