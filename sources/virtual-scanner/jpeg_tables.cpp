/*
 * Cuts the quantization and Huffman table segments out of a JPEG stream in place, keeping its
 * other bytes in order, so that it decodes only with tables sent earlier.
 */
#include "jpeg_encoding.h"

namespace vscan {

void DropJpegTables(std::vector<std::uint8_t>* stream) {
    constexpr std::uint8_t kDqt = 0xDB;
    constexpr std::uint8_t kDht = 0xC4;
    constexpr std::uint8_t kSos = 0xDA;
    std::vector<std::uint8_t>& s = *stream;
    std::vector<std::uint8_t> kept(s.begin(), s.begin() + (s.size() < 2 ? s.size() : 2));
    std::size_t at = kept.size();
    // Our own encoder's output: every segment up to the scan has a length.
    while (at + 4 <= s.size() && s[at] == 0xFF && s[at + 1] != kSos) {
        // The stored length counts its own two bytes but not the marker's: 00 43 is 67, so the
        // segment takes 69.
        const std::size_t length = (std::size_t{s[at + 2]} << 8 | s[at + 3]) + 2;
        if (at + length > s.size()) {
            break;
        }
        if (s[at + 1] != kDqt && s[at + 1] != kDht) {
            kept.insert(kept.end(), s.begin() + static_cast<std::ptrdiff_t>(at),
                        s.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    kept.insert(kept.end(), s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
    s.swap(kept);
}

}  // namespace vscan
