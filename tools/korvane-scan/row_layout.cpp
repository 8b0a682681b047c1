/*
 * Turns the image record a TWAIN source announces into the RowLayout that the writers work from,
 * or refuses it with a reason in words. The checks run from size through compression, pixel format
 * and plane order to pixel flavor, and the layout is filled in only when all have passed. A second
 * function puts a finished layout into one line of text. Nothing is kept between calls.
 */
#include "row_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "twain_names.h"

namespace scan {

namespace {

// Whole is signed and Frac counts 65536ths upwards from it: 150 and 32768 make 150.5, while -1 and
// 32768 make -0.5.
double Fix32ToDouble(TW_FIX32 value) { return value.Whole + value.Frac / 65536.0; }

}  // namespace

// On refusal `format` is left untouched and `why` is set; on success it is the other way round.
bool LayoutFromImageInfo(const TW_IMAGEINFO& info, std::uint16_t pixelFlavor, RowLayout* format,
                         std::string* why) {
    // -1 is TWAIN's length not known in advance.
    const bool heightKnown = info.ImageLength != -1;
    // A length of 0 or below -1 is refused, while -1 itself passes; the width has no such
    // exception.
    if (info.ImageWidth <= 0 || (heightKnown && info.ImageLength <= 0)) {
        *why = "the source announced an image of " + std::to_string(info.ImageWidth) + " x " +
               std::to_string(info.ImageLength) + " pixels, which korvane-scan cannot save";
        return false;
    }
    // The limit is made signed to match the announced fields: against an unsigned one, the -1 of
    // an unknown length could compare as a huge number. A side of exactly 16777216 still passes.
    const auto maxSide = static_cast<std::int32_t>(kMaxImageSide);
    if (info.ImageWidth > maxSide || info.ImageLength > maxSide) {
        *why = "the source announced an image of " + std::to_string(info.ImageWidth) + " x " +
               std::to_string(info.ImageLength) + " pixels, which is not plausible";
        return false;
    }
    // JPEG counts only with 8 bits a sample: 24 bits a pixel for RGB, 8 for gray. JPEG announced
    // as 48-bit RGB is thus refused just below as compressed data.
    const bool jpeg = info.Compression == TWCP_JPEG && info.BitsPerPixel == (info.PixelType == TWPT_RGB ? 24 : 8) &&
                      (info.PixelType == TWPT_GRAY || info.PixelType == TWPT_RGB);
    if (info.Compression != TWCP_NONE && !jpeg) {
        *why = "the source sends compressed data (compression " + std::to_string(info.Compression) +
               "), which korvane-scan cannot decode";
        return false;
    }
    // Depth and sample count must both agree with the pixel type, for JPEG as well. 12-bit gray
    // matches none of the three, nor does 24-bit RGB with one sample a pixel.
    const bool bw = info.PixelType == TWPT_BW && info.BitsPerPixel == 1 && info.SamplesPerPixel == 1;
    const bool gray = info.PixelType == TWPT_GRAY && (info.BitsPerPixel == 8 || info.BitsPerPixel == 16) &&
                      info.SamplesPerPixel == 1;
    const bool rgb = info.PixelType == TWPT_RGB && (info.BitsPerPixel == 24 || info.BitsPerPixel == 48) &&
                     info.SamplesPerPixel == 3;
    if (!bw && !gray && !rgb) {
        *why = "the source sends " + std::to_string(info.BitsPerPixel) + "-bit " +
               PixelTypeName(info.PixelType) +
               " images; korvane-scan saves 1-bit black and white, 8- or 16-bit gray and 24- or 48-bit RGB";
        return false;
    }
    // Only RGB is asked, as an image of one sample a pixel has a single plane.
    if (rgb && info.Planar) {
        *why = "the source sends colour planes one after another, which korvane-scan cannot save";
        return false;
    }
    if (pixelFlavor != TWPF_CHOCOLATE && pixelFlavor != TWPF_VANILLA) {
        *why = "the source reports an unknown pixel flavor (" + std::to_string(pixelFlavor) + ")";
        return false;
    }
    format->width = static_cast<std::uint32_t>(info.ImageWidth);
    // The announced -1 becomes 0 here; heightKnown tells that the height is still to come.
    format->height = heightKnown ? static_cast<std::uint32_t>(info.ImageLength) : 0;
    format->heightKnown = heightKnown;
    format->pixelType = static_cast<std::uint16_t>(info.PixelType);
    format->bitsPerPixel = static_cast<std::uint16_t>(info.BitsPerPixel);
    // JPEG's samples read one way whatever ICAP_PIXELFLAVOR says.
    format->sourceFlavor = jpeg ? TWPF_CHOCOLATE : pixelFlavor;
    format->sourceCompression = info.Compression;
    // A negative resolution becomes 0, which the layout reads as unknown.
    format->xDpi = std::max(0.0, Fix32ToDouble(info.XResolution));
    format->yDpi = std::max(0.0, Fix32ToDouble(info.YResolution));
    return true;
}

std::string DescribeLayout(const RowLayout& format) {
    const std::string kind = format.pixelType == TWPT_BW ? std::string("1-bit black and white")
                             : std::to_string(format.bitsPerPixel) +
                                   (format.pixelType == TWPT_GRAY ? "-bit gray" : "-bit RGB");
    char text[128];
    std::string result = std::to_string(format.width) + " x " +
                         (format.heightKnown ? std::to_string(format.height) : std::string("?")) + ", " + kind;
    if (format.xDpi > 0) {
        // Rounded to hundredths first, since %g alone would print 72.0091 in full; this way it
        // reads 72.01.
        std::snprintf(text, sizeof(text), ", %g dpi", std::round(format.xDpi * 100) / 100);
        result += text;
        // The second resolution is added only when known and different: 300 by 600 reads "300 dpi
        // x 600". Without a horizontal resolution neither is shown.
        if (format.yDpi > 0 && format.yDpi != format.xDpi) {
            std::snprintf(text, sizeof(text), " x %g", std::round(format.yDpi * 100) / 100);
            result += text;
        }
    }
    return result;
}

}  // namespace scan
