// Fuzz target: korvane-scan's strip placer and image writers. The input
// chooses an image (size or unknown length, pixel type and depth, flavor),
// a file format and a run of
// strips and tiles of any geometry and content. The oracle keeps its own
// page of what was sent: the placer may accept a strip only if every pixel
// of it is inside the image and new; the image counts as complete exactly
// when every pixel arrived; and a saved image, read back with the format's
// own library, equals the page pixel for pixel. Anything else is refused,
// and a refused image leaves no file.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "image_writer.h"
#include "output_file.h"
#include "strip_placer.h"

namespace {

using scan::RowLayout;
using scan::FileType;
using scan::StripPlacer;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

const std::string& Folder() {
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() /
                         ("korvane-fuzz-image-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

struct Choice {
    FileType format;
    scan::TiffCompression compression;
    const char* extension;
};

const Choice kChoices[] = {
    {FileType::kPng, scan::TiffCompression::kLzw, ".png"},
    {FileType::kTiff, scan::TiffCompression::kNone, ".tif"},
    {FileType::kTiff, scan::TiffCompression::kLzw, ".tif"},
    {FileType::kTiff, scan::TiffCompression::kDeflate, ".tif"},
    {FileType::kBmp, scan::TiffCompression::kLzw, ".bmp"},
    {FileType::kPnm, scan::TiffCompression::kLzw, ".pnm"},
};

// What the oracle expects of one pixel: its samples as read back (zero
// black, 1-bit pixels as 0 or 255), and whether it arrived. An image of
// unknown length has room for every row a strip of this target can reach.
struct Page {
    RowLayout format;
    int channels;
    std::uint32_t rows;
    std::vector<std::uint16_t> samples;
    std::vector<bool> arrived;
    std::uint32_t rowsBegun = 0;

    explicit Page(const RowLayout& f)
        : format(f), channels(f.pixelType == TWPT_RGB ? 3 : 1), rows(f.heightKnown ? f.height : kMaxRows),
          samples(std::size_t{f.width} * rows * channels), arrived(std::size_t{f.width} * rows) {}

    // Twelve strips of at most 26 rows each, one after the other.
    static constexpr std::uint32_t kMaxRows = 13 * 26;

    std::uint16_t SampleOf(const std::uint8_t* row, std::uint32_t column, int channel) const {
        const std::uint16_t bits = format.BitsPerSample();
        std::uint16_t v;
        if (bits == 1) {
            v = ((row[column / 8] >> (7 - column % 8)) & 1) != 0 ? 255 : 0;
        } else if (bits == 8) {
            v = row[std::size_t{column} * channels + channel];
        } else {  // in the host's byte order
            std::memcpy(&v, row + (std::size_t{column} * channels + channel) * 2, 2);
        }
        const std::uint16_t white = bits == 16 ? 65535 : 255;
        return format.sourceFlavor == TWPF_VANILLA ? static_cast<std::uint16_t>(white - v) : v;
    }

    // True when the strip lies inside the image and brings only new pixels.
    bool Fits(const TW_IMAGEMEMXFER& s) const {
        if (std::uint64_t{s.XOffset} + s.Columns > format.width || std::uint64_t{s.YOffset} + s.Rows > rows) {
            return false;
        }
        for (std::uint32_t r = 0; r < s.Rows; ++r) {
            for (std::uint32_t c = 0; c < s.Columns; ++c) {
                if (arrived[std::size_t{s.YOffset + r} * format.width + s.XOffset + c]) {
                    return false;
                }
            }
        }
        return true;
    }

    void Take(const TW_IMAGEMEMXFER& s) {
        const auto* data = static_cast<const std::uint8_t*>(s.Memory.TheMem);
        for (std::uint32_t r = 0; r < s.Rows; ++r) {
            for (std::uint32_t c = 0; c < s.Columns; ++c) {
                const std::size_t pixel = std::size_t{s.YOffset + r} * format.width + s.XOffset + c;
                arrived[pixel] = true;
                rowsBegun = std::max(rowsBegun, s.YOffset + r + 1);
                for (int k = 0; k < channels; ++k) {
                    samples[pixel * channels + k] = SampleOf(data + std::size_t{r} * s.BytesPerRow, c, k);
                }
            }
        }
    }

    // Every row of a known height, or every row begun, arrived whole.
    std::uint32_t Height() const { return format.heightKnown ? format.height : rowsBegun; }
    bool Complete() const {
        for (std::size_t i = 0; i < std::size_t{Height()} * format.width; ++i) {
            if (!arrived[i]) {
                return false;
            }
        }
        return true;
    }
};

RowLayout FormatFrom(FuzzedDataProvider& in) {
    RowLayout f;
    f.width = in.ConsumeIntegralInRange<std::uint32_t>(1, 40);
    f.height = in.ConsumeIntegralInRange<std::uint32_t>(1, 24);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {  // a hand scanner's page
        f.heightKnown = false;
    }
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: f.pixelType = TWPT_BW; f.bitsPerPixel = 1; break;
        case 1: f.pixelType = TWPT_GRAY; f.bitsPerPixel = 8; break;
        case 2: f.pixelType = TWPT_GRAY; f.bitsPerPixel = 16; break;
        case 3: f.pixelType = TWPT_RGB; f.bitsPerPixel = 48; break;
        default: f.pixelType = TWPT_RGB; f.bitsPerPixel = 24; break;
    }
    f.sourceFlavor = in.ConsumeBool() ? TWPF_VANILLA : TWPF_CHOCOLATE;
    f.xDpi = f.yDpi = in.ConsumeBool() ? 0 : 150;
    return f;
}

// Mostly strips that fit, so that whole images get saved; now and then any.
TW_IMAGEMEMXFER StripFrom(FuzzedDataProvider& in, const RowLayout& f, std::uint32_t nextRow,
                          std::vector<std::uint8_t>& data) {
    TW_IMAGEMEMXFER s{};
    s.Compression = TWCP_NONE;
    const int shape = in.ConsumeIntegralInRange<int>(0, 7);
    if (shape < 3) {  // the next full-width rows
        s.Columns = f.width;
        s.XOffset = 0;
        s.YOffset = nextRow;
        s.Rows = in.ConsumeIntegralInRange<std::uint32_t>(0, f.height);
    } else if (shape < 7) {  // a tile inside the image
        s.XOffset = in.ConsumeIntegralInRange<std::uint32_t>(0, f.width - 1);
        s.YOffset = in.ConsumeIntegralInRange<std::uint32_t>(0, f.height - 1);
        s.Columns = in.ConsumeIntegralInRange<std::uint32_t>(1, f.width - s.XOffset);
        s.Rows = in.ConsumeIntegralInRange<std::uint32_t>(1, f.height - s.YOffset);
    } else {  // anything, near the image's size
        s.XOffset = in.ConsumeIntegralInRange<std::uint32_t>(0, f.width + 2);
        s.YOffset = in.ConsumeIntegralInRange<std::uint32_t>(0, f.height + 2);
        s.Columns = in.ConsumeIntegralInRange<std::uint32_t>(0, f.width + 2);
        s.Rows = in.ConsumeIntegralInRange<std::uint32_t>(0, f.height + 2);
        if (in.ConsumeBool()) {
            s.Compression = in.ConsumeIntegral<TW_UINT16>();
        }
    }
    const std::uint32_t used = (s.Columns * f.bitsPerPixel + 7) / 8;
    s.BytesPerRow = used + in.ConsumeIntegralInRange<std::uint32_t>(0, 3);
    const std::uint32_t needed = s.Rows == 0 ? 0 : (s.Rows - 1) * s.BytesPerRow + used;
    s.BytesWritten = needed;
    if (shape == 7 && in.ConsumeBool()) {
        s.BytesWritten = in.ConsumeIntegralInRange<std::uint32_t>(0, needed + 4);
    }
    const std::uint32_t written = s.BytesWritten;  // the record is packed
    data.assign(std::max(written, needed) + 1, 0);
    for (auto& b : data) {
        b = in.ConsumeIntegral<std::uint8_t>();
    }
    s.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    s.Memory.Length = static_cast<TW_UINT32>(data.size());
    s.Memory.TheMem = data.data();
    return s;
}

// The strip as korvane-scan places it: only the rows its bytes written hold
// (a driver quirk, the last row unpadded), the rest left to the next strip.
TW_IMAGEMEMXFER WithWrittenRows(TW_IMAGEMEMXFER s, const RowLayout& f) {
    const std::uint64_t used = (std::uint64_t{s.Columns} * f.bitsPerPixel + 7) / 8;
    if (s.Compression != TWCP_NONE || s.Rows == 0 || used == 0 || s.BytesPerRow < used) {
        return s;
    }
    const std::uint64_t needed = std::uint64_t{s.Rows - 1} * s.BytesPerRow + used;
    if (s.BytesWritten < needed) {
        s.Rows = s.BytesWritten < used ? 0 : static_cast<std::uint32_t>((s.BytesWritten - used) / s.BytesPerRow + 1);
    }
    return s;
}

void CheckSaved(const std::string& path, const Page& page) {
    const testhost::DecodedImage image = testhost::Decode(path);
    if (!image.error.empty()) {
        Fail(("a saved image cannot be read back: " + image.error).c_str());
    }
    if (image.width != page.format.width || image.height != page.Height() || image.channels != page.channels) {
        Fail("a saved image has another size or other channels");
    }
    const std::size_t count = std::size_t{page.Height()} * page.format.width * page.channels;
    const bool wide = page.format.BitsPerSample() == 16;
    if ((wide ? image.wide.size() : image.samples.size()) != count) {
        Fail("a saved image holds another number of samples");
    }
    for (std::size_t i = 0; i < count; ++i) {
        if ((wide ? image.wide[i] : image.samples[i]) != page.samples[i]) {
            Fail("a saved pixel differs from what the strips sent");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const RowLayout format = FormatFrom(in);
    const Choice& choice = kChoices[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kChoices) - 1)];
    const std::string path = Folder() + "/image" + choice.extension;
    std::filesystem::remove(path);

    Page page(format);
    bool refused = false;
    {
        scan::OutputFile file(path);
        std::string error;
        if (!file.Create(&error)) {
            Fail(("the temporary file cannot be made: " + error).c_str());
        }
        std::unique_ptr<scan::ImageWriter> writer = scan::MakeImageWriter(choice.format, file, choice.compression);
        if (!writer->Begin(format)) {
            if (choice.format == FileType::kBmp && format.BitsPerSample() == 16) {
                return 0;  // refused up front, as it should be; the file goes with it
            }
            Fail(("a writer refuses an image it can hold: " + writer->error()).c_str());
        }
        StripPlacer placer(format, *writer);
        std::vector<std::uint8_t> data;
        const int strips = in.ConsumeIntegralInRange<int>(1, 12);
        for (int i = 0; i < strips && !(format.heightKnown && placer.complete()) && in.remaining_bytes() > 0; ++i) {
            const TW_IMAGEMEMXFER s = WithWrittenRows(StripFrom(in, format, placer.rowsWritten(), data), format);
            const bool wellFormed = s.Compression == TWCP_NONE && s.BytesWritten <= s.Memory.Length &&
                                    (s.Rows == 0 || (s.Columns > 0 && s.BytesWritten >= (s.Rows - 1) * s.BytesPerRow +
                                                                          (s.Columns * format.bitsPerPixel + 7) / 8));
            const bool acceptable = s.Rows == 0 && s.Compression == TWCP_NONE ? true : wellFormed && page.Fits(s);
            const StripPlacer::Result result = placer.Place(s);
            if (result == StripPlacer::Result::kSinkFailed) {
                std::fprintf(stderr, "%u x %u%s, %u bits, compression %d, %s\n", format.width, format.height,
                             format.heightKnown ? "" : " (unknown length)", format.bitsPerPixel,
                             static_cast<int>(choice.compression), path.c_str());
                Fail(("a writer refused a row: " + writer->error()).c_str());
            }
            if ((result == StripPlacer::Result::kPlaced) != acceptable) {
                std::fprintf(stderr, "%u x %u%s, %u bits; strip %u: %u x %u at (%u, %u), %u bytes a row, %u written, compression %u\n",
                             format.width, format.height, format.heightKnown ? "" : " (unknown length)",
                             format.bitsPerPixel, i, s.Columns, s.Rows, s.XOffset, s.YOffset, s.BytesPerRow,
                             s.BytesWritten, s.Compression);
                Fail(acceptable ? "a strip that fits was refused" : "a strip outside the image or over pixels already sent was placed");
            }
            if (result != StripPlacer::Result::kPlaced) {
                if (placer.error().empty()) {
                    Fail("a refused strip has no reason");
                }
                refused = true;
                break;
            }
            page.Take(s);
        }
        if (!refused && placer.complete() != page.Complete()) {
            Fail(page.Complete() ? "every pixel arrived but the image is not complete"
                                 : "the image is complete with pixels never sent");
        }
        if (!refused && placer.complete() && page.Height() > 0) {
            if (!writer->Finish()) {
                Fail(("a complete image cannot be finished: " + writer->error()).c_str());
            }
            writer.reset();
            if (!file.Commit(&error)) {
                Fail(("a complete image cannot be saved: " + error).c_str());
            }
        } else {
            refused = true;
        }
    }
    if (refused) {
        if (std::filesystem::exists(path)) {
            Fail("a refused image left a file");
        }
    } else {
        CheckSaved(path, page);
        std::filesystem::remove(path);
    }
    return 0;
}
