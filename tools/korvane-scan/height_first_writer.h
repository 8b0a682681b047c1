// For encoders that need the height before the first row (PNG's, libjpeg's
// and WIC's headers come first): an image of unknown length has its rows held
// in a temporary file until the transfer is done, and is then written
// through the encoder whole. An image of known height passes straight on.
#ifndef KORVANE_SCAN_HEIGHT_FIRST_WRITER_H
#define KORVANE_SCAN_HEIGHT_FIRST_WRITER_H

#include <memory>

#include "image_writer.h"

namespace scan {

std::unique_ptr<ImageWriter> HeightFirst(std::unique_ptr<ImageWriter> encoder);

}  // namespace scan

#endif  // KORVANE_SCAN_HEIGHT_FIRST_WRITER_H
