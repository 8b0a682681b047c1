/*
 * Puts a source's answer about a capability into a short phrase for a message. AcceptedValues owns
 * the capability object and keeps its container locked while Describe copies the fields out and
 * chooses the wording by container type. Items of different widths all become a double, which the
 * caller's word function turns into text. An answer that is absent, malformed or of a type with no
 * number to show gives an empty string, so callers must be ready to leave the phrase out.
 */
#include "accepted_values.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace scan {

namespace {

// An enumeration longer than this is summed up by its ends.
constexpr std::size_t kListedValues = 8;

// Zero marks a type that has no single number to show, such as a string or a frame. Callers must
// test for it before they divide by the width or call ItemValue.
std::size_t ItemBytes(TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        default: return 0;
    }
}

// Items are copied with memcpy because they may lie at any address inside the container, where a
// direct read could be misaligned.
double ItemValue(TW_UINT16 type, const TW_UINT8* item) {
    switch (type) {
        case TWTY_INT8: return static_cast<TW_INT8>(*item);
        case TWTY_UINT8: return *item;
        case TWTY_INT16: {
            TW_INT16 v;
            std::memcpy(&v, item, sizeof(v));
            return v;
        }
        case TWTY_UINT16:
        case TWTY_BOOL: {
            TW_UINT16 v;
            std::memcpy(&v, item, sizeof(v));
            return v;
        }
        case TWTY_INT32: {
            TW_INT32 v;
            std::memcpy(&v, item, sizeof(v));
            return v;
        }
        case TWTY_FIX32: {
            TW_FIX32 v;
            std::memcpy(&v, item, sizeof(v));
            return FIX32ToFloat(v);
        }
        // Only TWTY_UINT32 arrives here, since ItemBytes has already turned away the types not
        // listed above.
        default: {
            TW_UINT32 v;
            std::memcpy(&v, item, sizeof(v));
            return v;
        }
    }
}

// The values keep the source's order, so the ends shown for a long list are its first and last
// entries, not necessarily its smallest and largest. Nine values give "first, ... or last (9
// values)".
std::string Listed(const std::vector<double>& values, std::string (*word)(double)) {
    if (values.size() > kListedValues) {
        return word(values.front()) + ", ... or " + word(values.back()) + " (" + std::to_string(values.size()) +
               " values)";
    }
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // With three values the separators are nothing, ", " and " or ", giving "a, b or c"; a
        // single value stands alone because i == 0 is tested first.
        text += (i == 0 ? "" : (i + 1 == values.size() ? " or " : ", ")) + word(values[i]);
    }
    return text;
}

// Deleted as the class the manager made it, which GetType tells: the case
// the compiler cannot see, as the library documents.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
struct Deleter {
    void operator()(CTW_Capability* cap) const {
        switch (cap->GetType()) {
            case TWON_ENUMERATION: delete static_cast<CTW_Enum_Capability*>(cap); return;
            case TWON_RANGE: delete static_cast<CTW_Range_Capability*>(cap); return;
            case TWON_ARRAY: delete static_cast<CTW_Array_Capability*>(cap); return;
            default: delete static_cast<CTW_OneValue_Capability*>(cap); return;
        }
    }
};
#pragma GCC diagnostic pop

// Reads the locked container; every length is checked against its size.
std::string Describe(TW_UINT16 kind, const TW_UINT8* data, std::size_t size, std::string (*word)(double)) {
    if (kind == TWON_RANGE && size >= sizeof(TW_RANGE)) {
        TW_RANGE range;
        std::memcpy(&range, data, sizeof(range));
        if (ItemBytes(range.ItemType) == 0) {
            return std::string();
        }
        // The range fields are four bytes wide whatever the item type; ItemValue reads as many of
        // the leading bytes as the type needs.
        TW_UINT8 low[4];
        TW_UINT8 high[4];
        std::memcpy(low, &range.MinValue, 4);
        std::memcpy(high, &range.MaxValue, 4);
        return word(ItemValue(range.ItemType, low)) + " to " + word(ItemValue(range.ItemType, high));
    }
    // The header is measured up to ItemList, because sizeof would also count the placeholder first
    // item and any padding after it.
    if (kind == TWON_ENUMERATION && size >= offsetof(TW_ENUMERATION, ItemList)) {
        TW_ENUMERATION header;
        std::memcpy(&header, data, offsetof(TW_ENUMERATION, ItemList));
        const std::size_t bytes = ItemBytes(header.ItemType);
        const std::size_t room = size - offsetof(TW_ENUMERATION, ItemList);
        // Dividing the room avoids the overflow that NumItems * bytes could bring: 6 bytes of room
        // and 2-byte items allow at most 3. The zero width is tested first, so the division is
        // always defined.
        if (bytes == 0 || header.NumItems == 0 || header.NumItems > room / bytes) {
            return std::string();
        }
        std::vector<double> values;
        for (TW_UINT32 i = 0; i < header.NumItems; ++i) {
            values.push_back(ItemValue(header.ItemType, data + offsetof(TW_ENUMERATION, ItemList) + i * bytes));
        }
        return Listed(values, word);
    }
    if (kind == TWON_ONEVALUE && size >= sizeof(TW_ONEVALUE)) {
        TW_ONEVALUE one;
        std::memcpy(&one, data, sizeof(one));
        if (ItemBytes(one.ItemType) == 0) {
            return std::string();
        }
        TW_UINT8 item[4];
        std::memcpy(item, &one.Item, 4);
        return "only " + word(ItemValue(one.ItemType, item));
    }
    return std::string();
}

}  // namespace

std::string AcceptedValues(ScanManager& twain, TW_UINT16 cap, std::string (*word)(double value)) {
    const std::unique_ptr<CTW_Capability, Deleter> answer(twain.GetCapability(cap));
    if (answer == nullptr || answer->hContainer == nullptr) {
        return std::string();
    }
    const auto* data = static_cast<const TW_UINT8*>(GlobalLock(answer->hContainer));
    if (data == nullptr) {
        return std::string();
    }
    const std::string text =
        Describe(answer->GetType(), data, static_cast<std::size_t>(GlobalSize(answer->hContainer)), word);
    // The text is a copy, so nothing points into the container once it is unlocked.
    GlobalUnlock(answer->hContainer);
    return text;
}

}  // namespace scan
