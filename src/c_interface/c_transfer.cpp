// Enabling the source, waiting for it, and taking the image strip by strip.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boundary.h"
#include "c_manager.h"
#include "../transfer/strip_fits.h"

namespace {

using Kind = korvane_manager::Kind;
using Target = korvane_manager::Target;

// The records' layout is part of the interface: P/Invoke, ctypes and
// Delphi declare them field by field.
static_assert(sizeof(korvane_strip) == 32 + sizeof(void*), "korvane_strip");
// At offset 32 the pointer is aligned for both 4 and 8 bytes, so no padding comes before it and
// the record takes 36 or 40 bytes.
static_assert(offsetof(korvane_strip, data) == 32, "korvane_strip");
static_assert(sizeof(korvane_image_info) == 80, "korvane_image_info");
// The size alone would not show fields trading places, so the position of the array is fixed as
// well.
static_assert(offsetof(korvane_image_info, bits_per_sample) == 28, "korvane_image_info");

double ToDouble(TW_FIX32 value) { return static_cast<double>(FIX32ToFloat(value)); }

// Rows that BytesWritten does not cover are a common driver quirk: the
// host gets the rows the bytes hold, so that it reads only what was written.
TW_UINT32 RowsWritten(const TW_IMAGEMEMXFER& block) {
    if (korvane::IsCompressedStrip(block) || block.BytesPerRow == 0 ||
        std::uint64_t{block.Rows} * block.BytesPerRow <= block.BytesWritten) {
        return block.Rows;
    }
    return block.BytesWritten / block.BytesPerRow;
}

void Describe(const TW_IMAGEMEMXFER& block, korvane_strip& strip) {
    strip.compression = block.Compression;
    strip.bytes_per_row = block.BytesPerRow;
    strip.columns = block.Columns;
    strip.rows = RowsWritten(block);
    strip.x_offset = block.XOffset;
    strip.y_offset = block.YOffset;
    strip.bytes_written = block.BytesWritten;
    strip.reserved = 0;
    strip.data = block.Memory.TheMem;
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_enable(korvane_manager* manager, korvane_int32 show_ui) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        // Before the call: a source whose dialog pumps messages inside it
        // may ask to be closed during it, and that request must stand. An
        // enable refused without a call (already enabled) keeps the one
        // pending.
        if (m.SourceOpen() && !m.Enabled()) {
            m.ForgetCloseRequest();
        }
        return m.FromResult(m.StartTransfer(show_ui != 0 ? TRUE : FALSE), Target::Source);
    });
}

korvane_status KORVANE_CALL korvane_wait_ready(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        if (!m.Enabled()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        // The bounded loop without a limit: unlike the plain GetMessageA
        // loop it sees an end brought by a message sent from another thread.
        if (m.CloseRequested()) {
            return m.Fail(KORVANE_CANCEL, TWCC_SUCCESS);
        }
        if (m.WaitTillDSReadyFor(INFINITE) == KORVANE_WAIT_DONE) {
            return m.Succeed();
        }
        return m.WaitEndedWithoutImage();
    });
}

korvane_status KORVANE_CALL korvane_disable(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        return m.FromResult(m.EndTransfer(), Target::Source);
    });
}

korvane_status KORVANE_CALL korvane_get_image_info(korvane_manager* manager,
                                                   korvane_image_info* info) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (info == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        // Before a transfer is ready TWAIN has no image to describe.
        if (!m.SourceOpen() || !m.Ready()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        TW_IMAGEINFO record{};
        if (!m.GetImageInfo(record)) {
            return m.FromResult(FALSE, Target::Source);
        }
        std::memset(info, 0, sizeof(*info));
        info->x_resolution = ToDouble(record.XResolution);
        info->y_resolution = ToDouble(record.YResolution);
        info->width = record.ImageWidth;
        info->length = record.ImageLength;
        info->samples_per_pixel = record.SamplesPerPixel;
        for (int i = 0; i < 8; ++i) {
            info->bits_per_sample[i] = record.BitsPerSample[i];
        }
        info->bits_per_pixel = record.BitsPerPixel;
        info->planar = record.Planar;
        info->pixel_type = record.PixelType;
        info->compression = record.Compression;
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_start_image(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        // StartImage answers FALSE then without a status of its own.
        if (!m.Ready()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        // The call may fail for want of a buffer and leave a 2, which this kind lets FromResult
        // tell from TWRC_CHECKSTATUS.
        return m.FromResult(m.StartImage(), Target::Source, Kind::Allocating);
    });
}

korvane_status KORVANE_CALL korvane_read_strip(korvane_manager* manager, korvane_strip* strip) {
    // Zeroed on every failure, a null manager's included.
    if (strip != nullptr) {
        std::memset(strip, 0, sizeof(*strip));
    }
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (strip == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        const TW_IMAGEMEMXFER* block = m.FetchData();
        // Destroyed by the host meanwhile: the buffer goes with the handle.
        if (m.DestroyRequested()) {
            return m.Fail(KORVANE_CANCEL, TWCC_SUCCESS);
        }
        if (block == nullptr) {
            // After the last strip: the image is complete, nothing failed.
            if (m.GetTWStatus() == TWRC_XFERDONE) {
                return m.Fail(KORVANE_XFER_DONE, TWCC_SUCCESS);
            }
            // The source answered with success; its strip could not be used.
            if (m.StripRefused()) {
                return m.Fail(KORVANE_FAILURE, TWCC_BADVALUE);
            }
            return m.FromResult(FALSE, Target::Source);
        }
        Describe(*block, *strip);
        return m.GetTWStatus() == TWRC_XFERDONE ? m.Fail(KORVANE_XFER_DONE, TWCC_SUCCESS) : m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_end_image(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        return m.FromResult(m.EndImage(), Target::Source);
    });
}

}  // extern "C"
