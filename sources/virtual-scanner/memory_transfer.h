// Memory-buffered transfer of one image: the buffer sizes of
// DAT_SETUPMEMXFER and the strips of DAT_IMAGEMEMXFER, copied into the
// application's buffer from the test chart's rows, drawn once per page.
#ifndef KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H
#define KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H

#include <cstdint>

#include "KorvaneTwain.h"
#include "reply.h"
#include "scan_settings.h"
#include "settings.h"
#include "chart_rows.h"
#include "test_chart.h"

namespace vscan {

// One row at least; several by default; what the settings ask for.
TW_SETUPMEMXFER BufferSizes(const ImageGeometry& geometry, const Settings& behaviour);

class ImageTransfer {
public:
    // A new image is ready: `page` of the chart at these settings.
    void Prepare(const ScanSettings& scan, const Settings& behaviour, std::uint32_t page);

    // Fills the block's buffer with the next strip of whole rows (as many
    // as Memory.Length holds, within the strip limits). TWRC_SUCCESS while
    // rows remain, TWRC_XFERDONE with the last, TWRC_CANCEL where the
    // settings cancel; a failure when the buffer holds no row or the image
    // is already complete.
    Reply NextStrip(TW_IMAGEMEMXFER& block);

private:
    ImageGeometry geometry_{};
    korvane::chart::Format format_{};
    korvane::chart::PageRows rows_;
    std::uint32_t stripRows_ = 0;
    bool varyStrips_ = false;
    std::uint32_t slowStripMs_ = 0;
    std::uint32_t cancelAfterStrips_ = 0;  // 0: this image does not cancel
    std::uint32_t nextRow_ = 0;
    std::uint32_t strips_ = 0;
    bool cancelled_ = false;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H
