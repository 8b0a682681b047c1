// Global-memory containers as tests build and inspect them.
#ifndef KORVANE_TESTS_CAPABILITY_CONTAINER_BYTES_H
#define KORVANE_TESTS_CAPABILITY_CONTAINER_BYTES_H

#include <windows.h>

#include <cstring>
#include <vector>

#include "KorvaneTwain.h"

namespace testhost {

// A moveable, unlocked block holding `bytes`, as a source hands it over;
// moveable so GlobalFlags reports its lock count.
inline HGLOBAL MoveableContainer(const std::vector<unsigned char>& bytes) {
    HGLOBAL container = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (container != nullptr && !bytes.empty()) {
        void* p = GlobalLock(container);
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(container);
    }
    return container;
}

inline std::vector<unsigned char> BytesOf(HGLOBAL container) {
    std::vector<unsigned char> bytes(GlobalSize(container));
    if (!bytes.empty()) {
        void* p = GlobalLock(container);
        std::memcpy(bytes.data(), p, bytes.size());
        GlobalUnlock(container);
    }
    return bytes;
}

inline UINT LockCount(HGLOBAL container) { return GlobalFlags(container) & GMEM_LOCKCOUNT; }

inline TW_CAPABILITY Record(TW_UINT16 cap, TW_UINT16 conType, HGLOBAL container) {
    TW_CAPABILITY record;
    record.Cap = cap;
    record.ConType = conType;
    record.hContainer = container;
    return record;
}

// hContainer sits at a 2-byte boundary in the packed record: read it by
// value, never bind a reference to it.
inline TW_HANDLE HandleOf(const TW_CAPABILITY& cap) { return cap.hContainer; }

inline TW_FIX32 Fix32(TW_INT16 whole, TW_UINT16 frac) {
    TW_FIX32 value;
    value.Whole = whole;
    value.Frac = frac;
    return value;
}

}  // namespace testhost

#endif  // KORVANE_TESTS_CAPABILITY_CONTAINER_BYTES_H
