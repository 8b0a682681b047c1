// What a source answered to MSG_GET for one capability, read out of its
// container with every length checked: the values it offers, its current
// and default value. A hostile answer (a range with step 0 or its ends
// reversed, an enumeration of a million items, an index past the end)
// gives what it said, never more than a bounded number of values.
#ifndef KORVANE_SCAN_SOURCE_OFFER_H
#define KORVANE_SCAN_SOURCE_OFFER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace scan {

// An enumeration or array keeps at most this many of its values (the last
// one is kept too); `count` says how many the source listed.
constexpr std::size_t kKeptOfferValues = 64;

struct Offer {
    enum class Kind { kNone, kOneValue, kEnumeration, kRange, kArray };
    Kind kind = Kind::kNone;
    TW_UINT16 itemType = 0;
    // One value; an enumeration's or array's values (the first
    // kKeptOfferValues, then the last); empty for a range.
    std::vector<double> values;
    std::uint32_t count = 0;
    // A range, as the source gave it.
    double min = 0;
    double max = 0;
    double step = 0;
    bool hasCurrent = false;
    double current = 0;
    bool hasDefault = false;
    double defaultValue = 0;

    bool known() const { return kind != Kind::kNone; }
    // True when `values` holds fewer than `count` values.
    bool shortened() const { return values.size() < count; }
    // Every value multiplied by `factor` (inches to millimetres).
    Offer Scaled(double factor) const;
};

// The container `data` of `size` bytes of this ConType; kNone when it is
// malformed or of an item type that is no number.
Offer DecodeOffer(TW_UINT16 conType, const std::uint8_t* data, std::size_t size);

// The values in words, as a refusal names them: "50 to 1200 dpi", "bw, gray
// or color", "only 300 dpi"; `unit` (" dpi") follows the last value, before
// a count of values. Empty for kNone.
std::string DescribeOffer(const Offer& offer, std::string (*word)(double value), const std::string& unit = "");

}  // namespace scan

#endif  // KORVANE_SCAN_SOURCE_OFFER_H
