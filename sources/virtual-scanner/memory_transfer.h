// Memory-buffered transfer of one image: the buffer sizes of
// DAT_SETUPMEMXFER and the strips of DAT_IMAGEMEMXFER, copied into the
// application's buffer from the test chart's rows, drawn once per page (the
// back of a sheet, mostly blank, is drawn into it row by row).
#ifndef KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H
#define KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"
#include "feeder.h"
#include "dskit_names.h"
#include "scan_settings.h"
#include "behaviour_settings.h"
#include "chart_rows.h"
#include "sheet_back.h"
#include "chart_image.h"
#include "jpeg_strips.h"

namespace vscan {

// One row at least; several by default; what the settings ask for. A
// JPEG stream per strip needs room for its headers too.
TW_SETUPMEMXFER BufferSizes(const ImageGeometry& geometry, const Behaviour& behaviour, bool jpegPerStrip = false);

class ImageTransfer {
public:
    enum class Fault { None, Jam, Cancel };

    // A new image is ready: a side of a sheet at these settings.
    void Prepare(const ScanSettings& scan, const Behaviour& behaviour, const Image& image);

    // Fills the block's buffer with the next strip of whole rows (as many
    // as Memory.Length holds, within the strip limits). TWRC_SUCCESS while
    // rows remain, TWRC_XFERDONE with the last, TWRC_CANCEL where the
    // settings cancel; a failure when the buffer holds no row or the image
    // is already complete. A jam or a cancel of the sheet strikes the strip
    // that would reach its middle row, and every strip asked for after it.
    Reply NextStrip(TW_IMAGEMEMXFER& block);

    // A jam or a cancel of the sheet struck: the batch ends with this image.
    bool SheetFaulted() const { return faulted_; }

private:
    // Row `y` as the JPEG encoder takes it: zero is black, as JPEG's is.
    const std::uint8_t* JpegRow(std::uint32_t y);
    Reply NextJpegStrip(TW_IMAGEMEMXFER& block, const BufferAccess& buffer);
    // The sheet's jam or cancel strikes this strip and every one after it.
    Reply StrikeFault(TW_IMAGEMEMXFER& block);
    void PauseForStrip() const;

    ImageGeometry geometry_{};
    vscan::chart::Format format_{};
    vscan::chart::PageRows rows_;
    std::uint32_t stripRows_ = 0;
    bool varyStrips_ = false;
    std::uint32_t slowStripMs_ = 0;
    std::uint32_t cancelAfterStrips_ = 0;  // 0: this image does not cancel
    std::uint32_t nextRow_ = 0;
    std::uint32_t strips_ = 0;
    bool cancelled_ = false;
    vscan::chart::Side side_ = vscan::chart::Side::Front;
    Fault fault_ = Fault::None;
    bool faulted_ = false;
    bool jpeg_ = false;
    JpegStrips jpegStrips_;
    std::vector<std::uint8_t> invertedRow_;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_MEMORY_TRANSFER_H
