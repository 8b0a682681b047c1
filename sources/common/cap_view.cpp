/*
 * Builds capability views and turns them into TWAIN containers. The builders fill a CapView whose
 * values are already container item bits. AnswerWith hands it to ContainerFor, which picks the
 * container by shape and has it allocated in global memory. No state is kept between calls.
 */
#include "cap_view.h"

#include <algorithm>

#include "containers.h"
#include "fix32.h"

namespace dskit {

CapView Enumerated(std::vector<TW_UINT32> items, TW_UINT32 current, TW_UINT32 defaultValue) {
    CapView v;
    v.shape = Shape::Enumeration;
    v.settable = true;
    v.items = std::move(items);
    v.current = current;
    v.defaultValue = defaultValue;
    return v;
}

CapView FixRange(std::int64_t minValue, std::int64_t maxValue, std::int64_t step, std::int64_t current,
                 std::int64_t defaultValue) {
    CapView v;
    v.itemType = TWTY_FIX32;
    v.shape = Shape::Range;
    v.settable = true;
    // A count of 98304, which is 1.5, becomes Whole 1 and Frac 32768, packed as 0x80000001.
    v.minValue = RawToItem(minValue);
    v.maxValue = RawToItem(maxValue);
    v.stepSize = RawToItem(step);
    v.current = RawToItem(current);
    v.defaultValue = RawToItem(defaultValue);
    return v;
}

CapView ReadOnly(TW_UINT16 itemType, TW_UINT32 value) {
    CapView v;
    v.itemType = itemType;
    v.current = value;
    v.defaultValue = value;
    return v;
}

TW_UINT32 IndexOf(const std::vector<TW_UINT32>& items, TW_UINT32 value) {
    const auto it = std::find(items.begin(), items.end(), value);
    return static_cast<TW_UINT32>(it == items.end() ? 0 : it - items.begin());
}

namespace {

// The container for MSG_GET (`all`) or for one value.
TW_HANDLE ContainerFor(const CapView& view, bool all, TW_UINT32 value, TW_UINT16& conType) {
    // Tested before `all`, so an array goes out whole even when one value is asked for, and
    // `value` is ignored.
    if (view.shape == Shape::Array) {
        conType = TWON_ARRAY;
        return NewArray(view.itemType, view.items);
    }
    // A OneValue view packs `value` for MSG_GET too, so the caller must pass the value to show.
    if (!all || view.shape == Shape::OneValue) {
        conType = TWON_ONEVALUE;
        return NewOneValue(view.itemType, value);
    }
    if (view.shape == Shape::Range) {
        conType = TWON_RANGE;
        return NewRange(view.itemType, view.minValue, view.maxValue, view.stepSize, view.defaultValue,
                        view.current);
    }
    // Current and default travel as positions: with items {1, 2, 4} and current 4, the index is 2.
    conType = TWON_ENUMERATION;
    return NewEnumeration(view.itemType, view.items, IndexOf(view.items, view.current),
                          IndexOf(view.items, view.defaultValue));
}

}  // namespace

Reply AnswerWith(TW_CAPABILITY& cap, const CapView& view, bool all, TW_UINT32 value) {
    TW_UINT16 conType = TWON_ONEVALUE;
    TW_HANDLE container = ContainerFor(view, all, value, conType);
    if (container == nullptr) {
        return Failure(TWCC_LOWMEMORY);
    }
    // Written only once the allocation has succeeded, so a failure leaves `cap` as it came.
    cap.ConType = conType;
    cap.hContainer = container;
    return Success();
}

}  // namespace dskit
