/*
 * Works out buffer sizes for a memory transfer and then delivers one image strip by strip. Prepare
 * fixes the geometry, the row source and the faults for an image, and each NextStrip call either
 * copies whole uncompressed rows or passes the buffer on to JpegStrips, which pulls its rows back
 * through JpegRow. Cancels and sheet faults are decided before any data is written, and once
 * struck they hold until the next Prepare.
 */
#include "memory_transfer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "dskit_names.h"

namespace vscan {
namespace {

constexpr std::uint64_t kDefaultStripBytes = 64 * 1024;
// A JPEG stream of one row: its headers and tables, with room to spare.
constexpr std::uint64_t kJpegStreamRoom = 4096;

// Too large a size is held at the 32-bit maximum, where a plain cast would wrap to a small one.
TW_UINT32 Clamp32(std::uint64_t value) {
    return static_cast<TW_UINT32>(std::min<std::uint64_t>(value, 0xffffffffu));
}

// Faults strike a sheet as it is drawn in, so on its front.
ImageTransfer::Fault FaultOf(const Behaviour& behaviour, const Image& image) {
    if (!image.fromFeeder || image.back) {
        return ImageTransfer::Fault::None;
    }
    // A sheet named for both a jam and a cancel jams.
    if (image.sheet == behaviour.jamSheet) {
        return ImageTransfer::Fault::Jam;
    }
    if (image.sheet == behaviour.cancelSheet) {
        return ImageTransfer::Fault::Cancel;
    }
    return ImageTransfer::Fault::None;
}

}  // namespace

TW_SETUPMEMXFER BufferSizes(const ImageGeometry& geometry, const Behaviour& behaviour, bool jpegPerStrip) {
    const std::uint64_t row = geometry.bytesPerRow;
    std::uint64_t preferred;
    if (behaviour.preferredBuffer != 0) {
        preferred = behaviour.preferredBuffer;
    } else if (behaviour.stripRows != 0) {
        preferred = row * behaviour.stripRows;
    } else {
        // The most whole rows that fit the default: with rows of 2552 bytes that is 25, or 63800
        // bytes. A row longer than the default still gets a buffer of one row.
        preferred = std::max<std::uint64_t>(1, kDefaultStripBytes / row) * row;
    }
    TW_SETUPMEMXFER sizes;
    sizes.MinBufSize = Clamp32(jpegPerStrip ? std::max<std::uint64_t>(row, kJpegStreamRoom) : row);
    // Only a size worked out here is raised to the minimum; one given by the settings is reported
    // as given.
    if (jpegPerStrip && behaviour.preferredBuffer == 0) {
        preferred = std::max<std::uint64_t>(preferred, sizes.MinBufSize);
    }
    sizes.Preferred = Clamp32(preferred);
    // A short image can need less than the preferred size, and the maximum must not fall below
    // that.
    sizes.MaxBufSize = std::max(sizes.Preferred, Clamp32(row * geometry.height));
    return sizes;
}

void ImageTransfer::Prepare(const ScanSettings& scan, const Behaviour& behaviour, const Image& image) {
    geometry_ = GeometryOf(scan, behaviour.rowAlign);
    format_.width = geometry_.width;
    format_.height = geometry_.height;
    format_.pixelType = scan.pixelType;
    format_.bitDepth = scan.BitDepth();
    format_.pixelFlavor = scan.pixelFlavor;
    format_.page = image.sheet;
    side_ = image.back ? vscan::chart::Side::Back : vscan::chart::Side::Front;
    rows_.Prepare(format_, geometry_.bytesPerRow, side_, behaviour.PaperOf(image.number));
    stripRows_ = behaviour.stripRows;
    varyStrips_ = behaviour.varyStrips;
    slowStripMs_ = behaviour.slowStripMs;
    // A cancelPage of 0 makes every image cancel; otherwise only the image with that number does.
    const bool cancelsHere = behaviour.cancelPage == 0 || behaviour.cancelPage == image.number;
    cancelAfterStrips_ = cancelsHere ? behaviour.cancelAfterStrips : 0;
    nextRow_ = 0;
    strips_ = 0;
    cancelled_ = false;
    fault_ = FaultOf(behaviour, image);
    faulted_ = false;
    jpeg_ = scan.TransferCompression() == TWCP_JPEG;
    if (jpeg_) {
        JpegPicture picture;
        picture.width = geometry_.width;
        picture.height = geometry_.height;
        picture.components = scan.pixelType == TWPT_RGB ? 3 : 1;
        picture.xDpi = scan.xDpi;
        picture.yDpi = scan.yDpi;
        // The callback keeps this object's address, so the object must not move while the page is
        // being sent.
        picture.row = [this](std::uint32_t y) { return JpegRow(y); };
        JpegShape shape;
        shape.streamPerStrip = behaviour.jpegStrips;
        shape.abbreviated = behaviour.jpegAbbreviated;
        shape.truncated = behaviour.jpegTruncatePage == image.number;
        shape.stripRows = behaviour.stripRows;
        // JPEG rows carry no alignment padding, so the packed length is used here and for the
        // encoder.
        invertedRow_.assign(geometry_.packedRowBytes, 0);
        jpegStrips_.Prepare(picture, geometry_.packedRowBytes, shape);
    }
}

// An inverted row lives in one shared buffer and is overwritten by the next call, so the encoder
// must finish with a row before asking for another. Black and white does not come here, as it is
// sent uncompressed.
const std::uint8_t* ImageTransfer::JpegRow(std::uint32_t y) {
    const std::uint8_t* row = rows_.Row(y);
    if (format_.pixelFlavor != TWPF_VANILLA || format_.pixelType == TWPT_RGB) {
        return row;
    }
    for (std::size_t i = 0; i < invertedRow_.size(); ++i) {
        invertedRow_[i] = static_cast<std::uint8_t>(~row[i]);
    }
    return invertedRow_.data();
}

Reply ImageTransfer::NextStrip(TW_IMAGEMEMXFER& block) {
    if (cancelled_ || (cancelAfterStrips_ != 0 && strips_ == cancelAfterStrips_)) {
        cancelled_ = true;
        block.Rows = 0;
        block.BytesWritten = 0;
        return Answer(TWRC_CANCEL);
    }
    // nextRow_ does not move for JPEG; JpegStrips keeps its own position and detects the end
    // itself.
    if (!jpeg_ && nextRow_ >= geometry_.height) {
        return Failure(TWCC_SEQERROR);
    }
    const BufferAccess buffer(block.Memory);
    if (jpeg_) {
        return NextJpegStrip(block, buffer);
    }
    const std::uint64_t capacity = buffer.length() / geometry_.bytesPerRow;
    if (capacity == 0) {
        return Failure(TWCC_BADVALUE);
    }
    std::uint64_t limit = stripRows_ != 0 ? stripRows_ : capacity;
    // Strip heights cycle from one row up to the limit: a limit of 4 gives 1, 2, 3, 4, then 1
    // again.
    if (varyStrips_) {
        limit = strips_ % limit + 1;
    }
    const std::uint32_t rows = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({geometry_.height - nextRow_, capacity, limit}));
    // Of 1100 rows in strips of 25, the one ending at row 550 still passes and the next one
    // strikes. faulted_ keeps a later, smaller strip from slipping through.
    if (fault_ != Fault::None && (faulted_ || nextRow_ + rows > geometry_.height / 2)) {
        return StrikeFault(block);
    }
    PauseForStrip();
    for (std::uint32_t r = 0; r < rows; ++r) {
        unsigned char* at = buffer.bytes() + static_cast<std::size_t>(r) * geometry_.bytesPerRow;
        // The copy includes the padding, which is why rows_ was prepared with the padded row
        // length.
        std::memcpy(at, rows_.Row(nextRow_ + r), geometry_.bytesPerRow);
    }
    block.Compression = TWCP_NONE;
    block.BytesPerRow = geometry_.bytesPerRow;
    block.Columns = geometry_.width;
    block.Rows = rows;
    block.XOffset = 0;
    block.YOffset = nextRow_;
    block.BytesWritten = rows * geometry_.bytesPerRow;
    nextRow_ += rows;
    ++strips_;
    return Answer(nextRow_ == geometry_.height ? TWRC_XFERDONE : TWRC_SUCCESS);
}

Reply ImageTransfer::StrikeFault(TW_IMAGEMEMXFER& block) {
    faulted_ = true;
    block.Rows = 0;
    block.BytesWritten = 0;
    return fault_ == Fault::Jam ? Failure(TWCC_PAPERJAM) : Answer(TWRC_CANCEL);
}

void ImageTransfer::PauseForStrip() const {
    if (slowStripMs_ != 0) {
        Sleep(slowStripMs_);
    }
}

Reply ImageTransfer::NextJpegStrip(TW_IMAGEMEMXFER& block, const BufferAccess& buffer) {
    if (buffer.length() == 0) {
        return Failure(TWCC_BADVALUE);
    }
    if (fault_ != Fault::None && (faulted_ || jpegStrips_.NextReachesMiddle(buffer.length()))) {
        return StrikeFault(block);
    }
    PauseForStrip();
    const Reply reply = jpegStrips_.Next(block, buffer.bytes(), buffer.length());
    // A failed call delivered nothing, so it does not count towards the strips before a cancel.
    if (reply.rc != TWRC_FAILURE) {
        ++strips_;
    }
    return reply;
}

}  // namespace vscan
