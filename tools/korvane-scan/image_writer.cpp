// Which encoder writes which format: PNG and TIFF through the platform's
// own libraries, the simple formats directly.
#include "image_writer.h"

#include "encoders.h"

namespace scan {

std::unique_ptr<ImageWriter> MakeImageWriter(OutputFormat format, OutputFile& file, TiffCompression compression) {
    switch (format) {
        case OutputFormat::kPng: return MakePngWriter(file);
        case OutputFormat::kTiff: return MakeTiffWriter(file, compression);
        case OutputFormat::kBmp: return MakeBmpWriter(file);
        case OutputFormat::kPnm:
        case OutputFormat::kPbm:
        case OutputFormat::kPgm:
        case OutputFormat::kPpm: return MakePnmWriter(file);
    }
    return nullptr;
}

}  // namespace scan
