// What a source accepts for a setting, asked after it refused one, so the
// message can name it: "it accepts 50 to 1200 dpi".
#ifndef KORVANE_SCAN_ACCEPTED_VALUES_H
#define KORVANE_SCAN_ACCEPTED_VALUES_H

#include <string>

#include "scan_manager.h"

namespace scan {

// The values the source offers for `cap` (MSG_GET), each in words by
// `word`: "50 to 1200 dpi", "bw, gray or color"; empty when the source does
// not say. Ask only after any condition code was read.
std::string AcceptedValues(ScanManager& twain, TW_UINT16 cap, std::string (*word)(double value));

}  // namespace scan

#endif  // KORVANE_SCAN_ACCEPTED_VALUES_H
