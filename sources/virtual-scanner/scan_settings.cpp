/*
 * Turns the negotiated frame, resolution and pixel type into the pixel and byte sizes of the image
 * that both the buffer setup and the transfer rely on.
 */
#include "scan_settings.h"

#include <algorithm>

#include "chart_image.h"

namespace vscan {
namespace {

std::uint32_t PixelsAcross(std::int64_t length, std::uint32_t dpi) {
    // However thin the frame, at least one pixel is left; 8.5 inches at 100 dpi give 850.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(1, MulDivRound(length, dpi, kFixOne)));
}

}  // namespace

std::int64_t ScanSettings::DefaultGamma() { return MulDivRound(22, kFixOne, 10); }

TW_UINT16 ScanSettings::BitDepth() const {
    switch (pixelType) {
        case TWPT_BW:
            return 1;
        case TWPT_GRAY:
            return 8;
        default:
            return 24;
    }
}

ImageGeometry GeometryOf(const ScanSettings& settings, std::uint32_t rowAlign) {
    ImageGeometry g;
    g.width = PixelsAcross(settings.frame.right - settings.frame.left, settings.xDpi);
    g.height = PixelsAcross(settings.frame.bottom - settings.frame.top, settings.yDpi);
    vscan::chart::Format format;
    format.width = g.width;
    format.height = g.height;
    format.pixelType = settings.pixelType;
    format.bitDepth = settings.BitDepth();
    g.packedRowBytes = static_cast<std::uint32_t>(vscan::chart::RowBytes(format));
    const std::uint32_t align = std::max<std::uint32_t>(rowAlign, 1);
    // Rounds up to a multiple of the alignment: 2550 bytes aligned to 4 become 2552. An alignment
    // of 0 counts as 1, which also avoids dividing by zero.
    g.bytesPerRow = (g.packedRowBytes + align - 1) / align * align;
    return g;
}

}  // namespace vscan
