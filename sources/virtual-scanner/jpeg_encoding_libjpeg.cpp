// libjpeg reports errors by never returning from its handler: the calls
// into it are made from a function that holds nothing to destroy, where
// the handler's longjmp lands.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "jpeg_encoding.h"

namespace vscan {
namespace {

// The quality of a typical document scanner's default.
constexpr int kQuality = 80;

struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf landing;
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
};

void OnError(j_common_ptr info) { std::longjmp(static_cast<Compressor*>(info->client_data)->landing, 1); }

bool Compress(Compressor& c, const JpegPicture& picture) {
    if (setjmp(c.landing) != 0) {
        return false;
    }
    jpeg_mem_dest(&c.info, &c.bytes, &c.size);
    c.info.image_width = picture.width;
    c.info.image_height = picture.height;
    c.info.input_components = picture.components;
    c.info.in_color_space = picture.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, kQuality, TRUE);
    if (picture.xDpi > 0 && picture.xDpi < 65536 && picture.yDpi > 0 && picture.yDpi < 65536) {
        c.info.density_unit = 1;  // dots per inch
        c.info.X_density = static_cast<UINT16>(picture.xDpi);
        c.info.Y_density = static_cast<UINT16>(picture.yDpi);
    }
    jpeg_start_compress(&c.info, TRUE);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // libjpeg reads the row without changing it.
        JSAMPROW line = const_cast<JSAMPROW>(picture.row(y));
        jpeg_write_scanlines(&c.info, &line, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

}  // namespace

bool EncodeJpeg(const JpegPicture& picture, std::vector<std::uint8_t>* stream) {
    if (picture.width == 0 || picture.height == 0 || picture.width > JPEG_MAX_DIMENSION ||
        picture.height > JPEG_MAX_DIMENSION) {
        return false;
    }
    Compressor c;
    c.info.err = jpeg_std_error(&c.errors);
    c.errors.error_exit = &OnError;
    c.info.client_data = &c;
    jpeg_create_compress(&c.info);
    const bool done = Compress(c, picture);
    if (done) {
        stream->assign(c.bytes, c.bytes + c.size);
    }
    jpeg_destroy_compress(&c.info);
    // jpeg_mem_dest's buffer is the caller's to free, with free().
    std::free(c.bytes);
    return done;
}

}  // namespace vscan
