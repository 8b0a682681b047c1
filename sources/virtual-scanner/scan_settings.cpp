#include "scan_settings.h"

#include <algorithm>

#include "test_chart.h"

namespace vscan {
namespace {

// 2.54 cm to the inch, as 254 / 100.
constexpr std::int64_t kCmPerInchTimes100 = 254;

std::uint32_t PixelsAcross(std::int64_t length, std::uint32_t dpi) {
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

std::int64_t LengthToUnits(std::int64_t length, TW_UINT16 units, std::uint32_t dpi) {
    switch (units) {
        case TWUN_CENTIMETERS:
            return MulDivRound(length, kCmPerInchTimes100, 100);
        case TWUN_PIXELS:
            return length * dpi;
        default:
            return length;
    }
}

std::int64_t UnitsToLength(std::int64_t value, TW_UINT16 units, std::uint32_t dpi) {
    switch (units) {
        case TWUN_CENTIMETERS:
            return MulDivRound(value, 100, kCmPerInchTimes100);
        case TWUN_PIXELS:
            return MulDivRound(value, 1, dpi);
        default:
            return value;
    }
}

std::int64_t DpiToUnits(std::uint32_t dpi, TW_UINT16 units) {
    if (units == TWUN_CENTIMETERS) {
        return MulDivRound(dpi, kFixOne * 100, kCmPerInchTimes100);
    }
    // A resolution in pixels per pixel says nothing; pixels keep dots per inch.
    return static_cast<std::int64_t>(dpi) * kFixOne;
}

std::int64_t UnitsToDpi(std::int64_t value, TW_UINT16 units) {
    if (units == TWUN_CENTIMETERS) {
        return MulDivRound(value, kCmPerInchTimes100, kFixOne * 100);
    }
    return MulDivRound(value, 1, kFixOne);
}

ImageGeometry GeometryOf(const ScanSettings& settings, std::uint32_t rowAlign) {
    ImageGeometry g;
    g.width = PixelsAcross(settings.frame.right - settings.frame.left, settings.xDpi);
    g.height = PixelsAcross(settings.frame.bottom - settings.frame.top, settings.yDpi);
    korvane::chart::Format format;
    format.width = g.width;
    format.height = g.height;
    format.pixelType = settings.pixelType;
    format.bitDepth = settings.BitDepth();
    g.packedRowBytes = static_cast<std::uint32_t>(korvane::chart::RowBytes(format));
    const std::uint32_t align = std::max<std::uint32_t>(rowAlign, 1);
    g.bytesPerRow = (g.packedRowBytes + align - 1) / align * align;
    return g;
}

}  // namespace vscan
