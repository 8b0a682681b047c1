// Capability containers as a test sees them: one-values to send, and the
// containers the source answers with, copied out and freed.
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_CAPABILITY_ACCESS_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_CAPABILITY_ACCESS_H

#include <windows.h>

#include <cstring>
#include <vector>

#include "KorvaneTwain.h"
#include "source_driver.h"
#if !defined(_WIN32)
#include "win32_test.h"
#endif

namespace testhost {

inline TW_UINT32 FixBits(double value) {
    const auto raw = static_cast<long long>(value * 65536.0 + (value < 0 ? -0.5 : 0.5));
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(raw >= 0 ? raw >> 16 : -((-raw + 65535) >> 16));
    fix.Frac = static_cast<TW_UINT16>(raw - static_cast<long long>(fix.Whole) * 65536);
    TW_UINT32 bits;
    std::memcpy(&bits, &fix, 4);
    return bits;
}

inline double FixValue(TW_UINT32 bits) {
    TW_FIX32 fix;
    std::memcpy(&fix, &bits, 4);
    return fix.Whole + fix.Frac / 65536.0;
}

// A TW_ONEVALUE of `itemType` whose Item holds `bits` (its first bytes, for
// types narrower than 32 bits).
inline TW_HANDLE OneValue(TW_UINT16 itemType, TW_UINT32 bits) {
    TW_HANDLE handle = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
    one->ItemType = itemType;
    if (itemType == TWTY_INT16 || itemType == TWTY_UINT16 || itemType == TWTY_BOOL) {
        const auto narrow = static_cast<TW_UINT16>(bits);
        std::memcpy(&one->Item, &narrow, 2);
    } else {
        std::memcpy(&one->Item, &bits, 4);
    }
    GlobalUnlock(handle);
    return handle;
}

struct Answer {
    TW_UINT16 rc = TWRC_FAILURE;
    TW_UINT16 conType = 0;
    bool liveGlobal = false;
    std::vector<unsigned char> bytes;

    TW_UINT16 U16(std::size_t offset) const {
        TW_UINT16 v;
        std::memcpy(&v, bytes.data() + offset, 2);
        return v;
    }
    TW_UINT32 U32(std::size_t offset) const {
        TW_UINT32 v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    TW_UINT16 ItemType() const { return U16(0); }
    // The Item of a TW_ONEVALUE: the 32 bits, or the low 16 for narrow types.
    TW_UINT32 OneItem() const {
        const TW_UINT16 type = ItemType();
        return type == TWTY_INT16 || type == TWTY_UINT16 || type == TWTY_BOOL ? U16(2) : U32(2);
    }
};

// Sends (cap, msg) with `sent` as container (null for the getters) and
// copies out and frees whatever container comes back.
inline Answer Negotiate(SourceDriver& source, TW_UINT16 capId, TW_UINT16 msg, TW_HANDLE sent = nullptr) {
    TW_CAPABILITY cap{capId, static_cast<TW_UINT16>(sent != nullptr ? TWON_ONEVALUE : TWON_DONTCARE16), sent};
    Answer answer;
    answer.rc = source.Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    if (sent != nullptr) {
        GlobalFree(sent);
    } else if (answer.rc == TWRC_SUCCESS && cap.hContainer != nullptr) {
        answer.conType = cap.ConType;
#if defined(_WIN32)
        answer.liveGlobal = GlobalSize(cap.hContainer) != 0;
#else
        answer.liveGlobal = win32layer::test::IsLiveGlobal(cap.hContainer) != FALSE;
#endif
        const SIZE_T size = GlobalSize(cap.hContainer);
        const auto* at = static_cast<const unsigned char*>(GlobalLock(cap.hContainer));
        answer.bytes.assign(at, at + size);
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
    }
    return answer;
}

inline TW_UINT16 Set(SourceDriver& source, TW_UINT16 capId, TW_UINT16 itemType, TW_UINT32 bits) {
    return Negotiate(source, capId, MSG_SET, OneValue(itemType, bits)).rc;
}

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_CAPABILITY_ACCESS_H
