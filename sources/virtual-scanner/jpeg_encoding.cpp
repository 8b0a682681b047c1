/*
 * Compresses a picture into memory: rows are pulled from a callback, top to bottom, and fed to the
 * encoder, whose output a sink appends to a byte vector. Begin, the rows and Finish run in that
 * order.
 */
#include "jpeg_encoding.h"

#include "jpeg_encoder.h"

namespace vscan {
namespace {

// The quality of a typical document scanner's default.
constexpr int kQuality = 80;

// Borrows the vector, which must outlive the sink.
class VectorSink : public codecs::ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>* bytes) : bytes_(bytes) {}
    bool Put(const std::uint8_t* data, std::size_t size) override {
        bytes_->insert(bytes_->end(), data, data + size);
        return true;
    }

private:
    std::vector<std::uint8_t>* bytes_;
};

}  // namespace

bool EncodeJpeg(const JpegPicture& picture, std::vector<std::uint8_t>* stream) {
    codecs::JpegFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.components = picture.components;
    frame.quality = kQuality;
    frame.xDpi = picture.xDpi;
    frame.yDpi = picture.yDpi;
    std::vector<std::uint8_t> bytes;
    VectorSink sink(&bytes);
    const std::unique_ptr<codecs::JpegEncoder> encoder = codecs::MakeJpegEncoder();
    if (!encoder->Begin(frame, sink)) {
        return false;
    }
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        if (!encoder->WriteRow(picture.row(y))) {
            return false;
        }
    }
    if (!encoder->Finish()) {
        return false;
    }
    // Handed over only now, so a failed encode leaves the caller's stream as it was; on success
    // its earlier contents are replaced, not appended to.
    stream->swap(bytes);
    return true;
}

}  // namespace vscan
