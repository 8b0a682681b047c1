// The description fields of the memory-transfer block, before a source has
// written any for the image.
#ifndef KORVANE_SRC_TRANSFER_IMAGE_BLOCK_H
#define KORVANE_SRC_TRANSFER_IMAGE_BLOCK_H

#include "Korvane.h"

namespace korvane {

// Don't-care values in every field the source describes the strip with;
// the buffer is an application-owned pointer. Memory.Length and
// Memory.TheMem are left as they are.
inline void MarkImageBlockUnknown(TW_IMAGEMEMXFER& block) {
    block.Compression = TWON_DONTCARE16;
    block.BytesPerRow = TWON_DONTCARE32;
    block.Columns = TWON_DONTCARE32;
    block.Rows = TWON_DONTCARE32;
    block.XOffset = TWON_DONTCARE32;
    block.YOffset = TWON_DONTCARE32;
    block.BytesWritten = TWON_DONTCARE32;
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
}

}  // namespace korvane

#endif  // KORVANE_SRC_TRANSFER_IMAGE_BLOCK_H
