// The DG_IMAGE records that describe the image: TW_IMAGEINFO from the
// current settings, TW_IMAGELAYOUT in the current units (a frame that is set
// is clipped to the bed), and a gray TW_PALETTE8.
#ifndef KORVANE_VIRTUAL_SCANNER_IMAGE_RECORDS_H
#define KORVANE_VIRTUAL_SCANNER_IMAGE_RECORDS_H

#include "KorvaneTwain.h"
#include "dskit_names.h"
#include "scan_settings.h"

namespace vscan {

void FillImageInfo(const ScanSettings& scan, TW_IMAGEINFO& info);

// `page` is the page the layout describes, 1-based.
void FillImageLayout(const ScanSettings& scan, TW_UINT32 page, TW_IMAGELAYOUT& layout);
// CHECKSTATUS when the frame had to be clipped; BADVALUE when nothing of it
// lies on the bed.
Reply SetImageLayout(ScanSettings& scan, const TW_IMAGELAYOUT& layout);

void FillGrayPalette(TW_PALETTE8& palette);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_IMAGE_RECORDS_H
