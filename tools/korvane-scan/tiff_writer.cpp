// TIFF through libtiff, one scanline at a time: LZW, deflate or
// uncompressed; one page, or as many as a batch brings, each a directory of
// the same file.
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <stdio_ext.h>
#include <unistd.h>

#include "encoders.h"

namespace scan {

namespace {

int LibtiffCompression(TiffCompression compression) {
    switch (compression) {
        case TiffCompression::kNone: return COMPRESSION_NONE;
        case TiffCompression::kDeflate: return COMPRESSION_ADOBE_DEFLATE;
        case TiffCompression::kLzw: break;
    }
    return COMPRESSION_LZW;
}

// Strips of about this many bytes: libtiff holds one strip before it
// writes it, and seeks (so the stream flushes) once per strip.
constexpr std::uint64_t kStripBytes = 256 * 1024;

class TiffWriter : public MultiPageWriter {
public:
    TiffWriter(OutputFile& file, TiffCompression compression) : file_(file), compression_(compression) {}
    ~TiffWriter() override {
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    bool Begin(const RowLayout& format) override {
        if (tiff_ == nullptr && !Open()) {
            return false;
        }
        nextRow_ = 0;
        pageOpen_ = true;
        const bool rgb = format.pixelType == TWPT_RGB;
        rowsPerStrip_ = RowsPerStrip(format);
        // A raw strip does not lengthen the image: rows of unknown length go
        // through libtiff's scanlines, which do.
        rawRows_ = compression_ == TiffCompression::kNone && format.heightKnown;
        const bool tagsSet =
            TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, format.width) &&
            // Unknown, the length grows with every scanline written.
            (!format.heightKnown || TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, format.height)) &&
            TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, format.BitsPerSample()) &&
            TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1) &&
            TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tiff_, TIFFTAG_COMPRESSION, LibtiffCompression(compression_)) &&
            TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_) &&
            TIFFSetField(tiff_, TIFFTAG_SOFTWARE, "korvane-scan");
        if (!tagsSet) {
            return FailFromLibtiff();
        }
        rowBytes_ = static_cast<tmsize_t>(format.RowBytes());
        if (format.xDpi > 0 && format.yDpi > 0) {
            TIFFSetField(tiff_, TIFFTAG_XRESOLUTION, static_cast<float>(format.xDpi));
            TIFFSetField(tiff_, TIFFTAG_YRESOLUTION, static_cast<float>(format.yDpi));
            TIFFSetField(tiff_, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        // libtiff changes the row it is given only for a predictor or
        // byte-swapped samples, neither of which this writer uses.
        auto* bytes = const_cast<std::uint8_t*>(row);
        // Uncompressed rows are the strip's bytes as they are: appended to
        // their strip straight from the row, without libtiff's copy.
        const bool written =
            rawRows_
                ? TIFFWriteRawStrip(tiff_, nextRow_ / rowsPerStrip_, bytes, rowBytes_) == rowBytes_
                : TIFFWriteScanline(tiff_, bytes, nextRow_, 0) == 1;
        if (!written) {
            return FailFromLibtiff();
        }
        ++nextRow_;
        return true;
    }

    bool EndPage() override {
        pageOpen_ = false;
        // Flushed here, so that the file holds every ended page whole and
        // the stream's buffer only ever holds the page in progress, which a
        // full disk may then cost alone.
        if (TIFFWriteDirectory(tiff_) != 1 || !libtiffMessage_.empty() || std::fflush(file_.stream()) != 0) {
            if (writeError_ == 0 && std::ferror(file_.stream())) {
                NoteWriteError();
            }
            const bool failed = FailFromLibtiff();
            AbandonPage();
            return failed;
        }
        pageEnd_ = end_;
        return true;
    }

    void AbandonPage() override {
        // libtiff cannot drop a directory it has begun: what it still
        // writes for it (the strips flushed on close, the link from the
        // last page) is discarded, and the file cut back to the last page.
        pageOpen_ = false;
        discarding_ = true;
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
            tiff_ = nullptr;
        }
        // What the buffer holds is the abandoned page's: dropped, not
        // written, since on a full disk it cannot be.
        std::FILE* stream = file_.stream();
        if (stream == nullptr) {
            NoteWriteError();
            return;
        }
        __fpurge(stream);
        std::clearerr(stream);
        if (ftruncate(fileno(stream), static_cast<off_t>(pageEnd_)) != 0 ||
            fseeko(stream, static_cast<off_t>(pageEnd_), SEEK_SET) != 0) {
            NoteWriteError();
            return;
        }
        // The page's failure was reported with the page; the pages before
        // it are whole.
        writeError_ = 0;
        libtiffMessage_.clear();
    }

    bool Finish() override {
        if (pageOpen_ && !EndPage()) {
            return false;
        }
        if (tiff_ == nullptr) {
            // Abandoned: the pages before stay as they were written.
            return writeError_ == 0 || FailFromLibtiff();
        }
        const bool flushed = TIFFFlush(tiff_) == 1;
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return (flushed && libtiffMessage_.empty()) || FailFromLibtiff();
    }

private:
    bool Open() {
        // libtiff would print to stderr; this file's messages end up in ours.
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return Fail("not enough memory to write a TIFF file");
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, &OnMessage, &libtiffMessage_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &OnMessage, nullptr);
        const off_t start = ftello(file_.stream());
        position_ = end_ = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        tiff_ = TIFFClientOpenExt(file_.path().c_str(), "w", static_cast<thandle_t>(this), &Read, &Write,
                                  &Seek, &Close, &Size, &Map, &Unmap, options);
        TIFFOpenOptionsFree(options);
        return tiff_ != nullptr || FailFromLibtiff();
    }

    static std::uint32_t RowsPerStrip(const RowLayout& format) {
        const std::uint64_t rows = kStripBytes / std::max<std::uint64_t>(format.RowBytes(), 1);
        const std::uint64_t height = format.heightKnown ? format.height : rows;
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(rows, height)));
    }

    static TiffWriter* Self(thandle_t handle) { return static_cast<TiffWriter*>(handle); }
    static std::FILE* Stream(thandle_t handle) { return Self(handle)->file_.stream(); }

    static tmsize_t Read(thandle_t handle, void* data, tmsize_t bytes) {
        const std::size_t read = std::fread(data, 1, static_cast<std::size_t>(bytes), Stream(handle));
        Self(handle)->position_ += read;
        return static_cast<tmsize_t>(read);
    }
    static tmsize_t Write(thandle_t handle, void* data, tmsize_t bytes) {
        TiffWriter* self = Self(handle);
        if (self->discarding_) {
            return bytes;
        }
        const std::size_t wanted = static_cast<std::size_t>(bytes);
        const std::size_t written = std::fwrite(data, 1, wanted, Stream(handle));
        if (written != wanted) {
            self->NoteWriteError();
        }
        self->position_ += written;
        self->end_ = std::max(self->end_, self->position_);
        return static_cast<tmsize_t>(written);
    }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        TiffWriter* self = Self(handle);
        const std::uint64_t from = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? self->position_ : self->end_);
        const std::uint64_t target = from + offset;
        // libtiff seeks to the end before each strip it appends, where the
        // stream already is: a real seek on a stream open for reading too
        // would read back a buffer's worth of what was just written.
        if (target == self->position_) {
            return target;
        }
        // A seek writes out the stream's buffer: on a full disk it is the
        // seek that fails, which libtiff reports as its own size limit.
        if (fseeko(Stream(handle), static_cast<off_t>(target), SEEK_SET) != 0) {
            self->NoteWriteError();
            return static_cast<toff_t>(-1);
        }
        self->position_ = target;
        return target;
    }
    // The stream belongs to the OutputFile.
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Self(handle)->end_; }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    // Keeps the first error; warnings (no destination) are dropped.
    static int OnMessage(TIFF*, void* destination, const char*, const char* format, va_list args) {
        auto* message = static_cast<std::string*>(destination);
        if (message != nullptr && message->empty()) {
            char text[256];
            std::vsnprintf(text, sizeof(text), format, args);
            *message = text;
        }
        return 1;
    }

    void NoteWriteError() {
        if (writeError_ == 0) {
            writeError_ = errno != 0 ? errno : EIO;
        }
    }

    bool FailFromLibtiff() {
        if (writeError_ != 0) {
            return Fail("cannot write " + file_.path() + ": " + std::strerror(writeError_));
        }
        return Fail("cannot write " + file_.path() + ": " +
                    (libtiffMessage_.empty() ? std::string("libtiff failed") : libtiffMessage_));
    }

    OutputFile& file_;
    const TiffCompression compression_;
    TIFF* tiff_ = nullptr;
    std::uint32_t nextRow_ = 0;
    std::uint32_t rowsPerStrip_ = 1;
    bool rawRows_ = false;
    tmsize_t rowBytes_ = 0;
    std::string libtiffMessage_;
    int writeError_ = 0;
    // The stream's position and the file's end, as this writer moved them
    // from where the stream stood when it began.
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    bool pageOpen_ = false;
    // Where the last ended page's data ends: an abandoned page is cut off
    // there.
    std::uint64_t pageEnd_ = 0;
    bool discarding_ = false;
};

}  // namespace

std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile& file, TiffCompression compression) {
    return std::make_unique<TiffWriter>(file, compression);
}

std::unique_ptr<MultiPageWriter> MakeMultiPageTiffWriter(OutputFile& file, TiffCompression compression) {
    return std::make_unique<TiffWriter>(file, compression);
}

}  // namespace scan
