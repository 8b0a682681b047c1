// PNG written here rather than through libpng, because libpng compresses
// its image data itself on one thread and cannot take a stream compressed
// elsewhere: the chunks around the data are simple (signature, IHDR, pHYs,
// IDAT, IEND, each with zlib's CRC-32), and the data is band_deflate.h's
// stream of png_rows.h's filtered rows.
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "band_deflate.h"
#include "encoders.h"
#include "file_sink.h"
#include "png_rows.h"
#include "png_settings.h"
#include "usable_cores.h"

namespace scan {

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::uint8_t kColorGray = 0;
constexpr std::uint8_t kColorRgb = 2;

// The shift falls from 24 to 0, so the high byte comes first: a width of 1275 (0x4FB) is stored as
// 00 00 04 FB. `out` needs room for four bytes.
void PutBigEndian32(std::uint32_t value, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A chunk is its length, four-letter type, data and CRC. The length counts the data alone, while
// the CRC covers type and data but not the length.
bool PutChunk(FileSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    PutBigEndian32(static_cast<std::uint32_t>(size), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0, Z_NULL, 0), head + 4, 4);
    // zlib's crc32 answers a null buffer with its starting value, so passing IEND's null data
    // through it would lose the CRC already taken over the type.
    if (size > 0) {
        crc = crc32(crc, data, static_cast<uInt>(size));
    }
    std::uint8_t tail[4];
    PutBigEndian32(static_cast<std::uint32_t>(crc), tail);
    return sink.Put(head, sizeof(head)) && (size == 0 || sink.Put(data, size)) && sink.Put(tail, sizeof(tail));
}

// The compressed stream, as IDAT chunks of kChunkBytes but the last: a
// band compressed small does not cost a chunk's 12 bytes of its own.
class ImageData : public ByteSink {
public:
    explicit ImageData(FileSink& sink) : sink_(sink) {}

    // False when there is no memory for a chunk.
    bool Reserve() {
        try {
            pending_.reserve(kChunkBytes);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // Tops up what is pending, sends whole chunks straight from the caller's memory, and keeps the
    // rest. With 100 KiB pending, 300 KiB more gives 156 KiB to complete one chunk and leaves 144
    // KiB pending. On success pending_ stays shorter than a chunk, so after Reserve no insert has
    // to allocate.
    bool Put(const std::uint8_t* data, std::size_t size) override {
        if (!pending_.empty()) {
            const std::size_t taken = std::min(size, kChunkBytes - pending_.size());
            pending_.insert(pending_.end(), data, data + taken);
            data += taken;
            size -= taken;
            if (pending_.size() < kChunkBytes) {
                return true;
            }
            if (!Flush()) {
                return false;
            }
        }
        for (; size >= kChunkBytes; data += kChunkBytes, size -= kChunkBytes) {
            if (!PutChunk(sink_, "IDAT", data, kChunkBytes)) {
                return false;
            }
        }
        pending_.insert(pending_.end(), data, data + size);
        return true;
    }

    // Writes no chunk when nothing is pending. Clearing keeps the vector's capacity, so the memory
    // from Reserve serves for the whole image.
    bool Flush() {
        const bool written = pending_.empty() || PutChunk(sink_, "IDAT", pending_.data(), pending_.size());
        pending_.clear();
        return written;
    }

private:
    FileSink& sink_;
    std::vector<std::uint8_t> pending_;
};

class PngWriter : public ImageWriter {
public:
    PngWriter(OutputFile& file, std::optional<PngFilter> filter) : file_(file), filter_(filter) {}

    bool Begin(const RowLayout& format) override {
        // A layout whose height is not yet known carries 0 and is refused here too: IHDR, with the
        // height in it, goes out before the first row.
        if (format.width == 0 || format.height == 0) {
            return Fail("cannot write " + file_.path() + ": a PNG image needs at least one row and one column");
        }
        sink_ = std::make_unique<FileSink>(file_.stream());
        imageData_ = std::make_unique<ImageData>(*sink_);
        if (!imageData_->Reserve()) {
            return Fail("not enough memory to write a PNG file");
        }
        std::uint8_t header[13];
        PutBigEndian32(format.width, header);
        PutBigEndian32(format.height, header + 4);
        // PNG wants the depth of a sample, not of a pixel: 48-bit RGB is written as 16. Black and
        // white goes out as 1-bit gray, where 0 is black as in the rows received, so nothing is
        // inverted.
        header[8] = static_cast<std::uint8_t>(format.BitsPerSample());
        header[9] = format.pixelType == TWPT_RGB ? kColorRgb : kColorGray;
        header[10] = 0;  // deflate
        header[11] = 0;  // the five filter types
        header[12] = 0;  // not interlaced
        if (!sink_->Put(kSignature, sizeof(kSignature)) || !PutChunk(*sink_, "IHDR", header, sizeof(header))) {
            return Failed();
        }
        // pHYs has to come before the first IDAT, hence before any row is compressed. It is left
        // out unless both resolutions are known. 300 dpi / 0.0254 gives 11811 pixels per metre
        // after rounding.
        if (format.xDpi > 0 && format.yDpi > 0) {
            std::uint8_t density[9];
            PutBigEndian32(static_cast<std::uint32_t>(std::lround(format.xDpi / 0.0254)), density);
            PutBigEndian32(static_cast<std::uint32_t>(std::lround(format.yDpi / 0.0254)), density + 4);
            density[8] = 1;  // per metre
            if (!PutChunk(*sink_, "pHYs", density, sizeof(density))) {
                return Failed();
            }
        }
        // Settled here rather than in the constructor, because the default depends on the layout.
        const PngFilter filter = filter_.value_or(DefaultPngFilter(format));
        BandDeflateSettings settings;
        settings.level = kPngZlibLevel;
        // Filtered rows are mostly small values: zlib's own advice for them.
        settings.strategy = filter == PngFilter::kNone ? Z_DEFAULT_STRATEGY : Z_FILTERED;
        settings.threads = EncoderThreads();
        deflate_ = std::make_unique<BandDeflate>(settings, MakePngRows(format, filter));
        return deflate_->Begin(format.RowBytes(), *imageData_) || Failed();
    }

    // deflate_ exists only once Begin has got as far as creating it, so rows may come only after a
    // Begin that succeeded.
    bool WriteRow(const std::uint8_t* row) override { return deflate_->WriteRow(row) || Failed(); }

    // The order matters: the deflater ends its stream first, then Flush writes the last, usually
    // short IDAT, then IEND closes the file. A failure stops the steps after it.
    bool Finish() override {
        return (deflate_->Finish() && imageData_->Flush() && PutChunk(*sink_, "IEND", nullptr, 0)) || Failed();
    }

private:
    // The file's own error is reported first, since a failed write also makes the compression
    // above it fail. deflate_ is still null when the signature or a header chunk could not be
    // written.
    bool Failed() {
        if (sink_ != nullptr && sink_->failed()) {
            return Fail("cannot write " + file_.path() + ": " + sink_->reason());
        }
        return Fail("cannot write " + file_.path() + ": " +
                    (deflate_ != nullptr && !deflate_->error().empty() ? deflate_->error() : "the image failed"));
    }

    OutputFile& file_;
    const std::optional<PngFilter> filter_;
    // Members are destroyed in reverse order, so the deflater goes before the ImageData it was
    // given, and that before the FileSink it refers to.
    std::unique_ptr<FileSink> sink_;
    std::unique_ptr<ImageData> imageData_;
    std::unique_ptr<BandDeflate> deflate_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file) { return std::make_unique<PngWriter>(file, std::nullopt); }

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file, PngFilter filter) {
    return std::make_unique<PngWriter>(file, filter);
}

}  // namespace scan
