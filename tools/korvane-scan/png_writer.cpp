// PNG through libpng, one row at a time, compressed as png_settings.h says.
#include <png.h>

#include <cmath>
#include <csetjmp>

#include "encoders.h"
#include "sample_order.h"
#include "png_settings.h"

namespace scan {

namespace {

// Encodes one image into the file's open stream: Begin writes the header, WriteRow is called once
// per row from the top, and Finish closes the PNG data but leaves the stream open for Commit.
// libpng failures arrive through OnError, which jumps back into whichever method made the call.
class PngWriter : public ImageWriter {
public:
    explicit PngWriter(OutputFile& file) : file_(file) {}
    ~PngWriter() override {
        if (png_ != nullptr) {
            // info_ is still null if creating it failed in Begin.
            png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
        }
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool Begin(const RowLayout& format) override {
        // Passing this as the error pointer lets the static OnError find its writer.
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
            return Fail("not enough memory to write a PNG file");
        }
        // libpng reports errors by jumping back here; nothing between the
        // setjmp and the calls below needs destroying.
        if (setjmp(png_jmpbuf(png_))) {
            return FailFromLibpng();
        }
        png_init_io(png_, file_.stream());
        const int bitDepth = format.BitsPerSample();
        // Everything but RGB is written as grayscale, 1-bit pages with a bit depth of 1.
        const int colorType = format.pixelType == TWPT_RGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
        png_set_compression_level(png_, kPngZlibLevel);
        png_set_IHDR(png_, info_, format.width, format.height, bitDepth, colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // PNG counts pixels per metre and an inch is 0.0254 m, so 300 dpi becomes 11811. Without
        // both resolutions the chunk is left out.
        if (format.xDpi > 0 && format.yDpi > 0) {
            png_set_pHYs(png_, info_, static_cast<png_uint_32>(std::lround(format.xDpi / 0.0254)),
                         static_cast<png_uint_32>(std::lround(format.yDpi / 0.0254)), PNG_RESOLUTION_METER);
        }
        png_write_info(png_, info_);
        // PNG keeps 16-bit samples most significant byte first; ours are the host's.
        if (bitDepth == 16 && HostIsLittleEndian()) {
            png_set_swap(png_);
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        // Each method sets its own jump point, because jumping to one set in a method that has
        // already returned is undefined.
        if (setjmp(png_jmpbuf(png_))) {
            return FailFromLibpng();
        }
        png_write_row(png_, row);
        return true;
    }

    bool Finish() override {
        if (setjmp(png_jmpbuf(png_))) {
            return FailFromLibpng();
        }
        png_write_end(png_, nullptr);
        return true;
    }

private:
    static void OnError(png_structp png, png_const_charp message) {
        // The message is copied before the jump, as it may lie in a libpng stack frame that the
        // jump discards. libpng requires that this handler does not return.
        static_cast<PngWriter*>(png_get_error_ptr(png))->libpngMessage_ = message;
        png_longjmp(png, 1);
    }
    // Replaces libpng's default handler, which prints warnings to standard error.
    static void OnWarning(png_structp, png_const_charp) {}

    bool FailFromLibpng() { return Fail("cannot write " + file_.path() + ": " + libpngMessage_); }

    OutputFile& file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::string libpngMessage_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file) { return std::make_unique<PngWriter>(file); }

}  // namespace scan
