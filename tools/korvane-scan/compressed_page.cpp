/*
 * Gathers a page's JPEG strips in one buffer, finds out whether they make up a single stream or
 * one stream each, and decodes them into rows. Add appends a strip and notes where it begins;
 * Examine, after the last strip, checks the data against the announced image and settles the
 * height and the kind of page. Decode relies on that result, so it may run only after Examine has
 * returned true.
 */
#include "compressed_page.h"

#include <algorithm>

#include "jpeg_decoder.h"
#include "jpeg_stream.h"

namespace scan {

namespace {

int ComponentsOf(const RowLayout& format) { return format.pixelType == TWPT_RGB ? 3 : 1; }

}  // namespace

std::uint64_t CompressedPage::ByteLimit() const {
    // Even at quality 100 JPEG stays well below twice the raw image and
    // its headers; a page of unknown length may reach the largest image.
    const std::uint64_t rows = format_.heightKnown ? format_.height : kMaxImageSide;
    const std::uint64_t raw = rows * format_.RowBytes();
    // For a raw image of 1,000,000 bytes the limit is 3,048,576; it never exceeds 2 GiB, however
    // large the image.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    return std::min<std::uint64_t>(kLimit, 2 * raw + (1u << 20));
}

bool CompressedPage::Add(const TW_IMAGEMEMXFER& strip) {
    if (strip.Compression != TWCP_JPEG) {
        return Fail("the source sent a strip of compression " + std::to_string(strip.Compression) +
                    " in an image it announced as JPEG");
    }
    // An empty strip leaves no entry in starts_, so each recorded strip has at least one byte.
    if (strip.BytesWritten == 0) {
        return true;
    }
    // Checked before the copy, so a source that keeps sending cannot grow the buffer past the
    // limit.
    if (strip.Memory.TheMem == nullptr || bytes_.size() + strip.BytesWritten > ByteLimit()) {
        return Fail("the source sent more JPEG data than an image of " + DescribeLayout(format_) + " can hold");
    }
    const auto* data = static_cast<const std::uint8_t*>(strip.Memory.TheMem);
    // Has to come before the insert, while the buffer's size is still this strip's offset.
    starts_.push_back(bytes_.size());
    bytes_.insert(bytes_.end(), data, data + strip.BytesWritten);
    return true;
}

bool CompressedPage::Examine() {
    if (bytes_.empty()) {
        return Fail("the source sent no JPEG data");
    }
    JpegStreamFacts whole;
    std::string whyNotWhole;
    const int components = ComponentsOf(format_);
    // The page is tried as one stream first, because strips may cut such a stream anywhere and
    // then mean nothing on their own. The reason for a failure is kept for the message below.
    if (InspectJpegStream(bytes_.data(), bytes_.size(), &whole, &whyNotWhole)) {
        if (whole.width != format_.width || whole.components != components ||
            (format_.heightKnown && whole.height != format_.height)) {
            return Fail("the source's JPEG stream holds " + std::to_string(whole.width) + " x " +
                        std::to_string(whole.height) + " pixels of " + std::to_string(whole.components) +
                        " samples, not the " + DescribeLayout(format_) + " image it announced");
        }
        // Without its tables a stream is no file of its own.
        oneStream_ = whole.quantizationTables && whole.huffmanTables;
        // Taken from the stream, which supplies the height when the source did not announce one.
        height_ = whole.height;
        return oneStream_ || Fail("the source's JPEG stream relies on tables it never sent");
    }
    // Not one stream: then each strip must be one.
    std::uint64_t rows = 0;
    bool tables = false;
    for (std::size_t strip = 0; strip < starts_.size(); ++strip) {
        JpegStreamFacts facts;
        std::string why;
        const std::size_t start = starts_[strip];
        if (!InspectJpegStream(bytes_.data() + start, StripEnd(strip) - start, &facts, &why)) {
            // A page cut into strips anywhere: what is wrong is the whole's.
            return Fail("the source's JPEG data is damaged: " + (strip == 0 ? whyNotWhole : why));
        }
        // Stays true once one strip has brought both kinds of table, so later strips may come
        // without. A first strip with just one kind is refused.
        tables = tables || (facts.quantizationTables && facts.huffmanTables);
        if (!tables) {
            return Fail("the source's JPEG strip " + std::to_string(strip + 1) + " relies on tables it never sent");
        }
        if (facts.width != format_.width || facts.components != components) {
            return Fail("the source's JPEG strip " + std::to_string(strip + 1) + " is " + std::to_string(facts.width) +
                        " pixels wide with " + std::to_string(facts.components) + " samples, not as announced");
        }
        rows += facts.height;
    }
    // The strips' heights have to add up: 1000, 1000 and 508 rows make an announced height of
    // 2508. With no announced height, any sum from 1 to kMaxImageSide is accepted.
    if (rows == 0 || rows > kMaxImageSide || (format_.heightKnown && rows != format_.height)) {
        return Fail("the source's JPEG strips hold " + std::to_string(rows) + " rows, not the " +
                    std::to_string(format_.height) + " it announced");
    }
    height_ = static_cast<std::uint32_t>(rows);
    return true;
}

bool CompressedPage::Decode(RowSink& sink) {
    const int components = ComponentsOf(format_);
    std::vector<std::uint8_t> tables;
    // A single stream is decoded in one go over the whole buffer, ignoring the strip boundaries.
    const std::size_t streams = oneStream_ ? 1 : starts_.size();
    for (std::size_t strip = 0; strip < streams; ++strip) {
        const std::size_t start = oneStream_ ? 0 : starts_[strip];
        const std::size_t end = oneStream_ ? bytes_.size() : StripEnd(strip);
        const std::uint8_t* data = bytes_.data() + start;
        JpegStreamFacts facts;
        std::string why;
        // Examine has already accepted these same bytes; this call just fetches the size and
        // tables again.
        InspectJpegStream(data, end - start, &facts, &why);
        // An abbreviated stream decodes with the tables of the last
        // stream that had them.
        std::vector<std::uint8_t> whole;
        // A stream with both kinds of table replaces the saved set. One that lacks either is
        // rebuilt with the saved set, which Examine has ensured exists by then.
        if (facts.quantizationTables && facts.huffmanTables) {
            tables = JpegTables(data, end - start);
        } else {
            whole = WithJpegTables(data, end - start, tables);
            // Points into `whole`, which therefore has to live until this stream is decoded.
            data = whole.data();
        }
        const std::size_t size = whole.empty() ? end - start : whole.size();
        bool sinkFailed = false;
        // Rows go to the sink stream by stream, so when a later strip fails, those of the earlier
        // strips have already been delivered.
        if (!DecodeJpeg(data, size, facts.width, facts.height, components, sink, &sinkFailed, &why)) {
            return sinkFailed ? Fail("")
                              : Fail("the source's JPEG " + (oneStream_ ? std::string("stream") :
                                                             "strip " + std::to_string(strip + 1)) +
                                     " is damaged: " + why);
        }
    }
    return true;
}

}  // namespace scan
