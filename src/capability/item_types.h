// Facts about TWTY_ item types that the capability code shares internally.
#ifndef KORVANE_SRC_CAPABILITY_ITEM_TYPES_H
#define KORVANE_SRC_CAPABILITY_ITEM_TYPES_H

#include <cstddef>

#include "KorvaneTwain.h"
#include "twain_items.h"

namespace korvane {

// GetItemType's answer for an identifier the table does not list; also
// what a one-value container made for such an identifier holds.
constexpr TW_UINT16 kUnknownItemType = 0xFFFF;

using twain::ItemSize;

// The item types the TW_UINT32 accessors move: all the unsigned ones, BOOL
// included. The signed types are refused so that a negative value is never
// read as a large unsigned one.
inline bool IsUnsignedItemType(TW_UINT16 itemType) {
    return itemType == TWTY_UINT8 || itemType == TWTY_UINT16 || itemType == TWTY_UINT32 ||
           itemType == TWTY_BOOL;
}

}  // namespace korvane

#endif  // KORVANE_SRC_CAPABILITY_ITEM_TYPES_H
