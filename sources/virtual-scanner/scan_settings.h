// What a host has negotiated with the virtual scanner: the values behind the
// capabilities and the image layout, in the source's own units (whole dots
// per inch; lengths in 1/65536 inch), and the image they make.
#ifndef KORVANE_VIRTUAL_SCANNER_SCAN_SETTINGS_H
#define KORVANE_VIRTUAL_SCANNER_SCAN_SETTINGS_H

#include <cstdint>

#include "KorvaneTwain.h"
#include "dskit_names.h"

namespace vscan {

// Millimetres as the source's 1/65536 inch, rounded.
constexpr std::int64_t MillimetresToLength(std::int64_t mm) { return (mm * kFixOne * 10 + 127) / 254; }

// The flatbed, chosen by the `bed` setting: A4 unless told otherwise.
struct Bed {
    std::int64_t width;
    std::int64_t height;
};

constexpr Bed kA4Bed{MillimetresToLength(210), MillimetresToLength(297)};
constexpr Bed kLetterBed{17 * kFixOne / 2, 11 * kFixOne};  // 8.5 by 11 in
constexpr Bed kA3Bed{MillimetresToLength(297), MillimetresToLength(420)};

constexpr std::uint32_t kMinDpi = 50;
constexpr std::uint32_t kMaxDpi = 1200;

struct Frame {
    std::int64_t left;
    std::int64_t top;
    std::int64_t right;
    std::int64_t bottom;
};

struct ScanSettings {
    TW_INT16 xferCount = -1;
    bool indicators = true;
    // The virtual scanner feeds by default, so `pages` sheets come without
    // a host having to ask.
    bool feederEnabled = true;
    bool duplexEnabled = false;
    TW_UINT16 xferMech = TWSX_MEMORY;
    TW_UINT16 pixelType = TWPT_RGB;
    TW_UINT16 pixelFlavor = TWPF_CHOCOLATE;
    // As the host set ICAP_COMPRESSION; see TransferCompression.
    TW_UINT16 compression = TWCP_NONE;
    TW_UINT16 units = TWUN_INCHES;
    std::uint32_t xDpi = 100;
    std::uint32_t yDpi = 100;
    std::int64_t brightness = 0;  // fixed point, like the three below
    std::int64_t contrast = 0;
    std::int64_t gamma = DefaultGamma();
    Bed bed = kA4Bed;
    Frame frame = FullBed();

    Frame FullBed() const { return Frame{0, 0, bed.width, bed.height}; }
    static std::int64_t DefaultGamma();  // 2.2
    TW_UINT16 BitDepth() const;
    // JPEG holds gray and colour: black and white goes uncompressed.
    TW_UINT16 TransferCompression() const { return pixelType == TWPT_BW ? TWCP_NONE : compression; }
};

// The image the current settings make.
struct ImageGeometry {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t packedRowBytes;
    std::uint32_t bytesPerRow;  // packedRowBytes padded to the row alignment
};

ImageGeometry GeometryOf(const ScanSettings& settings, std::uint32_t rowAlign);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SCAN_SETTINGS_H
