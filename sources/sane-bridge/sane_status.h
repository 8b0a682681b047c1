// What a SANE status becomes in TWAIN: the return code and the condition
// code that DAT_STATUS reports afterwards. The table is in sane_status.cpp
// and in the README.
#ifndef KORVANE_SANE_BRIDGE_SANE_STATUS_H
#define KORVANE_SANE_BRIDGE_SANE_STATUS_H

#include <sane/sane.h>

#include "reply.h"

namespace sanebridge {

// What a document scanner reports, in the condition codes TWAIN gained
// after 1.6 for it (hosts that know them explain them; to any other host
// they are still a TWRC_FAILURE with a condition it does not know).
constexpr TW_UINT16 kConditionPaperJam = 20;   // TWCC_PAPERJAM
constexpr TW_UINT16 kConditionInterlock = 24;  // TWCC_INTERLOCK: a cover or door is open
constexpr TW_UINT16 kConditionNoMedia = 29;    // TWCC_NOMEDIA: the feeder holds no sheet

// SANE_STATUS_GOOD is TWRC_SUCCESS, SANE_STATUS_EOF is TWRC_XFERDONE (the
// image is complete), SANE_STATUS_CANCELLED is TWRC_CANCEL; every other
// status, and any a backend invents, is a TWRC_FAILURE with a condition.
dskit::Reply ReplyFor(SANE_Status status);

// The status's name, "SANE_STATUS_JAMMED", or "unknown SANE status".
const char* StatusName(SANE_Status status);

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_SANE_STATUS_H
