// Deflate of a PDF page's rows, compressed in bands on several threads
// (band_deflate.h). Gray and colour rows go through PNG's filters, chosen
// row by row as in a PNG file, and the image says so by PDF's PNG
// predictor (15: a filter type before each row), which every reader
// decodes: on a chart the page is a sixteenth of the unfiltered size. The
// zlib settings are the PNG writer's (png_settings.h), measured again on
// filtered PDF pages. 1-bit rows stay unfiltered, as PNG leaves them:
// there the filters made the virtual scanner's pages 0.3 to 2.4 % larger.
#include <zlib.h>

#include <cstring>

#include "band_deflate.h"
#include "png_rows.h"
#include "png_settings.h"
#include "sample_order.h"
#include "stream_encoder.h"
#include "usable_cores.h"

namespace scan {

namespace {

// Rows as they come, 16-bit samples most significant byte first.
class PdfRows : public RowCoder {
public:
    PdfRows(std::size_t rowBytes, bool wide) : rowBytes_(rowBytes), wide_(wide) {}
    std::size_t CodedRowBytes() const override { return rowBytes_; }
    void Code(const std::uint8_t*, const std::uint8_t* row, std::uint8_t* out,
              std::vector<std::uint8_t>&) const override {
        if (wide_) {
            CopyBigEndian16(row, rowBytes_, out);
        } else {
            std::memcpy(out, row, rowBytes_);
        }
    }

private:
    const std::size_t rowBytes_;
    const bool wide_;
};

bool Predicted(const RowLayout& format) { return DefaultPngFilter(format) != PngFilter::kNone; }

class FlateEncoder : public StreamEncoder {
public:
    FlateEncoder(int level, unsigned threads) : level_(level), threads_(threads) {}

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        BandDeflateSettings settings;
        settings.level = level_;
        settings.threads = threads_;
        std::unique_ptr<RowCoder> rows;
        if (Predicted(format)) {
            // Filtered rows are mostly small values: zlib's own advice for them.
            settings.strategy = Z_FILTERED;
            rows = MakePngRows(format, PngFilter::kChosen);
        } else {
            rows = std::make_unique<PdfRows>(format.RowBytes(), format.BitsPerSample() == 16);
        }
        deflate_ = std::make_unique<BandDeflate>(settings, std::move(rows));
        return deflate_->Begin(format.RowBytes(), sink) || Failed();
    }

    bool WriteRow(const std::uint8_t* row) override { return deflate_->WriteRow(row) || Failed(); }

    bool Finish() override { return deflate_->Finish() || Failed(); }

    std::string PdfFilter(const RowLayout& format) const override {
        if (!Predicted(format)) {
            return "/Filter /FlateDecode";
        }
        return "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors " +
               std::to_string(format.pixelType == TWPT_RGB ? 3 : 1) + " /BitsPerComponent " +
               std::to_string(format.BitsPerSample()) + " /Columns " + std::to_string(format.width) + " >>";
    }

private:
    bool Failed() { return deflate_->error().empty() ? false : Fail(deflate_->error()); }

    const int level_;
    const unsigned threads_;
    std::unique_ptr<BandDeflate> deflate_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeFlateEncoder(int level) {
    return std::make_unique<FlateEncoder>(level, EncoderThreads());
}

}  // namespace scan
