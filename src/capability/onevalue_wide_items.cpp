// Strings and frames in a one-value container. These items do not fit in
// the four bytes of Item, so the container is replaced by one in the TWAIN
// layout of ItemType immediately followed by the whole item: 2 + 16 bytes
// for a frame, 2 + 34/66/130/256 bytes for TW_STR32/64/128/255.
//
// The replacement is a new block: a handle lent out earlier through the
// conversion to TW_CAPABILITY is no longer the container afterwards. On
// refusal or when no memory can be had, the container stays as it was.
#include <cstddef>

#include "Korvane.h"
#include "container_lock.h"
#include "item_types.h"

namespace {

constexpr std::size_t kItemOffset = sizeof(TW_UINT16);

TW_UINT16 StoredItemType(HGLOBAL container) {
    korvane::ContainerLock lock(container);
    return lock.Holds(sizeof(TW_UINT16)) ? lock.Read<TW_UINT16>(0) : korvane::kUnknownItemType;
}

// The most characters each string type keeps, the terminator not counted:
// the number in the type's name. The rest of the field is zeros, so the
// stored string is always terminated within its field.
std::size_t MaxStringLength(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_STR32:
            return 32;
        case TWTY_STR64:
            return 64;
        case TWTY_STR128:
            return 128;
        case TWTY_STR255:
            return 255;
        default:
            return 0;
    }
}

BOOL ReplaceContainer(TW_HANDLE& container, TW_UINT16 itemType, const void* item,
                      std::size_t itemBytes) {
    const std::size_t bytes = kItemOffset + itemBytes;
    HGLOBAL replacement = GlobalAlloc(GMEM_FIXED, bytes);
    if (replacement == nullptr) {
        return FALSE;
    }
    bool filled = false;
    {
        korvane::ContainerLock lock(replacement);
        if (lock.Holds(bytes)) {
            lock.Write(0, itemType);
            lock.WriteBytes(kItemOffset, item, itemBytes);
            filled = true;
        }
    }
    if (!filled) {
        GlobalFree(replacement);
        return FALSE;
    }
    GlobalFree(container);
    container = replacement;
    return TRUE;
}

}  // namespace

BOOL CTW_OneValue_Capability::SetItemValue(char* value) {
    if (value == nullptr) {
        return FALSE;
    }
    const TW_UINT16 itemType = StoredItemType(hContainer);
    const std::size_t maxLength = MaxStringLength(itemType);
    if (maxLength == 0) {
        return FALSE;
    }
    char field[sizeof(TW_STR255)] = {};
    // Stops at the terminator: the host's string may be shorter than the
    // field and nothing past its end is read.
    for (std::size_t i = 0; i < maxLength && value[i] != '\0'; ++i) {
        field[i] = value[i];
    }
    return ReplaceContainer(hContainer, itemType, field, korvane::ItemSize(itemType));
}

BOOL CTW_OneValue_Capability::SetItemValue(TW_FRAME value) {
    if (StoredItemType(hContainer) != TWTY_FRAME) {
        return FALSE;
    }
    return ReplaceContainer(hContainer, TWTY_FRAME, &value, sizeof(value));
}
