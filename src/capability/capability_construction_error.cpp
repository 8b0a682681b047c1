// The exception a capability object's constructor throws. It carries no
// data: the only causes are no memory for the container and a record of
// another container kind, and the caller holds the record to tell them apart.
#include "Korvane.h"

const char* CTW_CapabilityConstructionError::what() const noexcept {
    return "the capability object could not be constructed";
}
