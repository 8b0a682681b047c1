// Item sizes and container layouts: what the library, the data sources and
// the test managers must agree on byte for byte, kept once beside the TWAIN
// declarations.
#ifndef KORVANE_TWAIN_ITEMS_H
#define KORVANE_TWAIN_ITEMS_H

#include <cstddef>
#include <cstdint>

#include "KorvaneTwain.h"

namespace twain {

// Bytes one item of this type takes in a container's item list (TW_BOOL is
// 2 bytes, TW_UINT8 1, strings their whole field); 0 for an unknown type.
constexpr std::size_t ItemSize(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8:
            return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL:
            return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32:
            return 4;
        case TWTY_FRAME:
            return sizeof(TW_FRAME);
        case TWTY_STR32:
            return sizeof(TW_STR32);
        case TWTY_STR64:
            return sizeof(TW_STR64);
        case TWTY_STR128:
            return sizeof(TW_STR128);
        case TWTY_STR255:
            return sizeof(TW_STR255);
        default:
            return 0;
    }
}

// The item types that fit one TW_UINT32: the integers, TW_BOOL and TW_FIX32.
constexpr bool IsScalarItemType(TW_UINT16 itemType) {
    return ItemSize(itemType) != 0 && ItemSize(itemType) <= sizeof(TW_UINT32);
}

// Where the item lists begin, and the bytes a list container of `count`
// items needs (64-bit, so that a source's count cannot wrap it).
constexpr std::size_t kEnumerationItemList = offsetof(TW_ENUMERATION, ItemList);
constexpr std::size_t kArrayItemList = offsetof(TW_ARRAY, ItemList);

constexpr std::uint64_t EnumerationBytes(TW_UINT16 itemType, std::uint64_t count) {
    return kEnumerationItemList + count * ItemSize(itemType);
}
constexpr std::uint64_t ArrayBytes(TW_UINT16 itemType, std::uint64_t count) {
    return kArrayItemList + count * ItemSize(itemType);
}

}  // namespace twain

#endif  // KORVANE_TWAIN_ITEMS_H
