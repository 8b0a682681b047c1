// A JPEG stream kept as the source sent it: the PDF page says how it
// decodes, and the rows it would encode never come.
#include "stream_encoder.h"

namespace scan {

namespace {

class KeptJpegStream : public StreamEncoder {
public:
    bool Begin(const RowLayout&, ByteSink&) override { return true; }
    bool WriteRow(const std::uint8_t*) override { return Fail("a kept JPEG stream takes no rows"); }
    bool Finish() override { return true; }
    std::string PdfFilter(const RowLayout&) const override { return "/Filter /DCTDecode"; }
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeKeptJpegStream() { return std::make_unique<KeptJpegStream>(); }

}  // namespace scan
