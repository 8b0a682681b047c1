// libjpeg's scanline interface. libjpeg reports errors by never returning
// from its error handler: each call into it is made from a function that
// holds nothing to destroy, where the handler's longjmp lands.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "jpeg_encoder.h"

namespace codecs {

namespace {

constexpr std::size_t kOutBytes = 64 * 1024;

// One stream's whole state, which libjpeg's C callbacks reach through client_data. info points at
// errors and destination beside it, so the object must not move while the stream lives.
struct Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf landing;
    char message[JMSG_LENGTH_MAX] = "";
    ByteSink* sink = nullptr;
    // Set before error_exit is called, so that OnError formats no message and FailFromLibjpeg adds
    // no text of its own.
    bool sinkFailed = false;
    std::vector<JOCTET> buffer;
};

Compressor& Of(j_compress_ptr info) { return *static_cast<Compressor*>(info->client_data); }

// Takes the place of libjpeg's own handler, which would exit the process. The jump lands in Start,
// WriteLine or End, whichever set landing last, and that one returns false.
void OnError(j_common_ptr info) {
    Compressor& c = *static_cast<Compressor*>(info->client_data);
    if (!c.sinkFailed) {
        (*info->err->format_message)(info, c.message);
    }
    std::longjmp(c.landing, 1);
}

void StartDestination(j_compress_ptr info) {
    Compressor& c = Of(info);
    info->dest->next_output_byte = c.buffer.data();
    info->dest->free_in_buffer = c.buffer.size();
}

boolean EmptyBuffer(j_compress_ptr info) {
    Compressor& c = Of(info);
    // libjpeg asks for the whole buffer to be taken, whatever it holds.
    if (!c.sink->Put(c.buffer.data(), c.buffer.size())) {
        c.sinkFailed = true;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    StartDestination(info);
    return TRUE;
}

// jpeg_finish_compress calls this for the part-filled last buffer: with 60000 of the 65536 bytes
// still free, 5536 go to the sink.
void TermDestination(j_compress_ptr info) {
    Compressor& c = Of(info);
    const std::size_t held = c.buffer.size() - info->dest->free_in_buffer;
    if (held > 0 && !c.sink->Put(c.buffer.data(), held)) {
        c.sinkFailed = true;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
}

// Begin must have set the size, components and colour space already, since jpeg_set_defaults picks
// its settings by in_color_space.
bool Start(Compressor& c, const JpegFrame& frame) {
    if (setjmp(c.landing) != 0) {
        return false;
    }
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, frame.quality, TRUE);
    // Adding 0.5 rounds to the nearest whole number: 299.7 becomes 300. For other values libjpeg's
    // defaults stay, which name no unit.
    if (frame.xDpi > 0 && frame.yDpi > 0 && frame.xDpi < 65536 && frame.yDpi < 65536) {
        c.info.density_unit = 1;  // dots per inch
        c.info.X_density = static_cast<UINT16>(frame.xDpi + 0.5);
        c.info.Y_density = static_cast<UINT16>(frame.yDpi + 0.5);
    }
    jpeg_start_compress(&c.info, TRUE);
    return true;
}

// Sets landing anew, because a jump into Start after it has returned would be undefined.
bool WriteLine(Compressor& c, const std::uint8_t* row) {
    if (setjmp(c.landing) != 0) {
        return false;
    }
    // libjpeg reads the row without changing it.
    JSAMPROW line = const_cast<JSAMPROW>(row);
    // A row past image_height is not taken: libjpeg returns 0 and the call fails.
    return jpeg_write_scanlines(&c.info, &line, 1) == 1;
}

// Fails through OnError when fewer than image_height rows were written.
bool End(Compressor& c) {
    if (setjmp(c.landing) != 0) {
        return false;
    }
    jpeg_finish_compress(&c.info);
    return true;
}

class LibjpegEncoder : public JpegEncoder {
public:
    LibjpegEncoder() = default;
    ~LibjpegEncoder() override {
        // An encoder whose Begin refused the frame, or was never called, has no libjpeg struct to
        // destroy.
        if (created_) {
            jpeg_destroy_compress(&c_.info);
        }
    }
    LibjpegEncoder(const LibjpegEncoder&) = delete;
    LibjpegEncoder& operator=(const LibjpegEncoder&) = delete;

    bool Begin(const JpegFrame& frame, ByteSink& sink) override {
        const std::string problem = JpegFrameProblem(frame);
        if (!problem.empty()) {
            return Fail(problem);
        }
        c_.sink = &sink;
        c_.buffer.resize(kOutBytes);
        // err and client_data go in before jpeg_create_compress, which keeps these two and zeroes
        // the rest of info; dest and the image fields would be lost if they were set earlier.
        c_.info.err = jpeg_std_error(&c_.errors);
        c_.errors.error_exit = &OnError;
        c_.info.client_data = &c_;
        jpeg_create_compress(&c_.info);
        created_ = true;
        c_.destination.init_destination = &StartDestination;
        c_.destination.empty_output_buffer = &EmptyBuffer;
        c_.destination.term_destination = &TermDestination;
        c_.info.dest = &c_.destination;
        c_.info.image_width = frame.width;
        c_.info.image_height = frame.height;
        c_.info.input_components = frame.components;
        c_.info.in_color_space = frame.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
        going_ = Start(c_, frame);
        return going_ || FailFromLibjpeg();
    }

    bool WriteRow(const std::uint8_t* row) override {
        if (!going_) {
            return Fail("the JPEG stream is not going");
        }
        going_ = WriteLine(c_, row);
        return going_ || FailFromLibjpeg();
    }

    bool Finish() override {
        if (!going_) {
            return Fail("the JPEG stream is not going");
        }
        // Cleared first, so a second Finish or a late WriteRow is refused whatever End returns.
        going_ = false;
        return End(c_) || FailFromLibjpeg();
    }

private:
    bool FailFromLibjpeg() {
        // A sink that failed has the reason itself.
        return c_.sinkFailed ? false : Fail(std::string("libjpeg could not encode the image: ") + c_.message);
    }

    Compressor c_;
    bool created_ = false;
    // Between a Begin that worked and Finish, while libjpeg takes calls.
    bool going_ = false;
};

}  // namespace

std::unique_ptr<JpegEncoder> MakeJpegEncoder() { return std::make_unique<LibjpegEncoder>(); }

}  // namespace codecs
