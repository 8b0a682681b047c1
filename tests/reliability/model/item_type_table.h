// The item type of each capability the library knows, as the model expects
// GetItemType to report it.
#ifndef KORVANE_RELIABILITY_ITEM_TYPE_TABLE_H
#define KORVANE_RELIABILITY_ITEM_TYPE_TABLE_H

#include "KorvaneTwain.h"

namespace testhost {
namespace model {

// The TWTY_ code, or 0xFFFF for an identifier the table does not list.
TW_UINT16 ExpectedItemType(TW_UINT16 cap);

// The identifiers the table lists, for drawing capabilities.
constexpr unsigned kListedCapCount = 62;
TW_UINT16 ListedCap(unsigned index);

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_ITEM_TYPE_TABLE_H
