// TWAIN capability containers in global memory. The source allocates the
// containers it answers with (GlobalAlloc) and the application frees them;
// it only reads the one-value containers an application sends.
//
// Items travel as TW_UINT32 holding the item's bits: the value zero-extended
// (or sign-extended, for signed types) for integers and TW_BOOL, Whole and
// Frac (fix32.h) for TW_FIX32.
#ifndef KORVANE_SOURCE_COMMON_CONTAINERS_H
#define KORVANE_SOURCE_COMMON_CONTAINERS_H

#include <cstddef>
#include <vector>

#include "KorvaneTwain.h"

namespace dskit {

// Each returns a new global memory handle, or null when none can be had.
TW_HANDLE NewOneValue(TW_UINT16 itemType, TW_UINT32 item);
TW_HANDLE NewEnumeration(TW_UINT16 itemType, const std::vector<TW_UINT32>& items,
                         TW_UINT32 currentIndex, TW_UINT32 defaultIndex);
TW_HANDLE NewRange(TW_UINT16 itemType, TW_UINT32 minValue, TW_UINT32 maxValue, TW_UINT32 stepSize,
                   TW_UINT32 defaultValue, TW_UINT32 currentValue);
TW_HANDLE NewArray(TW_UINT16 itemType, const std::vector<TW_UINT32>& items);

// Reads the TW_ONEVALUE an application sent. False when the handle is null,
// too small for the record or its item, cannot be locked, or holds an item
// type the source does not use.
bool ReadOneValue(TW_HANDLE container, TW_UINT16& itemType, TW_UINT32& item);

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_CONTAINERS_H
