// Deflate of a PDF page's rows, compressed in bands on several threads
// (band_deflate.h).
#include <cstring>

#include "band_deflate.h"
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

class FlateEncoder : public StreamEncoder {
public:
    FlateEncoder(int level, unsigned threads) : level_(level), threads_(threads) {}

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        BandDeflateSettings settings;
        settings.level = level_;
        settings.threads = threads_;
        deflate_ = std::make_unique<BandDeflate>(
            settings, std::make_unique<PdfRows>(format.RowBytes(), format.BitsPerSample() == 16));
        return deflate_->Begin(format.RowBytes(), sink) || Failed();
    }

    bool WriteRow(const std::uint8_t* row) override { return deflate_->WriteRow(row) || Failed(); }

    bool Finish() override { return deflate_->Finish() || Failed(); }

    std::string PdfFilter(const RowLayout&) const override { return "/Filter /FlateDecode"; }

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
