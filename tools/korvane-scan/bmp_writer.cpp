// Windows bitmaps, uncompressed, stored top row first (a negative height)
// so rows can be written as they arrive. An image of unknown length gets
// its sizes filled in once the last row is written. BMP has no 16-bit
// samples.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "encoders.h"
#include "sample_order.h"

namespace scan {

namespace {

// Together 54 bytes, so the pixels start at 54 for RGB, at 62 after the two palette entries of a
// black and white image, and at 1078 after the 256 of a gray one.
constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Appends the low `bytes` bytes of the value, lowest first whatever the host's byte order: 1078 in
// four bytes is 36 04 00 00 in hex.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// 300 dpi is 11811 pixels per metre; 0 stands for an unknown resolution.
std::uint32_t PixelsPerMeter(double dpi) {
    return dpi > 0 ? static_cast<std::uint32_t>(std::lround(dpi / 0.0254)) : 0;
}

// Begin writes the headers and palette, WriteRow one padded row at a time, and Finish goes back to
// correct the sizes if the height was not known at the start. That correction needs a stream that
// can seek.
class BmpWriter : public ImageWriter {
public:
    explicit BmpWriter(OutputFile& file) : file_(file) {}

    bool Begin(const RowLayout& format) override {
        format_ = format;
        if (format.BitsPerSample() == 16) {
            return Fail("a BMP file cannot hold 16-bit samples; save it as .png, .tif or .pnm");
        }
        // Rows are padded to a multiple of four bytes: 10 RGB pixels take 30 bytes and are stored
        // as 32.
        const std::uint64_t stride = (format.RowBytes() + 3) / 4 * 4;
        const std::uint32_t colors = format.pixelType == TWPT_RGB ? 0 : (format.pixelType == TWPT_BW ? 2 : 256);
        const std::uint64_t offset = kFileHeaderBytes + kInfoHeaderBytes + 4ull * colors;
        const std::uint64_t fileBytes = offset + stride * format.height;
        // The height is stored as a negated signed 32-bit number, so it has to fit in one.
        if (fileBytes > 0x7FFFFFFFu || format.height > 0x7FFFFFFFu) {
            return Fail("the image is too large for a BMP file; save it as .png or .tif");
        }
        std::vector<std::uint8_t> header;
        header.push_back('B');
        header.push_back('M');
        PutLe(header, static_cast<std::uint32_t>(fileBytes), 4);
        PutLe(header, 0, 4);
        PutLe(header, static_cast<std::uint32_t>(offset), 4);
        PutLe(header, kInfoHeaderBytes, 4);
        PutLe(header, format.width, 4);
        // Two's complement: a height of 100 is stored as 0xFFFFFF9C, which is -100.
        PutLe(header, static_cast<std::uint32_t>(-static_cast<std::int32_t>(format.height)), 4);
        PutLe(header, 1, 2);
        PutLe(header, format.bitsPerPixel, 2);
        PutLe(header, 0, 4);  // BI_RGB
        PutLe(header, static_cast<std::uint32_t>(stride * format.height), 4);
        PutLe(header, PixelsPerMeter(format.xDpi), 4);
        PutLe(header, PixelsPerMeter(format.yDpi), 4);
        PutLe(header, colors, 4);
        PutLe(header, 0, 4);
        // Each entry is blue, green, red and a zero byte. Black and white gets levels 0 and 255,
        // gray the index itself, so samples serve as palette indices unchanged.
        for (std::uint32_t i = 0; i < colors; ++i) {
            const std::uint32_t level = colors == 2 ? i * 255 : i;
            PutLe(header, level | level << 8 | level << 16, 4);
        }
        // Zeroed once: WriteRow replaces just the pixel bytes, so the padding stays zero.
        row_.assign(static_cast<std::size_t>(stride), 0);
        pixelsAt_ = offset;
        // The file may begin past other bytes (standard output after them).
        start_ = std::max(std::ftell(file_.stream()), 0L);
        return Put(header.data(), header.size());
    }

    bool WriteRow(const std::uint8_t* row) override {
        const std::size_t bytes = format_.RowBytes();
        if (format_.pixelType == TWPT_RGB) {
            CopyRgbAsBgr(row, bytes, row_.data());
        } else {
            std::memcpy(row_.data(), row, bytes);
        }
        ++rows_;
        return Put(row_.data(), row_.size());
    }

    bool Finish() override {
        if (!format_.heightKnown && !WriteSizes()) {
            return false;
        }
        // Flushing here brings out a write error that buffering had held back, such as a full
        // disk.
        return std::fflush(file_.stream()) == 0 || Fail(Reason());
    }

private:
    bool Put(const void* data, std::size_t bytes) {
        return std::fwrite(data, 1, bytes, file_.stream()) == bytes || Fail(Reason());
    }
    // Reads errno, so it has to be called straight after the call that failed.
    std::string Reason() const { return "cannot write " + file_.path() + ": " + std::strerror(errno); }

    // The file size, the height and the pixel bytes, now that the rows are counted.
    bool WriteSizes() {
        // Multiplied in 64 bits so that a long image is caught by the limit instead of wrapping.
        const std::uint64_t pixelBytes = std::uint64_t{row_.size()} * rows_;
        if (pixelsAt_ + pixelBytes > 0x7FFFFFFFu) {
            return Fail("the image is too large for a BMP file; save it as .png or .tif");
        }
        // Offsets from the file's first byte. For 100 rows of 32 bytes after a 54-byte header, the
        // values are 3254, -100 and 3200.
        const struct {
            long at;
            std::uint32_t value;
        } fields[] = {{2, static_cast<std::uint32_t>(pixelsAt_ + pixelBytes)},
                      {22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(rows_))},
                      {34, static_cast<std::uint32_t>(pixelBytes)}};
        std::FILE* stream = file_.stream();
        for (const auto& field : fields) {
            std::vector<std::uint8_t> bytes;
            PutLe(bytes, field.value, 4);
            if (std::fseek(stream, start_ + field.at, SEEK_SET) != 0 || !Put(bytes.data(), bytes.size())) {
                return Fail(Reason());
            }
        }
        // Leaves the stream at its end, so that anything written later does not land on the
        // header.
        return std::fseek(stream, 0, SEEK_END) == 0 || Fail(Reason());
    }

    OutputFile& file_;
    RowLayout format_;
    std::vector<std::uint8_t> row_;  // one row with its padding to four bytes
    // Begin stores 0 when ftell fails, as it does on a pipe.
    long start_ = 0;  // where the file's first byte is in the stream
    std::uint64_t pixelsAt_ = 0;
    std::uint32_t rows_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeBmpWriter(OutputFile& file) { return std::make_unique<BmpWriter>(file); }

}  // namespace scan
