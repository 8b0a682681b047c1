// PNG and TIFF read back through libpng and libtiff.
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "decoded_image.h"

namespace testhost {

namespace {

// Everything libpng needs lives in this frame, free of C++ objects, so the
// longjmp of an error skips no destructor.
bool ReadPngRows(std::FILE* file, DecodedImage* image, png_structp png, png_infop info) {
    // setjmp returns 0 when it is first called and nonzero when libpng reports an error by
    // longjmp, so a failure in the libpng calls below comes back through this branch. It has to
    // stand before the first of them.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image->width = png_get_image_width(png, info);
    image->height = png_get_image_height(png, info);
    image->storedBits = png_get_bit_depth(png, info);
    const int colorType = png_get_color_type(png, info);
    // Palette images and those with alpha get 0 channels and are refused, since the samples are
    // defined as gray or RGB only.
    image->channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : (colorType == PNG_COLOR_TYPE_GRAY ? 1 : 0);
    if (image->channels == 0) {
        return false;
    }
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    // Without the metre unit a pHYs chunk gives only the pixels' aspect ratio, so xDpi stays 0.
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        image->xDpi = xppm * 0.0254;
    }
    // The depth was noted above, before this widening, so a 1-bit file still reports storedBits 1
    // while its samples arrive as 0 and 255.
    png_set_expand_gray_1_2_4_to_8(png);
    // Makes the expansion take effect on the row size; the rows read below then hold one byte for
    // each sample of up to 8 bits.
    png_read_update_info(png, info);
    const std::size_t count = std::size_t{image->width} * image->height * image->channels;
    if (image->storedBits == 16) {
        // Most significant byte first, as PNG stores them; DecodePng turns them round.
        image->wide.resize(count);
        for (std::uint32_t y = 0; y < image->height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(image->wide.data() + std::size_t{y} * image->width * image->channels),
                         nullptr);
        }
    } else {
        image->samples.resize(count);
        for (std::uint32_t y = 0; y < image->height; ++y) {
            png_read_row(png, image->samples.data() + std::size_t{y} * image->width * image->channels, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

// Owns the file and both libpng structures, so they are released here whether ReadPngRows returned
// normally or by way of an error's longjmp.
DecodedImage DecodePng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return Failed("cannot open " + path);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    DecodedImage image;
    const bool ok = ReadPngRows(file, &image, png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) {
        return Failed("libpng could not read " + path);
    }
    // Building the value from its two bytes gives the right number on a host of either byte order:
    // 12 34 becomes 0x1234. For files of lower depth `wide` is empty and nothing happens.
    for (std::uint16_t& sample : image.wide) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
        sample = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    return image;
}

unsigned TiffPageCount(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return 0;
    }
    const unsigned pages = TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return pages;
}

DecodedImage DecodeTiff(const std::string& path, unsigned page) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return Failed("libtiff could not open " + path);
    }
    // Pages count from 0, so a file of two pages has pages 0 and 1, and asking for 2 fails here.
    if (TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) != 1) {
        TIFFClose(tiff);
        return Failed("libtiff found no page " + std::to_string(page) + " in " + path);
    }
    DecodedImage image;
    // TIFFGetField writes through untyped variadic pointers, so each variable must have exactly
    // the type libtiff uses for its tag. That is why the channel count, an int in DecodedImage,
    // passes through a 16-bit variable first.
    std::uint16_t bits = 0, samplesPerPixel = 0;
    float xRes = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xRes)) {
        image.xDpi = xRes;
    }
    image.storedBits = bits;
    image.channels = samplesPerPixel;
    // 16-bit files are read by scanline because libtiff's RGBA reading, used below, reduces
    // samples to 8 bits.
    if (bits == 16) {
        // Scanlines come in the host's order, whatever the file's.
        image.wide.resize(std::size_t{image.width} * image.height * image.channels);
        // Starting out false for other channel counts skips the loop and leads to the failure
        // return.
        bool read = image.channels == 1 || image.channels == 3;
        for (std::uint32_t y = 0; y < image.height && read; ++y) {
            read = TIFFReadScanline(tiff, image.wide.data() + std::size_t{y} * image.width * image.channels, y, 0) == 1;
        }
        TIFFClose(tiff);
        return read ? image : Failed("libtiff could not read " + path);
    }
    std::vector<std::uint32_t> rgba(std::size_t{image.width} * image.height);
    // libtiff undoes compression and bit packing here and delivers one 32-bit pixel each. The
    // orientation is asked for because the plain RGBA call puts the bottom row first.
    const int read = TIFFReadRGBAImageOriented(tiff, image.width, image.height, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (!read || (image.channels != 1 && image.channels != 3)) {
        return Failed("libtiff could not read " + path);
    }
    // In a gray image red, green and blue are equal, so red alone is the sample.
    for (std::uint32_t pixel : rgba) {
        image.samples.push_back(static_cast<std::uint8_t>(TIFFGetR(pixel)));
        if (image.channels == 3) {
            image.samples.push_back(static_cast<std::uint8_t>(TIFFGetG(pixel)));
            image.samples.push_back(static_cast<std::uint8_t>(TIFFGetB(pixel)));
        }
    }
    return image;
}

}  // namespace testhost
