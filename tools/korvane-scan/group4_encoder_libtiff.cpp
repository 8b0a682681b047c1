// CCITT Group 4 through libtiff's encoder, the one archives trust. libtiff
// encodes only into a TIFF file, so the page is a TIFF file of one strip
// opened on callbacks that pass on the strip's bytes alone: the header and
// the directory libtiff also writes are dropped. Its buffer is kept small,
// so the coded rows leave as they are made.
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libtiff_messages.h"
#include "stream_encoder.h"

namespace scan {

namespace {

constexpr tmsize_t kCodedBufferBytes = 64 * 1024;

class Group4Encoder : public StreamEncoder {
public:
    Group4Encoder() = default;
    ~Group4Encoder() override { Close(); }
    Group4Encoder(const Group4Encoder&) = delete;
    Group4Encoder& operator=(const Group4Encoder&) = delete;

    bool Begin(const RowLayout& format, ByteSink& sink) override {
        sink_ = &sink;
        row_.resize(format.RowBytes());
        TIFFOpenOptions* options = OptionsKeepingMessages(&libtiffMessage_);
        if (options == nullptr) {
            return Fail("not enough memory to encode a 1-bit page");
        }
        tiff_ = TIFFClientOpenExt("group 4 page", "w", static_cast<thandle_t>(this), &Read, &Write, &Seek, &CloseFile,
                                  &Size, &Map, &Unmap, options);
        TIFFOpenOptionsFree(options);
        // One strip, of whatever length the page turns out to have: a
        // single coded stream, as a PDF page holds it.
        const bool ready = tiff_ != nullptr && TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, format.width) &&
                           (!format.heightKnown || TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, format.height)) &&
                           TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 1) &&
                           TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                           TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                           TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                           TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(-1)) &&
                           TIFFWriteBufferSetup(tiff_, nullptr, kCodedBufferBytes) == 1;
        passing_ = true;
        return ready || FailFromLibtiff();
    }

    bool WriteRow(const std::uint8_t* row) override {
        // The rows are chocolate (0 black); the fax codes' runs start
        // white as 0, which keeps a page's long white runs short to code.
        std::transform(row, row + row_.size(), row_.begin(), [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
        if (TIFFWriteScanline(tiff_, row_.data(), nextRow_, 0) != 1) {
            return FailFromLibtiff();
        }
        ++nextRow_;
        return true;
    }

    bool Finish() override {
        // Ends the coded stream (EOFB) and writes out what libtiff holds.
        const bool flushed = TIFFFlushData(tiff_) == 1 && !sinkFailed_;
        passing_ = false;
        Close();
        return flushed || FailFromLibtiff();
    }

    std::string PdfFilter(const RowLayout& format) const override {
        return "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(format.width) +
               (format.heightKnown ? " /Rows " + std::to_string(format.height) : std::string()) + " >>";
    }

private:
    void Close() {
        passing_ = false;
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
            tiff_ = nullptr;
        }
    }

    bool FailFromLibtiff() {
        if (sinkFailed_) {
            return false;  // the sink has the reason
        }
        return Fail("libtiff could not encode a 1-bit page" +
                    (libtiffMessage_.empty() ? std::string() : ": " + libtiffMessage_));
    }

    static Group4Encoder* Self(thandle_t handle) { return static_cast<Group4Encoder*>(handle); }

    static tmsize_t Read(thandle_t, void*, tmsize_t) { return 0; }
    static tmsize_t Write(thandle_t handle, void* data, tmsize_t bytes) {
        Group4Encoder* self = Self(handle);
        if (self->passing_ && bytes > 0 &&
            !self->sink_->Put(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(bytes))) {
            self->sinkFailed_ = true;
            return 0;
        }
        self->position_ += static_cast<std::uint64_t>(bytes);
        self->end_ = std::max(self->end_, self->position_);
        return bytes;
    }
    // Positions in a file that exists only as far as libtiff believes.
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        Group4Encoder* self = Self(handle);
        const std::uint64_t from = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? self->position_ : self->end_);
        self->position_ = from + offset;
        return self->position_;
    }
    static int CloseFile(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Self(handle)->end_; }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}


    ByteSink* sink_ = nullptr;
    TIFF* tiff_ = nullptr;
    std::vector<std::uint8_t> row_;
    std::uint32_t nextRow_ = 0;
    // True while libtiff writes the strip: what it writes then is the page.
    bool passing_ = false;
    bool sinkFailed_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    std::string libtiffMessage_;
};

}  // namespace

std::unique_ptr<StreamEncoder> MakeGroup4Encoder() { return std::make_unique<Group4Encoder>(); }

}  // namespace scan
