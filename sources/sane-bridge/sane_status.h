// What a SANE status becomes in TWAIN 1.6, whose condition codes know no
// paper jam or open cover: the return code and the condition code that
// DAT_STATUS reports afterwards. The table is in sane_status.cpp and in the
// README.
#ifndef KORVANE_SANE_BRIDGE_SANE_STATUS_H
#define KORVANE_SANE_BRIDGE_SANE_STATUS_H

#include <sane/sane.h>

#include "reply.h"

namespace sanebridge {

// SANE_STATUS_GOOD is TWRC_SUCCESS, SANE_STATUS_EOF is TWRC_XFERDONE (the
// image is complete), SANE_STATUS_CANCELLED is TWRC_CANCEL; every other
// status, and any a backend invents, is a TWRC_FAILURE with a condition.
dskit::Reply ReplyFor(SANE_Status status);

// The status's name, "SANE_STATUS_JAMMED", or "unknown SANE status".
const char* StatusName(SANE_Status status);

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_SANE_STATUS_H
