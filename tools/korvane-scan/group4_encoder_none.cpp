// Windows has no Group 4 encoder here (libtiff is not built for it, and
// the Imaging Component offers none to a PDF): 1-bit pages are Flate.
#include "stream_encoder.h"

namespace scan {

std::unique_ptr<StreamEncoder> MakeGroup4Encoder() { return nullptr; }

}  // namespace scan
