// Which encoder writes which format: PNG and TIFF through the platform's
// own libraries, the simple formats directly; and which of them must hold
// the rows of an image of unknown length until its height is known.
#ifndef KORVANE_SCAN_WRITER_FACTORY_H
#define KORVANE_SCAN_WRITER_FACTORY_H

#include <memory>

#include "file_type.h"
#include "image_writer.h"
#include "output_file.h"

namespace scan {

// A writer of `format` into the file's temporary file; it writes through
// file.stream() or, for encoders that open files themselves, by name.
// TIFF files are stored with `compression`.
std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file,
                                             TiffCompression compression = TiffCompression::kLzw);
// Pages into one file: TIFF, the only format here that holds many.
std::unique_ptr<MultiPageWriter> MakeMultiPageWriter(OutputFile& file, TiffCompression compression);

}  // namespace scan

#endif  // KORVANE_SCAN_WRITER_FACTORY_H
