#include "writer_factory.h"

#include "encoders.h"
#include "height_first_writer.h"

namespace scan {

std::unique_ptr<ImageWriter> MakeImageWriter(FileType format, OutputFile& file, TiffCompression compression) {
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
    }
    return nullptr;
}

std::unique_ptr<MultiPageWriter> MakeMultiPageWriter(OutputFile& file, TiffCompression compression) {
    return MakeMultiPageTiffWriter(file, compression);
}

}  // namespace scan
