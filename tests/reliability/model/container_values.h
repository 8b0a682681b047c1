// What a capability object built from a source's answer yields: the object
// kind for a container kind, and the current value the image settings
// readers and the one-value accessors take out of the container bytes.
#ifndef KORVANE_RELIABILITY_CONTAINER_VALUES_H
#define KORVANE_RELIABILITY_CONTAINER_VALUES_H

#include <vector>

#include "KorvaneTwain.h"

namespace testhost {
namespace model {

// TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE and TWON_RANGE make objects.
bool MakesObject(TW_UINT16 conType);

enum class ValueType {
    Fix32,     // TWTY_FIX32 only
    Unsigned,  // TWTY_UINT8, TWTY_UINT16, TWTY_UINT32, TWTY_BOOL
    Signed,    // TWTY_INT8 up to TWTY_UINT32; INT8 and INT16 sign-extended
};

struct Read {
    bool ok = false;
    TW_UINT32 value = 0;  // the whole item, narrow items zero-extended (Signed: sign-extended)
};

// The current value: Item of a one-value, ItemList[CurrentIndex] of an
// enumeration, CurrentValue of a range; an array has none. Every byte read
// must lie inside the container.
Read CurrentValue(TW_UINT16 conType, bool nullContainer, const std::vector<unsigned char>& bytes,
                  ValueType type);

// GetItemValue of a one-value object over these bytes.
Read OneValueItem(bool nullContainer, const std::vector<unsigned char>& bytes, ValueType type);

// IsDSUIControllable's answer from a CAP_UICONTROLLABLE object over these
// bytes (before the one refused product): the current value, 0 when there
// is none, a one-value TWTY_BOOL at its own 16 bits.
TW_UINT32 UIControllableValue(TW_UINT16 conType, bool nullContainer, const std::vector<unsigned char>& bytes);

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_CONTAINER_VALUES_H
