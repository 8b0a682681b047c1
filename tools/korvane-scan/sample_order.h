// 16-bit samples reach the writers in the host's byte order; some formats
// store them most significant byte first. RGB reaches them in that order;
// Windows' bitmaps store BGR.
#ifndef KORVANE_SCAN_SAMPLE_ORDER_H
#define KORVANE_SCAN_SAMPLE_ORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scan {

inline bool HostIsLittleEndian() {
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Copies `bytes` bytes of 16-bit samples, most significant byte first.
inline void CopyBigEndian16(const std::uint8_t* from, std::size_t bytes, std::uint8_t* to) {
    if (!HostIsLittleEndian()) {
        std::memcpy(to, from, bytes);
        return;
    }
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        to[i] = from[i + 1];
        to[i + 1] = from[i];
    }
}

// Copies `bytes` bytes of 8-bit RGB as BGR, the order of Windows' bitmaps.
inline void CopyRgbAsBgr(const std::uint8_t* from, std::size_t bytes, std::uint8_t* to) {
    for (std::size_t i = 0; i + 2 < bytes; i += 3) {
        to[i] = from[i + 2];
        to[i + 1] = from[i + 1];
        to[i + 2] = from[i];
    }
}

}  // namespace scan

#endif  // KORVANE_SCAN_SAMPLE_ORDER_H
