/*
 * Starts a SANE page, checks its parameters and copies its bytes into the application's buffers as
 * whole rows. Start comes first; NextStrip then reads through Fill, which loops over Read, and
 * advances rowsDone_. For a page of unknown length, carry_ brings one row over to the next strip.
 * eof_ tells that the page has ended, done_ that its last strip was answered, and failed_ blocks
 * further strips after an error.
 */
#include "page_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app_buffer.h"
#include "lengths.h"
#include "sane_status.h"

namespace sanebridge {
namespace {

// One sane_read asks for at most this much.
constexpr std::size_t kMaxRead = 1 << 20;
// A backend that answers this many empty reads in a row is stuck.
constexpr int kMaxEmptyReads = 10000;
// Reads past the announced rows before the page is taken as ended.
constexpr int kMaxDrainReads = 64;
// Longer rows than any scanner makes are a broken backend's.
constexpr SANE_Int kMaxRowBytes = 64 << 20;

}  // namespace

SANE_Status PageScan::Start() {
    const SANE_Status status = sane_start(handle_);
    if (status != SANE_STATUS_GOOD) {
        return status;
    }
    started_ = true;
    // The parameters are asked for after sane_start, since SANE only estimates them before.
    if (sane_get_parameters(handle_, &parameters_) != SANE_STATUS_GOOD || !Check()) {
        return SANE_STATUS_INVAL;
    }
    // One row exactly: the read-ahead and the drain in NextStrip ask for no more than this.
    carry_.assign(static_cast<std::size_t>(parameters_.bytes_per_line), 0);
    return SANE_STATUS_GOOD;
}

bool PageScan::Check() const {
    const SANE_Parameters& p = parameters_;
    const bool gray = p.format == SANE_FRAME_GRAY;
    if ((!gray && p.format != SANE_FRAME_RGB) || !p.last_frame) {
        return false;  // a frame of several passes: not one TWAIN image
    }
    if (!(p.depth == 8 || p.depth == 16 || (gray && p.depth == 1))) {
        return false;
    }
    if (p.pixels_per_line <= 0 || p.lines < -1 || p.lines == 0 || p.bytes_per_line <= 0 ||
        p.bytes_per_line > kMaxRowBytes) {
        return false;
    }
    // 64-bit arithmetic keeps the product from overflowing. 2550 RGB pixels of 8 bits make 61200
    // bits, so a row needs 7650 bytes; in 1-bit gray, 2550 bits round up to 319 bytes. Longer,
    // padded rows are accepted.
    const std::int64_t bits = std::int64_t{p.pixels_per_line} * (gray ? 1 : 3) * p.depth;
    return p.bytes_per_line >= (bits + 7) / 8;
}

// After this, NextStrip answers TWCC_SEQERROR and Complete stays false.
dskit::Reply PageScan::Fail(dskit::Reply reply) {
    failed_ = true;
    return reply;
}

// Retries while the backend answers good with no bytes, so a good return means got is at least 1.
SANE_Status PageScan::Read(unsigned char* at, std::size_t wanted, std::size_t& got) {
    got = 0;
    for (int empty = 0; empty < kMaxEmptyReads; ++empty) {
        const SANE_Int ask = static_cast<SANE_Int>(std::min(wanted, kMaxRead));
        SANE_Int length = 0;
        const SANE_Status status = sane_read(handle_, at, ask, &length);
        if (status != SANE_STATUS_GOOD) {
            return status;
        }
        if (length < 0 || length > ask) {
            return SANE_STATUS_IO_ERROR;  // more than there was room for: nothing to trust
        }
        if (length > 0) {
            got = static_cast<std::size_t>(length);
            return SANE_STATUS_GOOD;
        }
    }
    return SANE_STATUS_IO_ERROR;
}

// filled is both input and output: it starts at the bytes already in the buffer and, when the page
// ends or a read fails, still counts what arrived.
SANE_Status PageScan::Fill(unsigned char* buffer, std::size_t target, std::size_t& filled) {
    while (filled < target) {
        std::size_t got = 0;
        const SANE_Status status = Read(buffer + filled, target - filled, got);
        if (status != SANE_STATUS_GOOD) {
            return status;
        }
        filled += got;
    }
    return SANE_STATUS_GOOD;
}

dskit::Reply PageScan::NextStrip(TW_IMAGEMEMXFER& block) {
    if (failed_ || done_ || !started_) {
        return dskit::Failure(TWCC_SEQERROR);
    }
    const dskit::BufferAccess buffer(block.Memory);
    const auto rowBytes = static_cast<std::size_t>(parameters_.bytes_per_line);
    const bool known = parameters_.lines > 0;
    std::uint64_t rows = buffer.length() / rowBytes;
    if (rows == 0) {
        return dskit::Failure(TWCC_BADVALUE);
    }
    // With 1000-byte rows a 65536-byte buffer takes 65 rows; a page of 100 lines then goes out as
    // 65 and 35.
    if (known) {
        rows = std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(parameters_.lines - rowsDone_));
    }
    unsigned char* at = buffer.bytes();
    // A row read ahead by the previous strip goes first; Fill continues behind it.
    std::size_t filled = std::min(carried_, static_cast<std::size_t>(rows * rowBytes));
    std::memcpy(at, carry_.data(), filled);
    carried_ = 0;
    SANE_Status status = Fill(at, static_cast<std::size_t>(rows * rowBytes), filled);
    if (status == SANE_STATUS_EOF) {
        eof_ = true;
        if (filled % rowBytes != 0) {
            return Fail(dskit::Failure(TWCC_BUMMER));  // the page ended inside a row
        }
        // A page shorter than announced ends where the device ended it.
        rows = filled / rowBytes;
    } else if (status != SANE_STATUS_GOOD) {
        return Fail(ReplyFor(status));
    } else if (known && rowsDone_ + static_cast<std::int64_t>(rows) == parameters_.lines) {
        // Every row is here; SANE still owes the end of the page.
        for (int i = 0; i < kMaxDrainReads && !eof_; ++i) {
            // carry_ is only scratch space here, as a page of known length carries no row over;
            // surplus bytes are dropped.
            std::size_t got = 0;
            eof_ = Read(carry_.data(), rowBytes, got) != SANE_STATUS_GOOD;
        }
        eof_ = true;
    } else if (!known) {
        // A full row read here opens the next strip. If the page ends with nothing read, this
        // strip is the last and can be answered TWRC_XFERDONE, without an empty strip after it.
        std::size_t ahead = 0;
        status = Fill(carry_.data(), rowBytes, ahead);
        if (status == SANE_STATUS_EOF) {
            eof_ = true;
            if (ahead != 0) {
                return Fail(dskit::Failure(TWCC_BUMMER));
            }
        } else if (status != SANE_STATUS_GOOD) {
            return Fail(ReplyFor(status));
        }
        carried_ = ahead;
    }
    if (inverted_) {
        // Complementing bytes also suits 16-bit samples in either byte order: 0x1234 becomes
        // 0xEDCB, which is 65535 minus it. Padding bits flip too.
        for (std::size_t i = 0; i < rows * rowBytes; ++i) {
            at[i] = static_cast<unsigned char>(~at[i]);
        }
    }
    block.Compression = TWCP_NONE;
    block.BytesPerRow = static_cast<TW_UINT32>(rowBytes);
    block.Columns = static_cast<TW_UINT32>(parameters_.pixels_per_line);
    block.Rows = static_cast<TW_UINT32>(rows);
    block.XOffset = 0;
    block.YOffset = static_cast<TW_UINT32>(rowsDone_);
    block.BytesWritten = static_cast<TW_UINT32>(rows * rowBytes);
    // Added only after YOffset took the old count, which is the position of this strip's first
    // row.
    rowsDone_ += static_cast<std::int64_t>(rows);
    done_ = eof_;
    return dskit::Answer(eof_ ? TWRC_XFERDONE : TWRC_SUCCESS);
}

void PageScan::FillImageInfo(TW_IMAGEINFO& info, TW_UINT16 units, double xDpi, double yDpi) const {
    const SANE_Parameters& p = parameters_;
    info = TW_IMAGEINFO{};
    info.XResolution = DpiFix(xDpi, units);
    info.YResolution = DpiFix(yDpi, units);
    info.ImageWidth = p.pixels_per_line;
    info.ImageLength = p.lines;  // -1: not known until the transfer is done
    const bool rgb = p.format == SANE_FRAME_RGB;
    info.SamplesPerPixel = rgb ? 3 : 1;
    for (int i = 0; i < info.SamplesPerPixel; ++i) {
        info.BitsPerSample[i] = static_cast<TW_INT16>(p.depth);
    }
    // 8-bit RGB gives 24, 16-bit RGB 48.
    info.BitsPerPixel = static_cast<TW_INT16>(p.depth * info.SamplesPerPixel);
    info.Planar = 0;
    info.PixelType = static_cast<TW_INT16>(rgb ? TWPT_RGB : p.depth == 1 ? TWPT_BW : TWPT_GRAY);
    info.Compression = TWCP_NONE;
}

}  // namespace sanebridge
