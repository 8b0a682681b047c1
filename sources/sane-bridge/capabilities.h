// Capability negotiation over a SANE device: each answer is built from the
// device's options as they stand (ranges become TW_RANGE, word lists
// TW_ENUMERATION), and MSG_SET writes the option at once, so the device's
// own rules (what a mode allows, how it rounds) decide.
#ifndef KORVANE_SANE_BRIDGE_CAPABILITIES_H
#define KORVANE_SANE_BRIDGE_CAPABILITIES_H

#include <vector>

#include "KorvaneTwain.h"
#include "device_settings.h"
#include "reply.h"

namespace sanebridge {

// The capabilities this device has, for CAP_SUPPORTEDCAPS.
std::vector<TW_UINT32> SupportedCaps(const DeviceSettings& settings);

dskit::Reply NegotiateCapability(DeviceSettings& settings, TW_UINT16 msg, TW_CAPABILITY& cap);

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_CAPABILITIES_H
