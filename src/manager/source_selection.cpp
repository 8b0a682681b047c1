// Choosing, opening and closing the one source of a manager.
#include "Korvane.h"

#include <cstring>

namespace {

// The identity comes from the Data Source Manager: compare within the field,
// so a name without its terminating zero cannot take us past the record.
bool ProductNameEquals(const TW_IDENTITY& identity, const char* name) {
    char product[sizeof(identity.ProductName) + 1];
    std::memcpy(product, identity.ProductName, sizeof(identity.ProductName));
    product[sizeof(identity.ProductName)] = '\0';
    return lstrcmpA(product, name) == 0;
}

void ClearSourceIdentity(TW_IDENTITY& identity) {
    identity.Id = 0;
    identity.ProductName[0] = '\0';
}

}  // namespace

BOOL CDSManager::OpenDS(const char* productName) {
    if (dsIdentity.Id != 0) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }

    if (productName == nullptr) {
        twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT,
                             &dsIdentity);
    } else {
        twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST,
                             &dsIdentity);
        while (twStatus == TWRC_SUCCESS && !ProductNameEquals(dsIdentity, productName)) {
            twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT,
                                 &dsIdentity);
        }
    }

    if (twStatus == TWRC_SUCCESS) {
        twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS,
                             &dsIdentity);
        if (twStatus == TWRC_SUCCESS) {
            return TRUE;
        }
    }
    ClearSourceIdentity(dsIdentity);
    return FALSE;
}

BOOL CDSManager::CloseDS() {
    if (dsIdentity.Id == 0) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    if (dsEnabled && !EndTransfer()) {
        return FALSE;
    }
    twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &dsIdentity);
    if (twStatus != TWRC_SUCCESS) {
        // Still open as far as the source is concerned: keep the identity
        // so the close can be tried again.
        return FALSE;
    }
    ClearSourceIdentity(dsIdentity);
    return TRUE;
}

BOOL CDSManager::DSIsOpen() const { return dsIdentity.Id != 0 ? TRUE : FALSE; }
