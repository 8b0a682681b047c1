// Releasing a capability object that the library holds for the length of
// one call. The destructor of CTW_Capability is not virtual (GetType is the
// only virtual member, and hosts rely on that layout), so the library never
// deletes through the base pointer: it deletes through the concrete class
// that GetType names.
#ifndef KORVANE_SRC_CAPABILITY_CAPABILITY_RELEASE_H
#define KORVANE_SRC_CAPABILITY_CAPABILITY_RELEASE_H

#include <memory>

#include "Korvane.h"

namespace korvane {

// For objects that CreateCTWCap made: those are of the four library classes.
void DeleteCapability(CTW_Capability* cap);

struct CapabilityDeleter {
    void operator()(CTW_Capability* cap) const { DeleteCapability(cap); }
};

// Owns a capability answer and releases it on every path.
using CapabilityAnswer = std::unique_ptr<CTW_Capability, CapabilityDeleter>;

}  // namespace korvane

#endif  // KORVANE_SRC_CAPABILITY_CAPABILITY_RELEASE_H
