// One capability as a source's settings stand: the shape MSG_GET shows, the
// current and default values as container items, and whether MSG_SET may
// change it; and the containers that answer MSG_GET, MSG_GETCURRENT and
// MSG_GETDEFAULT from it.
#ifndef KORVANE_SOURCE_COMMON_CAP_VIEW_H
#define KORVANE_SOURCE_COMMON_CAP_VIEW_H

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"
#include "reply.h"

namespace dskit {

enum class Shape { OneValue, Enumeration, Range, Array };

struct CapView {
    TW_UINT16 itemType = TWTY_UINT16;
    Shape shape = Shape::OneValue;
    bool settable = false;
    std::vector<TW_UINT32> items;  // enumeration or array
    TW_UINT32 minValue = 0;        // range
    TW_UINT32 maxValue = 0;
    TW_UINT32 stepSize = 0;
    TW_UINT32 current = 0;
    TW_UINT32 defaultValue = 0;
};

// A settable enumeration of TW_UINT16 items.
CapView Enumerated(std::vector<TW_UINT32> items, TW_UINT32 current, TW_UINT32 defaultValue);
// A settable TW_FIX32 range; the values are fixed point counts (fix32.h).
CapView FixRange(std::int64_t minValue, std::int64_t maxValue, std::int64_t step, std::int64_t current,
                 std::int64_t defaultValue);
// One value that MSG_SET does not change.
CapView ReadOnly(TW_UINT16 itemType, TW_UINT32 value);

// Integer and TW_BOOL item types, as opposed to TW_FIX32 and strings.
inline bool IsIntegral(TW_UINT16 itemType) { return itemType <= TWTY_BOOL; }

// The index of `value` among `items`, 0 when it is not there.
TW_UINT32 IndexOf(const std::vector<TW_UINT32>& items, TW_UINT32 value);

// Puts a new container in `cap`: the whole view for MSG_GET (`all`), else
// `value` alone. TWCC_LOWMEMORY when no memory can be had.
Reply AnswerWith(TW_CAPABILITY& cap, const CapView& view, bool all, TW_UINT32 value);

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_CAP_VIEW_H
