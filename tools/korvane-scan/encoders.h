// The individual encoders behind MakeImageWriter. TIFF comes from libtiff
// on Linux and from the Windows Imaging Component on Windows; PNG, BMP and
// PNM are written directly (PNG around zlib, on several threads); JPEG
// through libjpeg or WIC; PDF is written directly around zlib's, libtiff's
// and the JPEG encoder's streams.
#ifndef KORVANE_SCAN_ENCODERS_H
#define KORVANE_SCAN_ENCODERS_H

#include <memory>

#include "file_type.h"
#include "image_writer.h"
#include "output_file.h"
#include "png_rows.h"

namespace scan {

std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file);
// With every row given `filter`, to compare filters.
std::unique_ptr<ImageWriter> MakePngWriter(OutputFile& file, PngFilter filter);
std::unique_ptr<ImageWriter> MakeTiffWriter(OutputFile& file, TiffCompression compression);
std::unique_ptr<MultiPageWriter> MakeMultiPageTiffWriter(OutputFile& file, TiffCompression compression);
std::unique_ptr<ImageWriter> MakeBmpWriter(OutputFile& file);
// P4, P5 or P6 by the pixel type.
std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile& file);
// JPEG of gray and colour images whose height is known.
std::unique_ptr<ImageWriter> MakeJpegWriter(OutputFile& file, int quality);
// A PDF of one page per image.
std::unique_ptr<MultiPageWriter> MakePdfWriter(OutputFile& file, const WriterSettings& settings);

}  // namespace scan

#endif  // KORVANE_SCAN_ENCODERS_H
