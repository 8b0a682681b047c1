/*
 * Runs libpng's whole write sequence over a page but keeps only the byte count: the write callback
 * adds each chunk's size to a local counter and drops the data.
 */
#include "libpng_page.h"

#include <png.h>

namespace {

void CountBytes(png_structp png, png_bytep, png_size_t bytes) {
    *static_cast<std::size_t*>(png_get_io_ptr(png)) += bytes;
}
// Given because libpng would put its stdio flush in place of a null one, and that takes the io
// pointer for a FILE.
void Flush(png_structp) {}

}  // namespace

std::size_t EncodeWithLibpng(const vscan::chart::Format& format, const std::vector<std::uint8_t>& rows, int level,
                             int filters) {
    std::size_t written = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in the libpng calls below jumps back here, where both structs are freed and 0
    // stands for the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &written, &CountBytes, &Flush);
    png_set_compression_level(png, level);
    if (filters >= 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    }
    png_set_IHDR(png, info, format.width, format.height, 8,
                 format.pixelType == TWPT_RGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t rowBytes = vscan::chart::RowBytes(format);
    for (std::uint32_t y = 0; y < format.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rows.data() + y * rowBytes));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return written;
}
