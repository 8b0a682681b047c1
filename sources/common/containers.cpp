#include "containers.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "fix32.h"
#include "twain_items.h"

namespace dskit {
namespace {

void WriteItem(unsigned char* at, TW_UINT16 itemType, TW_UINT32 bits) {
    switch (twain::ItemSize(itemType)) {
        case 1: {
            const TW_UINT8 v = static_cast<TW_UINT8>(bits);
            std::memcpy(at, &v, 1);
            break;
        }
        case 2: {
            const TW_UINT16 v = static_cast<TW_UINT16>(bits);
            std::memcpy(at, &v, 2);
            break;
        }
        case 4:
            if (itemType == TWTY_FIX32) {
                const TW_FIX32 v = ItemToFix(bits);
                std::memcpy(at, &v, 4);
            } else {
                std::memcpy(at, &bits, 4);
            }
            break;
        default:
            break;
    }
}

TW_UINT32 ReadItem(const unsigned char* at, TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_INT8: {
            TW_INT8 v;
            std::memcpy(&v, at, 1);
            // Widened through TW_INT32 to keep the sign: a stored byte 0xFE is -2 and comes back
            // as 0xFFFFFFFE, not 0x000000FE.
            return static_cast<TW_UINT32>(static_cast<TW_INT32>(v));
        }
        case TWTY_UINT8: {
            TW_UINT8 v;
            std::memcpy(&v, at, 1);
            return v;
        }
        case TWTY_INT16: {
            TW_INT16 v;
            std::memcpy(&v, at, 2);
            return static_cast<TW_UINT32>(static_cast<TW_INT32>(v));
        }
        case TWTY_UINT16:
        case TWTY_BOOL: {
            TW_UINT16 v;
            std::memcpy(&v, at, 2);
            return v;
        }
        case TWTY_FIX32: {
            TW_FIX32 v;
            std::memcpy(&v, at, 4);
            return FixToItem(v);
        }
        default: {
            TW_UINT32 v;
            std::memcpy(&v, at, 4);
            return v;
        }
    }
}

// Allocates `bytes` of zeroed global memory and lets `fill` write them.
template <typename Fill>
TW_HANDLE NewContainer(std::size_t bytes, Fill fill) {
    // GHND makes the block movable and zeroed, so its contents can be reached only through
    // GlobalLock, and bytes that `fill` skips read as zero.
    HGLOBAL handle = GlobalAlloc(GHND, bytes);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* at = static_cast<unsigned char*>(GlobalLock(handle));
    if (at == nullptr) {
        // No handle reaches the caller on this path, so the block has to be freed here.
        GlobalFree(handle);
        return nullptr;
    }
    fill(at);
    // The handle is returned unlocked; whoever receives it locks it again to read.
    GlobalUnlock(handle);
    return handle;
}

void Put16(unsigned char* at, TW_UINT16 v) { std::memcpy(at, &v, 2); }
void Put32(unsigned char* at, TW_UINT32 v) { std::memcpy(at, &v, 4); }

}  // namespace

TW_HANDLE NewOneValue(TW_UINT16 itemType, TW_UINT32 item) {
    return NewContainer(sizeof(TW_ONEVALUE), [&](unsigned char* at) {
        Put16(at + offsetof(TW_ONEVALUE, ItemType), itemType);
        WriteItem(at + offsetof(TW_ONEVALUE, Item), itemType, item);
    });
}

TW_HANDLE NewEnumeration(TW_UINT16 itemType, const std::vector<TW_UINT32>& items,
                         TW_UINT32 currentIndex, TW_UINT32 defaultIndex) {
    const std::size_t size = twain::ItemSize(itemType);
    return NewContainer(offsetof(TW_ENUMERATION, ItemList) + size * items.size(), [&](unsigned char* at) {
        Put16(at + offsetof(TW_ENUMERATION, ItemType), itemType);
        Put32(at + offsetof(TW_ENUMERATION, NumItems), static_cast<TW_UINT32>(items.size()));
        Put32(at + offsetof(TW_ENUMERATION, CurrentIndex), currentIndex);
        Put32(at + offsetof(TW_ENUMERATION, DefaultIndex), defaultIndex);
        for (std::size_t i = 0; i < items.size(); ++i) {
            WriteItem(at + offsetof(TW_ENUMERATION, ItemList) + i * size, itemType, items[i]);
        }
    });
}

TW_HANDLE NewRange(TW_UINT16 itemType, TW_UINT32 minValue, TW_UINT32 maxValue, TW_UINT32 stepSize,
                   TW_UINT32 defaultValue, TW_UINT32 currentValue) {
    return NewContainer(sizeof(TW_RANGE), [&](unsigned char* at) {
        Put16(at + offsetof(TW_RANGE, ItemType), itemType);
        // Range fields are whole TW_UINT32 slots whatever the item type.
        WriteItem(at + offsetof(TW_RANGE, MinValue), itemType, minValue);
        WriteItem(at + offsetof(TW_RANGE, MaxValue), itemType, maxValue);
        WriteItem(at + offsetof(TW_RANGE, StepSize), itemType, stepSize);
        WriteItem(at + offsetof(TW_RANGE, DefaultValue), itemType, defaultValue);
        WriteItem(at + offsetof(TW_RANGE, CurrentValue), itemType, currentValue);
    });
}

TW_HANDLE NewArray(TW_UINT16 itemType, const std::vector<TW_UINT32>& items) {
    const std::size_t size = twain::ItemSize(itemType);
    return NewContainer(offsetof(TW_ARRAY, ItemList) + size * items.size(), [&](unsigned char* at) {
        Put16(at + offsetof(TW_ARRAY, ItemType), itemType);
        Put32(at + offsetof(TW_ARRAY, NumItems), static_cast<TW_UINT32>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            WriteItem(at + offsetof(TW_ARRAY, ItemList) + i * size, itemType, items[i]);
        }
    });
}

bool ReadOneValue(TW_HANDLE container, TW_UINT16& itemType, TW_UINT32& item) {
    if (container == nullptr || GlobalSize(container) < offsetof(TW_ONEVALUE, Item)) {
        return false;
    }
    const auto* at = static_cast<const unsigned char*>(GlobalLock(container));
    if (at == nullptr) {
        return false;
    }
    TW_UINT16 type;
    std::memcpy(&type, at + offsetof(TW_ONEVALUE, ItemType), 2);
    const std::size_t size = twain::ItemSize(type);
    const bool readable = twain::IsScalarItemType(type) && GlobalSize(container) >= offsetof(TW_ONEVALUE, Item) + size;
    if (readable) {
        itemType = type;
        item = ReadItem(at + offsetof(TW_ONEVALUE, Item), type);
    }
    GlobalUnlock(container);
    return readable;
}

}  // namespace dskit
