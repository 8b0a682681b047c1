// Deflate through zlib's streaming interface, one row at a time.
#include <zlib.h>

#include <vector>

#include "sample_order.h"
#include "stream_encoder.h"

namespace scan {

namespace {

constexpr std::size_t kOutBytes = 64 * 1024;

class FlateEncoder : public StreamEncoder {
public:
    explicit FlateEncoder(int level) : level_(level) {}
    ~FlateEncoder() override {
        if (started_) {
            deflateEnd(&stream_);
        }
    }
    FlateEncoder(const FlateEncoder&) = delete;
    FlateEncoder& operator=(const FlateEncoder&) = delete;

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        sink_ = &sink;
        wide_ = format.BitsPerSample() == 16;
        row_.resize(format.RowBytes());
        out_.resize(kOutBytes);
        if (deflateInit(&stream_, level_) != Z_OK) {
            return Fail("zlib could not start a compressed stream");
        }
        started_ = true;
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        if (wide_) {
            CopyBigEndian16(row, row_.size(), row_.data());
            row = row_.data();
        }
        // zlib reads the input without changing it.
        stream_.next_in = const_cast<Bytef*>(row);
        stream_.avail_in = static_cast<uInt>(row_.size());
        return Deflate(Z_NO_FLUSH);
    }

    bool Finish() override { return Deflate(Z_FINISH); }

    std::string PdfFilter(const RowLayout&) const override { return "/Filter /FlateDecode"; }

private:
    // Runs deflate until it has taken all the input (and, finishing, has
    // written the stream's end), handing each full buffer to the sink.
    bool Deflate(int flush) {
        for (;;) {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) {
                return Fail("zlib failed to compress the image");
            }
            const std::size_t produced = out_.size() - stream_.avail_out;
            if (produced > 0 && !sink_->Put(out_.data(), produced)) {
                return false;
            }
            const bool done = flush == Z_FINISH ? result == Z_STREAM_END : stream_.avail_out != 0;
            if (done) {
                return true;
            }
        }
    }

    const int level_;
    z_stream stream_{};
    bool started_ = false;
    bool wide_ = false;
    ByteSink* sink_ = nullptr;
    std::vector<std::uint8_t> row_;
    std::vector<Bytef> out_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeFlateEncoder(int level) { return std::make_unique<FlateEncoder>(level); }

}  // namespace scan
