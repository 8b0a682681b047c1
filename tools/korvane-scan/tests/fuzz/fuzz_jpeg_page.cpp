// Fuzz target: a JPEG page as a hostile source may send it, into the
// tool's compressed-page road. The input is the page's bytes, cut into
// strips, and (from its end) the image the source announced. The oracle:
// a page is kept as one stream only when it is one complete stream of the
// announced image; a page that examines well decodes into exactly its
// rows, each of the announced width, or fails with a reason; a refused
// page always says why.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compressed_page.h"
#include "jpeg_stream.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

class CountedRows : public scan::RowSink {
public:
    bool WriteRow(const std::uint8_t* row) override {
        // Every byte of the row is read, so that a short row shows.
        for (std::size_t i = 0; i < rowBytes; ++i) {
            sum += row[i];
        }
        ++rows;
        return true;
    }
    std::size_t rowBytes = 0;
    std::uint32_t rows = 0;
    unsigned sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    scan::RowLayout format;
    format.width = input.ConsumeIntegralInRange<std::uint32_t>(1, 96);
    format.heightKnown = input.ConsumeBool();
    format.height = format.heightKnown ? input.ConsumeIntegralInRange<std::uint32_t>(1, 96) : 0;
    const bool rgb = input.ConsumeBool();
    format.pixelType = rgb ? TWPT_RGB : TWPT_GRAY;
    format.bitsPerPixel = rgb ? 24 : 8;
    format.sourceCompression = TWCP_JPEG;
    const int cuts = input.ConsumeIntegralInRange<int>(0, 6);
    std::vector<std::size_t> lengths;
    for (int i = 0; i < cuts; ++i) {
        lengths.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
    }

    scan::CompressedPage page(format);
    std::vector<std::vector<std::uint8_t>> strips;
    for (std::size_t length : lengths) {
        strips.push_back(input.ConsumeBytes<std::uint8_t>(length));
    }
    strips.push_back(input.ConsumeRemainingBytes<std::uint8_t>());
    std::vector<std::uint8_t> all;
    for (std::vector<std::uint8_t>& bytes : strips) {
        TW_IMAGEMEMXFER strip{};
        strip.Compression = TWCP_JPEG;
        strip.Memory.TheMem = bytes.data();
        strip.Memory.Length = static_cast<TW_UINT32>(bytes.size());
        strip.BytesWritten = static_cast<TW_UINT32>(bytes.size());
        if (!page.Add(strip)) {
            if (page.error().empty()) Fail("a strip refused without a reason");
            return 0;
        }
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    if (!page.Examine()) {
        if (page.error().empty()) Fail("a page refused without a reason");
        return 0;
    }
    if (page.height() == 0 || (format.heightKnown && page.height() != format.height)) Fail("a height not announced");
    if (page.IsOneStream()) {
        scan::JpegStreamFacts facts;
        std::string why;
        if (page.bytes() != all || !scan::InspectJpegStream(all.data(), all.size(), &facts, &why) ||
            facts.width != format.width) {
            Fail("kept as one stream, but it is none of the announced image");
        }
    }
    CountedRows rows;
    rows.rowBytes = format.RowBytes();
    if (page.Decode(rows)) {
        if (rows.rows != page.height()) Fail("decoded into other rows than the page holds");
    } else if (page.error().empty()) {
        Fail("a decoding failed without a reason");
    }
    return 0;
}
