// libjpeg reports errors by never returning from its handler: the calls
// into it are made from a function that holds nothing to destroy, where
// the handler's longjmp lands.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "jpeg_decoder.h"

namespace scan {

namespace {

struct Decompressor {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf landing;
    char message[JMSG_LENGTH_MAX] = "";
    std::vector<JSAMPLE> row;
    bool sinkFailed = false;
};

void OnError(j_common_ptr info) {
    Decompressor& d = *static_cast<Decompressor*>(info->client_data);
    (*info->err->format_message)(info, d.message);
    std::longjmp(d.landing, 1);
}

// Corrupt data is an error, not a warning to carry on from: a damaged page
// is not saved as if it were whole.
void OnWarning(j_common_ptr info, int level) {
    if (level < 0) {
        OnError(info);
    }
}

bool Run(Decompressor& d, const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
         int components, RowSink& sink) {
    if (setjmp(d.landing) != 0) {
        return false;
    }
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&d.info);
    if (d.info.output_width != width || d.info.output_height != height ||
        d.info.output_components != components) {
        std::snprintf(d.message, sizeof(d.message), "it decodes to %u x %u pixels of %d samples, not %u x %u of %d",
                      static_cast<unsigned>(d.info.output_width), static_cast<unsigned>(d.info.output_height),
                      d.info.output_components, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      components);
        return false;
    }
    JSAMPROW line = d.row.data();
    while (d.info.output_scanline < d.info.output_height) {
        jpeg_read_scanlines(&d.info, &line, 1);
        if (!sink.WriteRow(d.row.data())) {
            d.sinkFailed = true;
            return false;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height, int components,
                RowSink& sink, bool* sinkFailed, std::string* why) {
    Decompressor d;
    d.row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = &OnError;
    d.errors.emit_message = &OnWarning;
    d.info.client_data = &d;
    jpeg_create_decompress(&d.info);
    const bool decoded = Run(d, data, size, width, height, components, sink);
    jpeg_destroy_decompress(&d.info);
    *sinkFailed = d.sinkFailed;
    if (!decoded && !d.sinkFailed) {
        *why = std::string("libjpeg cannot decode it: ") + d.message;
    }
    return decoded;
}

}  // namespace scan
