// JPEG files: the JPEG encoder's stream straight into the file.
#include "encoders.h"
#include "file_sink.h"
#include "stream_encoder.h"

namespace scan {

namespace {

// A page reaches the file by one of two routes. Rows go through Begin, WriteRow and Finish, where
// encoder_ turns them into bytes that sink_ writes. A ready stream goes through WriteJpegStream,
// which puts its bytes into the sink unchanged and makes no encoder.
class JpegWriter : public ImageWriter {
public:
    JpegWriter(OutputFile& file, int quality) : file_(file), quality_(quality) {}

    bool Begin(const RowLayout& format) override {
        if (format.BitsPerSample() == 16) {
            return Fail("a JPEG file cannot hold 16-bit samples: scan with --depth 8, or save as .png, .tif or .pdf");
        }
        if (format.pixelType == TWPT_BW) {
            return Fail("a JPEG file holds no black-and-white images: scan with --mode gray, or save as .png, "
                        ".tif or .pdf");
        }
        sink_ = std::make_unique<FileSink>(file_.stream());
        encoder_ = MakeJpegEncoder(quality_);
        // Failed runs only when the encoder reports false, and passes that on with a message
        // naming the file.
        return encoder_->Begin(format, *sink_) || Failed();
    }

    bool WriteRow(const std::uint8_t* row) override { return encoder_->WriteRow(row) || Failed(); }

    // No encoder exists after WriteJpegStream, so there is nothing to complete and that counts as
    // success.
    bool Finish() override { return encoder_ == nullptr || encoder_->Finish() || Failed(); }

    bool WriteJpegStream(const RowLayout&, const std::uint8_t* data, std::size_t size) override {
        sink_ = std::make_unique<FileSink>(file_.stream());
        return sink_->Put(data, size) ||
               Fail("cannot write " + file_.path() + ": " + sink_->reason());
    }

private:
    bool Failed() {
        // The sink's reason comes first, because a failed write is the cause and the encoder's
        // error only its consequence.
        return Fail("cannot write " + file_.path() + ": " + (sink_->failed() ? sink_->reason() : encoder_->error()));
    }

    OutputFile& file_;
    const int quality_;
    // Declared before encoder_, so destroyed after it: WriteRow passes no sink, so the encoder
    // works with the one it got in Begin.
    std::unique_ptr<FileSink> sink_;
    std::unique_ptr<StreamEncoder> encoder_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeJpegWriter(OutputFile& file, int quality) {
    return std::make_unique<JpegWriter>(file, quality);
}

}  // namespace scan
