// The DG_IMAGE records exchanged with the source as the host passes them,
// and whether the source can be enabled with its user interface hidden.
//
// None of them checks that a source is open: without one the request still
// goes to the Data Source Manager, and its answer is what is reported.
#include <cstddef>

#include "Korvane.h"
#include "capability_release.h"
#include "current_value.h"

namespace {

// The one product whose answer to CAP_UICONTROLLABLE is not taken: it is
// always treated as needing its own user interface.
constexpr char kUIRequiredProduct[] = "HP OfficeJet R PrecisionScan";

char FoldAsciiCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores the case of A to Z only; every other byte, and the length, must
// match. The field need not be terminated: nothing past its end is read.
bool FieldEqualsIgnoringAsciiCase(const char* field, std::size_t fieldSize, const char* name) {
    std::size_t i = 0;
    for (; i < fieldSize && name[i] != '\0'; ++i) {
        if (FoldAsciiCase(field[i]) != FoldAsciiCase(name[i])) {
            return false;
        }
    }
    return name[i] == '\0' && i < fieldSize && field[i] == '\0';
}

}  // namespace

BOOL CDSManager::GetImageInfo(TW_IMAGEINFO& info) {
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    return twStatus == TWRC_SUCCESS ? TRUE : FALSE;
}

BOOL CDSManager::GetImageLayout(TW_IMAGELAYOUT& layout) {
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
    return twStatus == TWRC_SUCCESS ? TRUE : FALSE;
}

BOOL CDSManager::SetImageLayout(TW_IMAGELAYOUT& layout) {
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
    return twStatus == TWRC_SUCCESS ? TRUE : FALSE;
}

BOOL CDSManager::GetColorPalette(TW_PALETTE8* palette) {
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_IMAGE, DAT_PALETTE8, MSG_GET, palette);
    return twStatus == TWRC_SUCCESS ? TRUE : FALSE;
}

// The request is made for every source, that product included, so twStatus
// always holds its result; the name comparison does not touch twStatus.
BOOL CDSManager::IsDSUIControllable() {
    TW_UINT32 answer = 0;
    {
        const korvane::CapabilityAnswer reply(GetCurrentCapability(CAP_UICONTROLLABLE));
        if (reply == nullptr || !korvane::ReadCurrentValue(*reply, answer)) {
            answer = 0;
        } else if (korvane::IsOneValueOf(*reply, TWTY_BOOL)) {
            // A TW_BOOL is 16 bits: a source need not clear the rest of Item,
            // and a FALSE with stale upper bytes is still FALSE.
            answer &= 0xFFFF;
        }
    }
    if (FieldEqualsIgnoringAsciiCase(dsIdentity.ProductName, sizeof(dsIdentity.ProductName),
                                     kUIRequiredProduct)) {
        return FALSE;
    }
    // Any nonzero value means yes; a TWTY_UINT32 item counts whole.
    return static_cast<BOOL>(answer);
}
