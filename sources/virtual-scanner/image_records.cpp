/*
 * Translates between the scan settings, whose frame is held in internal lengths, and the TWAIN
 * records an application sees in the current units. Outgoing values are converted and then
 * saturated; an incoming frame is converted, clipped to the bed and stored only if some area is
 * left.
 */
#include "image_records.h"

#include <algorithm>

namespace vscan {
namespace {

// Each axis converts with its own resolution, since the two may differ.
std::int64_t ToUnits(std::int64_t length, const ScanSettings& s, bool horizontal) {
    return LengthToUnits(length, s.units, horizontal ? s.xDpi : s.yDpi);
}

std::int64_t FromUnits(TW_FIX32 value, const ScanSettings& s, bool horizontal) {
    return UnitsToLength(FixToRaw(value), s.units, horizontal ? s.xDpi : s.yDpi);
}

// Fixed point saturates rather than wraps for lengths it cannot hold.
TW_FIX32 Fix(std::int64_t raw) { return RawToFix(std::clamp(raw, kFixMin, kFixMax)); }

}  // namespace

void FillImageInfo(const ScanSettings& scan, TW_IMAGEINFO& info) {
    const ImageGeometry g = GeometryOf(scan, 1);
    info = TW_IMAGEINFO{};
    info.XResolution = Fix(DpiToUnits(scan.xDpi, scan.units));
    info.YResolution = Fix(DpiToUnits(scan.yDpi, scan.units));
    info.ImageWidth = static_cast<TW_INT32>(g.width);
    info.ImageLength = static_cast<TW_INT32>(g.height);
    const bool rgb = scan.pixelType == TWPT_RGB;
    info.SamplesPerPixel = rgb ? 3 : 1;
    // Three samples of 8 bits for RGB, otherwise one of the full depth; entries past
    // SamplesPerPixel keep the zeros of the reset above.
    for (int i = 0; i < info.SamplesPerPixel; ++i) {
        info.BitsPerSample[i] = static_cast<TW_INT16>(rgb ? 8 : scan.BitDepth());
    }
    info.BitsPerPixel = static_cast<TW_INT16>(scan.BitDepth());
    info.Planar = 0;  // chunky
    info.PixelType = static_cast<TW_INT16>(scan.pixelType);
    info.Compression = scan.TransferCompression();
}

void FillImageLayout(const ScanSettings& scan, TW_UINT32 page, TW_IMAGELAYOUT& layout) {
    layout = TW_IMAGELAYOUT{};
    layout.Frame.Left = Fix(ToUnits(scan.frame.left, scan, true));
    layout.Frame.Top = Fix(ToUnits(scan.frame.top, scan, false));
    layout.Frame.Right = Fix(ToUnits(scan.frame.right, scan, true));
    layout.Frame.Bottom = Fix(ToUnits(scan.frame.bottom, scan, false));
    layout.DocumentNumber = 1;
    layout.PageNumber = page;
    layout.FrameNumber = 1;
}

Reply SetImageLayout(ScanSettings& scan, const TW_IMAGELAYOUT& layout) {
    const Frame asked{FromUnits(layout.Frame.Left, scan, true), FromUnits(layout.Frame.Top, scan, false),
                      FromUnits(layout.Frame.Right, scan, true),
                      FromUnits(layout.Frame.Bottom, scan, false)};
    // Edges are clamped one by one: on a bed 1000 wide, -50 to 1200 becomes 0 to 1000, while 1100
    // to 1200 becomes 1000 to 1000 and is refused below as empty. A frame with swapped edges fails
    // the same test.
    const Frame clipped{std::clamp<std::int64_t>(asked.left, 0, scan.bed.width),
                        std::clamp<std::int64_t>(asked.top, 0, scan.bed.height),
                        std::clamp<std::int64_t>(asked.right, 0, scan.bed.width),
                        std::clamp<std::int64_t>(asked.bottom, 0, scan.bed.height)};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) {
        return Failure(TWCC_BADVALUE);
    }
    scan.frame = clipped;
    // Compared in internal lengths, after the conversion, so rounding from the units alone doesn't
    // report a change.
    const bool same = clipped.left == asked.left && clipped.top == asked.top &&
                      clipped.right == asked.right && clipped.bottom == asked.bottom;
    return Answer(same ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

void FillGrayPalette(TW_PALETTE8& palette) {
    palette.NumColors = 256;
    palette.PaletteType = TWPA_GRAY;
    // The counter is an int because an 8-bit one would wrap before reaching 256.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<TW_UINT8>(i);
        palette.Colors[i] = TW_ELEMENT8{v, v, v, v};
    }
}

}  // namespace vscan
