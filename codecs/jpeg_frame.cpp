/*
 * Checks the component count first and then the sides, so a frame wrong in both gets the component
 * message; an empty string means neither check found a problem.
 */
#include <string>

#include "jpeg_encoder.h"

namespace codecs {

std::string JpegFrameProblem(const JpegFrame& frame) {
    if (frame.components != 1 && frame.components != 3) {
        return "a JPEG picture is gray or colour, not of " + std::to_string(frame.components) + " components";
    }
    if (frame.width == 0 || frame.height == 0 || frame.width > kMaxJpegSide || frame.height > kMaxJpegSide) {
        return "a JPEG picture is 1 to 65500 pixels each way, not " + std::to_string(frame.width) + " x " +
               std::to_string(frame.height);
    }
    return std::string();
}

}  // namespace codecs
