#include "writer_factory.h"

#include "encoders.h"
#include "height_first_writer.h"

namespace scan {

std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file, TiffCompression compression) {
    WriterSettings settings;
    settings.tiffCompression = compression;
    return MakeImageWriter(format, file, settings);
}

std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file, const WriterSettings& settings) {
    const TiffCompression compression = settings.tiffCompression;
    switch (format) {
        case FileType::kPng: return HeightFirst(MakePngWriter(file));
#if defined(_WIN32)
        case FileType::kTiff: return HeightFirst(MakeTiffWriter(file, compression));
#else
        // libtiff lengthens the image with every scanline written, except
        // that its deflate encoder fails on the second row of an image begun
        // without a length: those rows are held.
        case FileType::kTiff:
            return compression == TiffCompression::kDeflate ? HeightFirst(MakeTiffWriter(file, compression))
                                                            : MakeTiffWriter(file, compression);
#endif
        case FileType::kBmp: return MakeBmpWriter(file);
        case FileType::kPnm:
        case FileType::kPbm:
        case FileType::kPgm:
        case FileType::kPpm: return MakePnmWriter(file);
        // libjpeg's and WIC's headers come first, as PNG's.
        case FileType::kJpeg: return HeightFirst(MakeJpegWriter(file, settings.jpegQuality));
        case FileType::kPdf: return MakePdfWriter(file, settings);
    }
    return nullptr;
}

std::unique_ptr<MultiPageWriter> MakeMultiPageWriter(FileType format, OutputFile& file,
                                                     const WriterSettings& settings) {
    return format == FileType::kPdf ? MakePdfWriter(file, settings)
                                    : MakeMultiPageTiffWriter(file, settings.tiffCompression);
}

}  // namespace scan
