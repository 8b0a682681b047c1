// Typed shortcuts for the document feeder and duplex: in the style of the
// image settings, the current value or a one-value MSG_SET.
#include <cstddef>

#include "Korvane.h"
#include "capability_release.h"
#include "container_lock.h"
#include "current_value.h"
#include "setting_requests.h"

namespace {

using korvane::kUInt16Failure;

// A TW_BOOL is 16 bits wide: the upper bytes of its item are not part of
// the answer. Any nonzero value is TRUE, reported as 1 so that it can never
// be taken for the failure value.
TW_UINT16 ReadBool(CDSManager& manager, TW_UINT16 capID) {
    TW_UINT32 value = 0;
    if (!korvane::ReadCurrentUnsigned(manager, capID, value)) {
        return kUInt16Failure;
    }
    return (value & 0xFFFF) != 0 ? 1 : 0;
}

BOOL SetBool(CDSManager& manager, TW_UINT16 capID, BOOL value) {
    return korvane::SetOneValue(manager, capID, static_cast<TW_UINT32>(value != FALSE ? 1 : 0));
}

constexpr TW_INT16 kXferCountFailure = 0;  // no source counts 0 transfers

}  // namespace

TW_UINT16 CDSManager::GetFeederEnabled() { return ReadBool(*this, CAP_FEEDERENABLED); }

BOOL CDSManager::SetFeederEnabled(BOOL enabled) { return SetBool(*this, CAP_FEEDERENABLED, enabled); }

TW_UINT16 CDSManager::GetAutoFeed() { return ReadBool(*this, CAP_AUTOFEED); }

BOOL CDSManager::SetAutoFeed(BOOL enabled) { return SetBool(*this, CAP_AUTOFEED, enabled); }

TW_UINT16 CDSManager::GetFeederLoaded() { return ReadBool(*this, CAP_FEEDERLOADED); }

TW_UINT16 CDSManager::GetDuplex() { return korvane::ReadCurrentUInt16(*this, CAP_DUPLEX); }

TW_UINT16 CDSManager::GetDuplexEnabled() { return ReadBool(*this, CAP_DUPLEXENABLED); }

BOOL CDSManager::SetDuplexEnabled(BOOL enabled) { return SetBool(*this, CAP_DUPLEXENABLED, enabled); }

TW_UINT16 CDSManager::GetIndicators() { return ReadBool(*this, CAP_INDICATORS); }

BOOL CDSManager::SetIndicators(BOOL shown) { return SetBool(*this, CAP_INDICATORS, shown); }

// Sources answer TWTY_INT16 as TWAIN defines it, some an unsigned type; the
// count is the low 16 bits either way (0xFFFF from an unsigned answer is -1).
TW_INT16 CDSManager::GetXferCount() {
    TW_INT32 value = 0;
    const korvane::CapabilityAnswer answer(GetCurrentCapability(CAP_XFERCOUNT));
    if (answer == nullptr || !korvane::ReadCurrentValue(*answer, value)) {
        return kXferCountFailure;
    }
    return static_cast<TW_INT16>(value & 0xFFFF);
}

// The table gives CAP_XFERCOUNT TWTY_UINT16, but sources check for the
// TWTY_INT16 of TWAIN: the container says TWTY_INT16, and the item holds
// the count sign-extended, so -1 reads as -1 at either width.
BOOL CDSManager::SetXferCount(TW_INT16 count) {
    CTW_OneValue_Capability setting(CAP_XFERCOUNT);
    {
        korvane::ContainerLock lock(setting.hContainer);
        if (!lock.Holds(sizeof(TW_ONEVALUE))) {
            return FALSE;
        }
        lock.Write<TW_UINT16>(offsetof(TW_ONEVALUE, ItemType), TWTY_INT16);
        lock.Write<TW_INT32>(offsetof(TW_ONEVALUE, Item), static_cast<TW_INT32>(count));
    }
    return SetCapability(setting);
}
