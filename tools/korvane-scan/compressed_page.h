// A page the source sends as JPEG (TWCP_JPEG), gathered strip by strip:
// either one stream for the whole page, cut at any strip boundary, which
// a .jpg or a PDF page keeps byte for byte; or a stream per strip (the
// strips after the first possibly abbreviated, relying on the tables of an
// earlier one), which is decoded into rows like any other page.
#ifndef KORVANE_SCAN_COMPRESSED_PAGE_H
#define KORVANE_SCAN_COMPRESSED_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "row_layout.h"
#include "row_sink.h"

namespace scan {

class CompressedPage {
public:
    explicit CompressedPage(const RowLayout& format) : format_(format) {}

    // A strip as the source sent it. False, with error(), for a strip that
    // is not JPEG or a page larger than any plausible JPEG of its image.
    bool Add(const TW_IMAGEMEMXFER& strip);

    // After the last strip: how the page came. False, with error(), when
    // its JPEG data is damaged or not of the announced image.
    bool Examine();

    // One complete stream of the whole image: kept as it came.
    bool IsOneStream() const { return oneStream_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The image's height: the one announced, or the stream's when the
    // source did not know it.
    std::uint32_t height() const { return height_; }

    // Every row of the page into `sink`, top to bottom. False, with
    // error() (empty when the sink failed), when a stream does not decode.
    bool Decode(RowSink& sink);

    std::uint32_t strips() const { return static_cast<std::uint32_t>(starts_.size()); }
    std::size_t size() const { return bytes_.size(); }
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    std::size_t StripEnd(std::size_t strip) const {
        return strip + 1 < starts_.size() ? starts_[strip + 1] : bytes_.size();
    }
    std::uint64_t ByteLimit() const;

    const RowLayout format_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> starts_;  // where each strip's bytes begin
    bool oneStream_ = false;
    std::uint32_t height_ = 0;
    std::string error_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_COMPRESSED_PAGE_H
