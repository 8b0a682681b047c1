// Capability negotiation (DG_CONTROL / DAT_CAPABILITY) over a session's scan
// settings. MSG_GET answers the capability's enumeration, range, array or
// one-value; MSG_GETCURRENT, MSG_GETDEFAULT and MSG_RESET a one-value (an
// array for CAP_SUPPORTEDCAPS); MSG_SET takes a one-value, validates it and
// answers TWRC_CHECKSTATUS when it had to round. Every container answered
// is new global memory for the application to free. `feederLoaded` is what
// CAP_FEEDERLOADED reports: the device's state, not a setting.
#ifndef KORVANE_VIRTUAL_SCANNER_CAPABILITIES_H
#define KORVANE_VIRTUAL_SCANNER_CAPABILITIES_H

#include "KorvaneTwain.h"
#include "dskit_names.h"
#include "scan_settings.h"
#include "behaviour_settings.h"

namespace vscan {

Reply NegotiateCapability(ScanSettings& scan, const Behaviour& behaviour, bool feederLoaded, TW_UINT16 msg,
                          TW_CAPABILITY& cap);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_CAPABILITIES_H
