// A DAT_CAPABILITY record as a session holds it (the capability, the
// container's kind and bytes), read back to compare a host's request with
// the recorded one and to hand a recorded answer to the host.
#ifndef KORVANE_REPLAY_CAPABILITY_RECORD_H
#define KORVANE_REPLAY_CAPABILITY_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "session_call.h"

namespace replay {

struct CapabilityRecord {
    TW_UINT16 cap = 0;
    TW_UINT16 conType = 0;
    bool hasContainer = false;
    std::vector<std::uint8_t> container;
};

// False when the record is not a capability's.
bool ReadCapability(const session::RecordData& record, CapabilityRecord& out);
// The host's request as a session would hold it.
CapabilityRecord RequestOf(const TW_CAPABILITY& cap);

// The same container: kind, item type and items (a one-value's memory may
// be larger than its record, as global memory is rounded up).
bool SameValue(const CapabilityRecord& a, const CapabilityRecord& b);
// "100", "0.5", or the container's kind and size, for a report.
std::string ValueText(const CapabilityRecord& record);

// A new global memory copy of the recorded container; null when no memory
// can be had.
TW_HANDLE NewContainer(const CapabilityRecord& record);

}  // namespace replay

#endif  // KORVANE_REPLAY_CAPABILITY_RECORD_H
