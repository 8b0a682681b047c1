// Deleting a capability object through the class it was made as.
#include "capability_release.h"

namespace korvane {

// Each delete below names the object's own class, which is exactly the
// case the compiler cannot tell from a deletion through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"

void DeleteCapability(CTW_Capability* cap) {
    if (cap == nullptr) {
        return;
    }
    switch (cap->GetType()) {
        case TWON_ARRAY:
            delete static_cast<CTW_Array_Capability*>(cap);
            return;
        case TWON_ENUMERATION:
            delete static_cast<CTW_Enum_Capability*>(cap);
            return;
        case TWON_RANGE:
            delete static_cast<CTW_Range_Capability*>(cap);
            return;
        case TWON_ONEVALUE:
        default:
            // CreateCTWCap makes no other kind.
            delete static_cast<CTW_OneValue_Capability*>(cap);
            return;
    }
}

#pragma GCC diagnostic pop

}  // namespace korvane
