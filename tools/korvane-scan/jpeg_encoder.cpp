// JPEG streams for JPEG files and PDF pages, by the platform's one JPEG
// encoder (codecs/jpeg_encoder.h), which the virtual scanner uses too.
#include "jpeg_encoder.h"
#include "stream_encoder.h"

namespace scan {

namespace {

class JpegEncoder : public StreamEncoder {
public:
    explicit JpegEncoder(int quality) : quality_(quality), codec_(codecs::MakeJpegEncoder()) {}

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        if (format.BitsPerSample() != 8 || format.pixelType == TWPT_BW || !format.heightKnown ||
            format.height > codecs::kMaxJpegSide || format.width > codecs::kMaxJpegSide) {
            return Fail("JPEG holds 8-bit gray or colour images of at most 65500 x 65500 pixels, not " +
                        DescribeLayout(format));
        }
        codecs::JpegFrame frame;
        frame.width = format.width;
        frame.height = format.height;
        frame.components = format.pixelType == TWPT_RGB ? 3 : 1;
        frame.quality = quality_;
        frame.xDpi = format.xDpi;
        frame.yDpi = format.yDpi;
        return codec_->Begin(frame, sink) || FailFromCodec();
    }

    bool WriteRow(const std::uint8_t* row) override { return codec_->WriteRow(row) || FailFromCodec(); }

    bool Finish() override { return codec_->Finish() || FailFromCodec(); }

    std::string PdfFilter(const RowLayout&) const override { return "/Filter /DCTDecode"; }

private:
    bool FailFromCodec() {
        // A sink that failed has the reason itself.
        return codec_->error().empty() ? false : Fail(codec_->error());
    }

    const int quality_;
    const std::unique_ptr<codecs::JpegEncoder> codec_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeJpegEncoder(int quality) { return std::make_unique<JpegEncoder>(quality); }

}  // namespace scan
