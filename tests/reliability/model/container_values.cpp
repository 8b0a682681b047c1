/*
 * Takes single values out of the raw bytes of a TWAIN container, checking the length and the item
 * type before it reads the item. CurrentValue chooses the layout by container kind and leaves
 * one-value containers to OneValueItem. Both pass what they read through Extended, which matters
 * for signed readings only. UIControllableValue builds on CurrentValue and turns a failed read
 * into 0. No state is kept between calls.
 */
#include "container_values.h"

#include <cstdint>
#include <cstring>

namespace testhost {
namespace model {
namespace {

// The fields are packed, so the 4-byte item starts at offset 2, straight after the 2-byte type.
constexpr std::size_t kOneValueSize = 6;      // ItemType, Item
constexpr std::size_t kEnumerationHeader = 14;  // ItemType, NumItems, CurrentIndex, DefaultIndex
constexpr std::size_t kRangeSize = 22;         // ItemType, Min, Max, Step, Default, Current
constexpr std::size_t kRangeCurrentOffset = 18;

// Copies because a packed field may lie at an address unfit for a direct load. The caller must
// have checked the length.
TW_UINT16 U16At(const std::vector<unsigned char>& b, std::size_t at) {
    TW_UINT16 v;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}
TW_UINT32 U32At(const std::vector<unsigned char>& b, std::size_t at) {
    TW_UINT32 v;
    std::memcpy(&v, b.data() + at, sizeof(v));
    return v;
}

bool Accepts(ValueType type, TW_UINT16 itemType) {
    if (type == ValueType::Fix32) {
        return itemType == TWTY_FIX32;
    }
    if (type == ValueType::Signed) {
        // Leans on the numeric order of the TWTY_ codes: the signed and unsigned integers come
        // first, and TWTY_BOOL lies above TWTY_UINT32 and is refused.
        return itemType <= TWTY_UINT32;
    }
    return itemType == TWTY_UINT8 || itemType == TWTY_UINT16 || itemType == TWTY_UINT32 ||
           itemType == TWTY_BOOL;
}

// Width of one item of an accepted type in an item list.
std::size_t Width(TW_UINT16 itemType) {
    // The default of 4 is right only for types that Accepts has let through, so it must be called
    // first.
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    default: return 4;
    }
}

// A signed reading keeps the sign of a narrow signed item.
Read Extended(ValueType type, TW_UINT16 itemType, Read r) {
    // An INT8 item 0xFF becomes 0xFFFFFFFF here, and an INT16 item 0x8000 becomes 0xFFFF8000.
    if (r.ok && type == ValueType::Signed) {
        if (itemType == TWTY_INT8) {
            r.value = static_cast<TW_UINT32>(static_cast<std::int32_t>(static_cast<std::int8_t>(r.value & 0xFF)));
        } else if (itemType == TWTY_INT16) {
            r.value = static_cast<TW_UINT32>(static_cast<std::int32_t>(static_cast<std::int16_t>(r.value & 0xFFFF)));
        }
    }
    return r;
}

}  // namespace

bool MakesObject(TW_UINT16 conType) {
    return conType == TWON_ARRAY || conType == TWON_ENUMERATION || conType == TWON_ONEVALUE ||
           conType == TWON_RANGE;
}

Read OneValueItem(bool nullContainer, const std::vector<unsigned char>& bytes, ValueType type) {
    Read r;
    if (nullContainer || bytes.size() < kOneValueSize || !Accepts(type, U16At(bytes, 0))) {
        return r;
    }
    r.ok = true;
    // Takes the full 32 bits even for a narrow type, so the upper bits are whatever the source
    // left there.
    r.value = U32At(bytes, 2);
    return Extended(type, U16At(bytes, 0), r);
}

Read CurrentValue(TW_UINT16 conType, bool nullContainer, const std::vector<unsigned char>& bytes,
                  ValueType type) {
    Read r;
    if (nullContainer) {
        return r;
    }
    switch (conType) {
    case TWON_ONEVALUE: return OneValueItem(false, bytes, type);
    case TWON_RANGE:
        if (bytes.size() < kRangeSize || !Accepts(type, U16At(bytes, 0))) {
            return r;
        }
        r.ok = true;
        r.value = U32At(bytes, kRangeCurrentOffset);
        return Extended(type, U16At(bytes, 0), r);
    case TWON_ENUMERATION: {
        if (bytes.size() < kEnumerationHeader) {
            return r;
        }
        const TW_UINT16 itemType = U16At(bytes, 0);
        const TW_UINT32 numItems = U32At(bytes, 2);
        const TW_UINT32 current = U32At(bytes, 6);
        // Also refuses an empty list, since no index is below 0 items.
        if (!Accepts(type, itemType) || current >= numItems) {
            return r;
        }
        const std::size_t width = Width(itemType);
        // Worked out in 64 bits, so a huge index cannot wrap past the length check. For UINT16
        // items and index 2, end is 14 + 3 * 2 = 20 and the item starts at 18.
        const std::uint64_t end = kEnumerationHeader + (static_cast<std::uint64_t>(current) + 1) * width;
        if (end > bytes.size()) {
            return r;
        }
        const std::size_t at = static_cast<std::size_t>(end - width);
        r.ok = true;
        r.value = width == 1 ? bytes[at] : width == 2 ? U16At(bytes, at) : U32At(bytes, at);
        return Extended(type, itemType, r);
    }
    default: return r;  // an array has no current value
    }
}

TW_UINT32 UIControllableValue(TW_UINT16 conType, bool nullContainer, const std::vector<unsigned char>& bytes) {
    const Read r = CurrentValue(conType, nullContainer, bytes, ValueType::Unsigned);
    if (!r.ok) {
        return 0;
    }
    const bool oneValueBool = conType == TWON_ONEVALUE && !nullContainer && bytes.size() >= 2 &&
                              (bytes[0] | (bytes[1] << 8)) == TWTY_BOOL;
    return oneValueBool ? (r.value & 0xFFFF) : r.value;
}

}  // namespace model
}  // namespace testhost
