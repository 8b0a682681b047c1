// Reading the current value out of the four container kinds. The source's
// container is outside input: every field read is first checked to lie
// within the block (GlobalSize), and the index within the item count.
#include "current_value.h"

#include <cstddef>
#include <cstdint>

#include "container_lock.h"
#include "item_types.h"

namespace korvane {
namespace {

constexpr std::size_t kEnumNumItems = offsetof(TW_ENUMERATION, NumItems);
constexpr std::size_t kEnumCurrentIndex = offsetof(TW_ENUMERATION, CurrentIndex);
constexpr std::size_t kEnumItemList = offsetof(TW_ENUMERATION, ItemList);
constexpr std::size_t kRangeCurrentValue = offsetof(TW_RANGE, CurrentValue);

bool Accepts(TW_UINT16 itemType, const TW_UINT32&) { return IsUnsignedItemType(itemType); }
bool Accepts(TW_UINT16 itemType, const TW_FIX32&) { return itemType == TWTY_FIX32; }
bool Accepts(TW_UINT16 itemType, const TW_INT32&) {
    return itemType <= TWTY_UINT32;  // TWTY_INT8 (0) up to TWTY_UINT32 (5)
}

// Signed items keep their sign from their own width: a TWTY_INT16 of -1
// is -1 whatever the upper bytes of its 32-bit field hold.
void Widen(TW_UINT16 itemType, TW_INT32& value) {
    if (itemType == TWTY_INT8) {
        value = static_cast<TW_INT8>(value & 0xFF);
    } else if (itemType == TWTY_INT16) {
        value = static_cast<TW_INT16>(value & 0xFFFF);
    }
}
void Widen(TW_UINT16, TW_UINT32&) {}
void Widen(TW_UINT16, TW_FIX32&) {}

// An item of an item list, at its own width.
void ReadListItem(const ContainerLock& lock, std::size_t offset, TW_UINT16 itemType,
                  TW_UINT32& value) {
    switch (ItemSize(itemType)) {
        case 1:
            value = lock.Read<TW_UINT8>(offset);
            return;
        case 2:
            value = lock.Read<TW_UINT16>(offset);
            return;
        default:
            value = lock.Read<TW_UINT32>(offset);
            return;
    }
}

void ReadListItem(const ContainerLock& lock, std::size_t offset, TW_UINT16, TW_FIX32& value) {
    value = lock.Read<TW_FIX32>(offset);
}

void ReadListItem(const ContainerLock& lock, std::size_t offset, TW_UINT16 itemType, TW_INT32& value) {
    TW_UINT32 bits = 0;
    ReadListItem(lock, offset, itemType, bits);
    value = static_cast<TW_INT32>(bits);
    Widen(itemType, value);
}

// The one-value object's own accessors move the unsigned and fixed-point
// items; they refuse the signed types, which only the signed reading takes.
template <typename Value>
bool ReadOneValue(CTW_Capability& answer, Value& value) {
    return static_cast<CTW_OneValue_Capability&>(answer).GetItemValue(value) != FALSE;
}

bool ReadOneValue(CTW_Capability& answer, TW_INT32& value) {
    ContainerLock lock(answer.hContainer);
    if (!lock.Holds(sizeof(TW_ONEVALUE))) {
        return false;
    }
    const TW_UINT16 itemType = lock.Read<TW_UINT16>(0);
    if (!Accepts(itemType, value)) {
        return false;
    }
    value = lock.Read<TW_INT32>(offsetof(TW_ONEVALUE, Item));
    Widen(itemType, value);
    return true;
}

template <typename Value>
bool ReadEnumerationCurrent(HGLOBAL container, Value& value) {
    ContainerLock lock(container);
    if (!lock.Holds(kEnumItemList)) {
        return false;
    }
    const TW_UINT16 itemType = lock.Read<TW_UINT16>(0);
    if (!Accepts(itemType, value)) {
        return false;
    }
    const TW_UINT32 numItems = lock.Read<TW_UINT32>(kEnumNumItems);
    const TW_UINT32 currentIndex = lock.Read<TW_UINT32>(kEnumCurrentIndex);
    if (currentIndex >= numItems) {
        return false;
    }
    const std::uint64_t itemSize = ItemSize(itemType);
    const std::uint64_t itemOffset = kEnumItemList + currentIndex * itemSize;
    if (itemOffset + itemSize > lock.Size()) {
        return false;
    }
    ReadListItem(lock, static_cast<std::size_t>(itemOffset), itemType, value);
    return true;
}

// Range values are 32-bit fields whatever the item type.
template <typename Value>
bool ReadRangeCurrent(HGLOBAL container, Value& value) {
    ContainerLock lock(container);
    if (!lock.Holds(sizeof(TW_RANGE))) {
        return false;
    }
    const TW_UINT16 itemType = lock.Read<TW_UINT16>(0);
    if (!Accepts(itemType, value)) {
        return false;
    }
    value = lock.Read<Value>(kRangeCurrentValue);
    Widen(itemType, value);
    return true;
}

template <typename Value>
bool ReadCurrent(CTW_Capability& answer, Value& value) {
    switch (answer.GetType()) {
        case TWON_ONEVALUE:
            return ReadOneValue(answer, value);
        case TWON_ENUMERATION:
            return ReadEnumerationCurrent(answer.hContainer, value);
        case TWON_RANGE:
            return ReadRangeCurrent(answer.hContainer, value);
        default:
            return false;
    }
}

}  // namespace

bool ReadCurrentValue(CTW_Capability& answer, TW_UINT32& value) {
    return ReadCurrent(answer, value);
}

bool ReadCurrentValue(CTW_Capability& answer, TW_FIX32& value) {
    return ReadCurrent(answer, value);
}

bool ReadCurrentValue(CTW_Capability& answer, TW_INT32& value) {
    return ReadCurrent(answer, value);
}

bool IsOneValueOf(CTW_Capability& answer, TW_UINT16 itemType) {
    if (answer.GetType() != TWON_ONEVALUE) {
        return false;
    }
    ContainerLock lock(answer.hContainer);
    return lock.Holds(sizeof(TW_UINT16)) && lock.Read<TW_UINT16>(0) == itemType;
}

}  // namespace korvane
