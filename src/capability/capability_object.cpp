// The part every capability object shares: the identifier and the one
// owned container handle; and the exception the constructors throw.
#include "Korvane.h"
#include "item_types.h"

CTW_Capability::CTW_Capability(TW_UINT16 id) : capID(id), hContainer(nullptr) {}

// The record's ConType is deliberately not looked at here: the subclass
// decides whether it accepts the kind.
CTW_Capability::CTW_Capability(TW_CAPABILITY& cap) : capID(cap.Cap), hContainer(cap.hContainer) {}

CTW_Capability::~CTW_Capability() {
    if (hContainer != nullptr) {
        GlobalFree(hContainer);
    }
}

CTW_Capability::operator TW_CAPABILITY() {
    TW_CAPABILITY record;
    record.Cap = capID;
    record.ConType = GetType();
    record.hContainer = hContainer;
    return record;
}

TW_UINT16 CTW_Capability::GetCapID() const { return capID; }

TW_UINT16 CTW_Capability::SetCapID(TW_INT16 id) {
    // Stored even when unlisted: a source's custom identifiers are legal.
    capID = static_cast<TW_UINT16>(id);
    return GetItemType() != korvane::kUnknownItemType ? 1 : 0;
}

// It carries no data: the only causes are no memory for the container and a
// record of another container kind, and the caller holds the record to tell
// them apart.
const char* CTW_CapabilityConstructionError::what() const noexcept {
    return "the capability object could not be constructed";
}
