#include "setting_requests.h"

#include "capability_release.h"
#include "current_value.h"

namespace korvane {

bool ReadCurrentUnsigned(CDSManager& manager, TW_UINT16 capID, TW_UINT32& value) {
    const CapabilityAnswer answer(manager.GetCurrentCapability(capID));
    return answer != nullptr && ReadCurrentValue(*answer, value);
}

TW_UINT16 ReadCurrentUInt16(CDSManager& manager, TW_UINT16 capID) {
    TW_UINT32 value = 0;
    if (!ReadCurrentUnsigned(manager, capID, value)) {
        return kUInt16Failure;
    }
    // The 32-bit item may carry high bits (a TWTY_UINT32 answer); the
    // setting is the low 16.
    return static_cast<TW_UINT16>(value & 0xFFFF);
}

}  // namespace korvane
