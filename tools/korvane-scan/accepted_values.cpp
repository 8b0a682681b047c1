/*
 * Asks the source for one capability and turns its answer into an Offer, or into words for a
 * message. The answer object is owned for the length of ReadOffer, and its container is decoded
 * while it is locked.
 */
#include "accepted_values.h"

#include <cstddef>
#include <memory>

namespace scan {

namespace {

// Deleted as the class the manager made it, which GetType tells: the case
// the compiler cannot see, as the library documents.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
struct Deleter {
    void operator()(CTW_Capability* cap) const {
        // unique_ptr skips its deleter for a null pointer, so GetType has an object to ask. The
        // default case takes one-value answers and any type not named above.
        switch (cap->GetType()) {
            case TWON_ENUMERATION: delete static_cast<CTW_Enum_Capability*>(cap); return;
            case TWON_RANGE: delete static_cast<CTW_Range_Capability*>(cap); return;
            case TWON_ARRAY: delete static_cast<CTW_Array_Capability*>(cap); return;
            default: delete static_cast<CTW_OneValue_Capability*>(cap); return;
        }
    }
};
#pragma GCC diagnostic pop

}  // namespace

Offer ReadOffer(ScanManager& twain, TW_UINT16 cap) {
    const std::unique_ptr<CTW_Capability, Deleter> answer(twain.GetCapability(cap));
    if (answer == nullptr || answer->hContainer == nullptr) {
        return Offer{};
    }
    const auto* data = static_cast<const TW_UINT8*>(GlobalLock(answer->hContainer));
    if (data == nullptr) {
        return Offer{};
    }
    // Decoded before the unlock, because the pointer holds only while the container is locked.
    // GlobalSize gives the allocated size, which can exceed the size asked for: it is a limit for
    // reading, not an item count.
    const Offer offer =
        DecodeOffer(answer->GetType(), data, static_cast<std::size_t>(GlobalSize(answer->hContainer)));
    GlobalUnlock(answer->hContainer);
    return offer;
}

std::string AcceptedValues(ScanManager& twain, TW_UINT16 cap, std::string (*word)(double value),
                           const std::string& unit) {
    return DescribeOffer(ReadOffer(twain, cap), word, unit);
}

}  // namespace scan
