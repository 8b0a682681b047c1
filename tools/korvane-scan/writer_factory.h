// Which encoder writes which format: TIFF and JPEG through the platform's
// own libraries, PNG, the simple formats and PDF directly; and which
// of them must hold the rows of an image of unknown length until its
// height is known.
#ifndef KORVANE_SCAN_WRITER_FACTORY_H
#define KORVANE_SCAN_WRITER_FACTORY_H

#include <memory>

#include "file_type.h"
#include "image_writer.h"
#include "output_file.h"

namespace scan {

// A writer of `format` into the file's temporary file; it writes through
// file.stream() or, for encoders that open files themselves, by name.
std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file, const WriterSettings& settings);
// TIFF files stored with `compression`, the other formats as they come.
std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file,
                                             TiffCompression compression = TiffCompression::kLzw);
// Pages into one TIFF or PDF file (FileTypeHoldsPages).
std::unique_ptr<MultiPageWriter> MakeMultiPageWriter(FileType format, OutputFile& file,
                                                     const WriterSettings& settings);

}  // namespace scan

#endif  // KORVANE_SCAN_WRITER_FACTORY_H
