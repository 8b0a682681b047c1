// Where an encoder's bytes go as it makes them: a file, a PDF stream, a
// buffer in memory.
#ifndef KORVANE_CODECS_BYTE_SINK_H
#define KORVANE_CODECS_BYTE_SINK_H

#include <cstddef>
#include <cstdint>

namespace codecs {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False when the bytes could not be taken; the sink keeps the reason.
    virtual bool Put(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace codecs

#endif  // KORVANE_CODECS_BYTE_SINK_H
