// Whether a strip the source wrote stays inside the buffer it was lent: the
// one check every memory-buffered strip passes before a host may read it.
#ifndef KORVANE_SRC_TRANSFER_STRIP_FITS_H
#define KORVANE_SRC_TRANSFER_STRIP_FITS_H

#include <cstdint>

#include "Korvane.h"

namespace korvane {

// Compressed data says nothing of its rows: only its byte count is known.
inline bool CompressedStripFits(const TW_IMAGEMEMXFER& strip, TW_UINT32 bufferLength) {
    return strip.BytesWritten <= bufferLength;
}

// A host reads Rows rows of BytesPerRow bytes from the buffer's start, so
// those must fit as well; 64 bits, so that no product wraps. Fewer bytes
// written than the rows span stays inside the buffer: a driver quirk, not
// an overrun.
inline bool UncompressedStripFits(const TW_IMAGEMEMXFER& strip, TW_UINT32 bufferLength) {
    return CompressedStripFits(strip, bufferLength) &&
           std::uint64_t{strip.Rows} * strip.BytesPerRow <= bufferLength;
}

// A source that never wrote Compression sent rows as they are.
inline bool IsCompressedStrip(const TW_IMAGEMEMXFER& strip) {
    return strip.Compression != TWCP_NONE && strip.Compression != TWON_DONTCARE16;
}

inline bool StripFits(const TW_IMAGEMEMXFER& strip, TW_UINT32 bufferLength) {
    return IsCompressedStrip(strip) ? CompressedStripFits(strip, bufferLength)
                                    : UncompressedStripFits(strip, bufferLength);
}

}  // namespace korvane

#endif  // KORVANE_SRC_TRANSFER_STRIP_FITS_H
