// The two requests every typed setting shortcut makes: read the current
// value of one capability, or send one value.
#ifndef KORVANE_SRC_CAPABILITY_SETTING_REQUESTS_H
#define KORVANE_SRC_CAPABILITY_SETTING_REQUESTS_H

#include "Korvane.h"

namespace korvane {

constexpr TW_UINT16 kUInt16Failure = 0xFFFF;

// The 32 bits of the current value (an unsigned item type, MSG_GETCURRENT);
// false when there is none. twStatus stays as the request left it.
bool ReadCurrentUnsigned(CDSManager& manager, TW_UINT16 capID, TW_UINT32& value);
// Its low 16 bits, or kUInt16Failure.
TW_UINT16 ReadCurrentUInt16(CDSManager& manager, TW_UINT16 capID);

// A one-value container of the item type the table gives, holding `value`,
// sent with MSG_SET. A container that cannot be allocated throws from the
// constructor, to the host, before anything is sent.
template <typename Value>
BOOL SetOneValue(CDSManager& manager, TW_UINT16 capID, Value value) {
    CTW_OneValue_Capability setting(capID);
    if (!setting.SetItemValue(value)) {
        return FALSE;
    }
    return manager.SetCapability(setting);
}

}  // namespace korvane

#endif  // KORVANE_SRC_CAPABILITY_SETTING_REQUESTS_H
