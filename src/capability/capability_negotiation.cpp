// Capability negotiation with the open source: four requests that return a
// new object built from the source's answer, and MSG_SET, which lends the
// caller's container to the source for the length of the call.
//
// No request checks that a source is open: without one the Data Source
// Manager answers, and its code is what GetTWStatus reports.
#include <new>

#include "Korvane.h"

namespace {

// The source chooses the container kind; the request leaves it open.
TW_CAPABILITY RequestFor(TW_UINT16 capID) {
    TW_CAPABILITY request;
    request.Cap = capID;
    request.ConType = TWON_DONTCARE16;
    request.hContainer = nullptr;
    return request;
}

// The answer's container becomes no object's: nobody else holds the
// handle, so it is freed here rather than lost.
void DiscardContainer(TW_CAPABILITY& cap) {
    if (cap.hContainer != nullptr) {
        GlobalFree(cap.hContainer);
        cap.hContainer = nullptr;
    }
}

}  // namespace

CTW_Capability* CDSManager::GetCapability(TW_UINT16 capID) {
    TW_CAPABILITY request = RequestFor(capID);
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &request);
    return twStatus == TWRC_SUCCESS ? CreateCTWCap(request) : nullptr;
}

CTW_Capability* CDSManager::GetCurrentCapability(TW_UINT16 capID) {
    TW_CAPABILITY request = RequestFor(capID);
    twStatus =
        DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &request);
    return twStatus == TWRC_SUCCESS ? CreateCTWCap(request) : nullptr;
}

CTW_Capability* CDSManager::GetDefaultCapability(TW_UINT16 capID) {
    TW_CAPABILITY request = RequestFor(capID);
    twStatus =
        DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT, &request);
    return twStatus == TWRC_SUCCESS ? CreateCTWCap(request) : nullptr;
}

CTW_Capability* CDSManager::ResetCapability(TW_UINT16 capID) {
    TW_CAPABILITY request = RequestFor(capID);
    twStatus =
        DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &request);
    return twStatus == TWRC_SUCCESS ? CreateCTWCap(request) : nullptr;
}

BOOL CDSManager::SetCapability(CTW_Capability& cap) {
    // The record is a copy: whatever the source writes into it leaves the
    // object, and its container, with the caller.
    TW_CAPABILITY record = cap;
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &record);
    return twStatus == TWRC_SUCCESS ? TRUE : FALSE;
}

// "No memory" is a null result, never an exception. The one-value
// constructor cannot throw here: the kind was chosen by ConType.
CTW_Capability* CDSManager::CreateCTWCap(TW_CAPABILITY& cap) {
    CTW_Capability* object = nullptr;
    switch (cap.ConType) {
        case TWON_ARRAY:
            object = new (std::nothrow) CTW_Array_Capability(cap);
            break;
        case TWON_ENUMERATION:
            object = new (std::nothrow) CTW_Enum_Capability(cap);
            break;
        case TWON_ONEVALUE:
            object = new (std::nothrow) CTW_OneValue_Capability(cap);
            break;
        case TWON_RANGE:
            object = new (std::nothrow) CTW_Range_Capability(cap);
            break;
        default:
            DiscardContainer(cap);
            twStatus = TWCC_BADCAP;
            return nullptr;
    }
    if (object == nullptr) {
        DiscardContainer(cap);
        twStatus = TWCC_LOWMEMORY;
        return nullptr;
    }
    return object;
}
