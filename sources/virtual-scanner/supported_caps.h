// The capabilities the virtual scanner negotiates, with their TWAIN names
// (CAP_SUPPORTEDCAPS lists them; settings may name them).
#ifndef KORVANE_VIRTUAL_SCANNER_SUPPORTED_CAPS_H
#define KORVANE_VIRTUAL_SCANNER_SUPPORTED_CAPS_H

#include <cstddef>

#include "KorvaneTwain.h"

namespace vscan {

struct CapabilityName {
    TW_UINT16 id;
    const char* name;
};

extern const CapabilityName kSupportedCaps[];
extern const std::size_t kSupportedCapCount;

// Case-insensitive; false for a name not in the list.
bool CapabilityByName(const char* name, TW_UINT16& id);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SUPPORTED_CAPS_H
