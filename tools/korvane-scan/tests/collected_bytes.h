// A byte sink that keeps everything put into it, for tests that read an
// encoder's stream back.
#ifndef KORVANE_TESTS_KORVANE_SCAN_COLLECTED_BYTES_H
#define KORVANE_TESTS_KORVANE_SCAN_COLLECTED_BYTES_H

#include <cstdint>
#include <vector>

#include "stream_encoder.h"

namespace testhost {

class CollectedBytes : public scan::ByteSink {
public:
    bool Put(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_COLLECTED_BYTES_H
