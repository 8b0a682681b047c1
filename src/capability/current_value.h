// The current value of a capability answer, whatever container kind the
// source chose for it.
#ifndef KORVANE_SRC_CAPABILITY_CURRENT_VALUE_H
#define KORVANE_SRC_CAPABILITY_CURRENT_VALUE_H

#include "Korvane.h"

namespace korvane {

// One-value: Item, through the object's GetItemValue. Enumeration:
// ItemList[CurrentIndex]. Range: CurrentValue. An array has no current
// value. The item type must be one the value accepts (TWTY_UINT8, UINT16,
// UINT32, BOOL for a TW_UINT32, zero-extended from an item list; TWTY_FIX32
// for a TW_FIX32), and the container must hold every byte read. On false
// `value` is untouched.
bool ReadCurrentValue(CTW_Capability& answer, TW_UINT32& value);
bool ReadCurrentValue(CTW_Capability& answer, TW_FIX32& value);
// Any integer item type (TWTY_INT8 up to TWTY_UINT32), the signed ones
// sign-extended from their own width.
bool ReadCurrentValue(CTW_Capability& answer, TW_INT32& value);

// True when the answer is a one-value container whose ItemType is this one.
bool IsOneValueOf(CTW_Capability& answer, TW_UINT16 itemType);

}  // namespace korvane

#endif  // KORVANE_SRC_CAPABILITY_CURRENT_VALUE_H
