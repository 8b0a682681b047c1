// Typed shortcuts for the common image settings: each reads or sets one
// capability of the open source as a TW_FIX32 or a TW_UINT16.
//
// Readers take the current value whatever container kind the source
// answers with (see current_value.h) and return a failure value in its
// place: -1.0 (Whole -1, Frac 0) or 0xFFFF. twStatus stays as the request
// left it, so a refused item type after a successful request reads 0.
// Setters send a one-value container; only TWRC_SUCCESS is TRUE.
#include "Korvane.h"
#include "capability_release.h"
#include "current_value.h"
#include "setting_requests.h"

namespace {

using korvane::SetOneValue;
using Request = CTW_Capability* (CDSManager::*)(TW_UINT16);

TW_FIX32 Fix32Failure() {
    TW_FIX32 failure;
    failure.Whole = -1;
    failure.Frac = 0;
    return failure;
}

TW_FIX32 ReadFix32(CDSManager& manager, Request request, TW_UINT16 capID) {
    TW_FIX32 value;
    const korvane::CapabilityAnswer answer((manager.*request)(capID));
    if (answer == nullptr || !korvane::ReadCurrentValue(*answer, value)) {
        return Fix32Failure();
    }
    return value;
}

}  // namespace

TW_FIX32 CDSManager::GetImageXRes() {
    return ReadFix32(*this, &CDSManager::GetCurrentCapability, ICAP_XRESOLUTION);
}

TW_FIX32 CDSManager::GetImageYRes() {
    return ReadFix32(*this, &CDSManager::GetCurrentCapability, ICAP_YRESOLUTION);
}

TW_FIX32 CDSManager::GetPhysicalWidth() {
    return ReadFix32(*this, &CDSManager::GetCurrentCapability, ICAP_PHYSICALWIDTH);
}

TW_FIX32 CDSManager::GetPhysicalHeight() {
    return ReadFix32(*this, &CDSManager::GetCurrentCapability, ICAP_PHYSICALHEIGHT);
}

TW_FIX32 CDSManager::GetDefaultImageBrightness() {
    return ReadFix32(*this, &CDSManager::GetDefaultCapability, ICAP_BRIGHTNESS);
}

TW_FIX32 CDSManager::GetDefaultImageContrast() {
    return ReadFix32(*this, &CDSManager::GetDefaultCapability, ICAP_CONTRAST);
}

TW_FIX32 CDSManager::GetDefaultImageGamma() {
    return ReadFix32(*this, &CDSManager::GetDefaultCapability, ICAP_GAMMA);
}

TW_FIX32 CDSManager::ResetImageBrightness() {
    return ReadFix32(*this, &CDSManager::ResetCapability, ICAP_BRIGHTNESS);
}

TW_FIX32 CDSManager::ResetImageContrast() {
    return ReadFix32(*this, &CDSManager::ResetCapability, ICAP_CONTRAST);
}

TW_FIX32 CDSManager::ResetImageGamma() {
    return ReadFix32(*this, &CDSManager::ResetCapability, ICAP_GAMMA);
}

TW_UINT16 CDSManager::GetImagePixelType() { return korvane::ReadCurrentUInt16(*this, ICAP_PIXELTYPE); }

TW_UINT16 CDSManager::GetImageUnit() { return korvane::ReadCurrentUInt16(*this, ICAP_UNITS); }

TW_UINT16 CDSManager::GetImagePixelFlavor() { return korvane::ReadCurrentUInt16(*this, ICAP_PIXELFLAVOR); }

BOOL CDSManager::SetImageXRes(TW_FIX32 value) {
    return SetOneValue(*this, ICAP_XRESOLUTION, value);
}

BOOL CDSManager::SetImageYRes(TW_FIX32 value) {
    return SetOneValue(*this, ICAP_YRESOLUTION, value);
}

BOOL CDSManager::SetImageBrightness(TW_FIX32 value) {
    return SetOneValue(*this, ICAP_BRIGHTNESS, value);
}

BOOL CDSManager::SetImageContrast(TW_FIX32 value) {
    return SetOneValue(*this, ICAP_CONTRAST, value);
}

BOOL CDSManager::SetImageGamma(TW_FIX32 value) { return SetOneValue(*this, ICAP_GAMMA, value); }

// The 16-bit settings travel zero-extended in the 32-bit item: 0xFFFF is
// sent as 0x0000FFFF.
BOOL CDSManager::SetImagePixelType(TW_UINT16 value) {
    return SetOneValue(*this, ICAP_PIXELTYPE, static_cast<TW_UINT32>(value));
}

BOOL CDSManager::SetImageUnit(TW_UINT16 value) {
    return SetOneValue(*this, ICAP_UNITS, static_cast<TW_UINT32>(value));
}

BOOL CDSManager::SetImagePixelFlavor(TW_UINT16 value) {
    return SetOneValue(*this, ICAP_PIXELFLAVOR, static_cast<TW_UINT32>(value));
}

BOOL CDSManager::SetImageBitDepth(TW_UINT16 value) {
    return SetOneValue(*this, ICAP_BITDEPTH, static_cast<TW_UINT32>(value));
}
