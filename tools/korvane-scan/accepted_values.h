// What a source accepts for a setting: asked after it refused one, so the
// message can name it ("it accepts 50 to 1200 dpi"), and for --list-options.
#ifndef KORVANE_SCAN_ACCEPTED_VALUES_H
#define KORVANE_SCAN_ACCEPTED_VALUES_H

#include <string>

#include "scan_manager.h"
#include "source_offer.h"

namespace scan {

// The source's answer to MSG_GET for `cap`; kNone when it gives none.
Offer ReadOffer(ScanManager& twain, TW_UINT16 cap);

// The values the source offers for `cap` (MSG_GET), each in words by
// `word`: "50 to 1200 dpi", "bw, gray or color"; empty when the source does
// not say. Ask only after any condition code was read.
std::string AcceptedValues(ScanManager& twain, TW_UINT16 cap, std::string (*word)(double value),
                           const std::string& unit = "");

}  // namespace scan

#endif  // KORVANE_SCAN_ACCEPTED_VALUES_H
