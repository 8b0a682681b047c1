// The one-value kind: the only one the library builds itself and reads or
// writes through typed accessors.
//
// The accessors rely on the TWAIN layout of TW_ONEVALUE: ItemType in the
// first two bytes, then the four bytes of Item, which move whole whatever
// the item type. A narrower item (UINT8, UINT16, BOOL) lies in the low bytes
// and its upper bytes travel along unchanged.
#include <cstddef>

#include "Korvane.h"
#include "container_lock.h"
#include "item_types.h"

namespace {

constexpr std::size_t kItemOffset = offsetof(TW_ONEVALUE, Item);
constexpr std::size_t kItemBytes = sizeof(TW_UINT32);
static_assert(kItemOffset == 2, "Item follows the 16-bit ItemType");

bool IsFix32ItemType(TW_UINT16 itemType) { return itemType == TWTY_FIX32; }

// A container shorter than a TW_ONEVALUE (a source's malformed answer) is
// refused like a wrong item type, so nothing past its end is touched.
template <typename Value>
BOOL ReadItem(HGLOBAL container, bool (*accepts)(TW_UINT16), Value& value) {
    static_assert(sizeof(Value) == kItemBytes, "Item is four bytes");
    korvane::ContainerLock lock(container);
    if (!lock.Holds(sizeof(TW_ONEVALUE)) || !accepts(lock.Read<TW_UINT16>(0))) {
        return FALSE;
    }
    value = lock.Read<Value>(kItemOffset);
    return TRUE;
}

template <typename Value>
BOOL WriteItem(HGLOBAL container, bool (*accepts)(TW_UINT16), const Value& value) {
    static_assert(sizeof(Value) == kItemBytes, "Item is four bytes");
    korvane::ContainerLock lock(container);
    if (!lock.Holds(sizeof(TW_ONEVALUE)) || !accepts(lock.Read<TW_UINT16>(0))) {
        return FALSE;
    }
    lock.Write(kItemOffset, value);
    return TRUE;
}

}  // namespace

// If the container cannot be had the constructor throws; a container that
// was allocated but could not be locked is freed by the base destructor as
// the exception leaves. Item is left for SetItemValue to write.
CTW_OneValue_Capability::CTW_OneValue_Capability(TW_UINT16 id) : CTW_Capability(id) {
    hContainer = GlobalAlloc(GMEM_FIXED, sizeof(TW_ONEVALUE));
    if (hContainer == nullptr) {
        throw CTW_CapabilityConstructionError();
    }
    korvane::ContainerLock lock(hContainer);
    if (!lock.Holds(sizeof(TW_UINT16))) {
        throw CTW_CapabilityConstructionError();
    }
    lock.Write<TW_UINT16>(0, GetItemType());
}

// The object has taken the container over before the kind is checked, so
// on refusal the base destructor frees it as the exception leaves: the
// caller must neither use nor free that handle afterwards.
CTW_OneValue_Capability::CTW_OneValue_Capability(TW_CAPABILITY& cap) : CTW_Capability(cap) {
    if (cap.ConType != TWON_ONEVALUE) {
        throw CTW_CapabilityConstructionError();
    }
}

TW_UINT16 CTW_OneValue_Capability::GetType() { return TWON_ONEVALUE; }

BOOL CTW_OneValue_Capability::GetItemValue(TW_UINT32& value) {
    return ReadItem(hContainer, korvane::IsUnsignedItemType, value);
}

BOOL CTW_OneValue_Capability::SetItemValue(TW_UINT32 value) {
    // All 32 bits are stored, without narrowing to the item type's width.
    return WriteItem(hContainer, korvane::IsUnsignedItemType, value);
}

BOOL CTW_OneValue_Capability::GetItemValue(TW_FIX32& value) {
    return ReadItem(hContainer, IsFix32ItemType, value);
}

BOOL CTW_OneValue_Capability::SetItemValue(TW_FIX32 value) {
    return WriteItem(hContainer, IsFix32ItemType, value);
}
