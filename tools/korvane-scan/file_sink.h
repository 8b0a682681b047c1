// A sink into the output file's stream that counts what it has written
// (a PDF's cross-reference table needs every object's offset) and keeps
// the first write error.
#ifndef KORVANE_SCAN_FILE_SINK_H
#define KORVANE_SCAN_FILE_SINK_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "stream_encoder.h"

namespace scan {

class FileSink : public ByteSink {
public:
    // Offsets count from where `stream` stands now.
    explicit FileSink(std::FILE* stream);

    bool Put(const std::uint8_t* data, std::size_t size) override;
    bool Put(const std::string& text);

    // Bytes written since the sink began (or since it was cut back).
    std::uint64_t offset() const { return offset_; }
    // Cuts the file back to `offset`, dropping what was written after it.
    bool CutBack(std::uint64_t offset);

    bool failed() const { return error_ != 0; }
    // "No space left on device": the first error's reason.
    std::string reason() const;

private:
    std::FILE* stream_;
    std::uint64_t start_ = 0;
    std::uint64_t offset_ = 0;
    int error_ = 0;
};

}  // namespace scan

#endif  // KORVANE_SCAN_FILE_SINK_H
