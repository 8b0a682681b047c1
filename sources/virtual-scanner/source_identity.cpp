/*
 * Fills in the fixed identity the source reports: its version, protocol 1.6, the control and image
 * groups, and its names.
 */
#include "source_identity.h"

#include <cstring>

namespace vscan {
namespace {

// N is deduced from the field, so longer text is cut to N - 1 characters and the zeroed last byte
// always ends the string.
template <std::size_t N>
void CopyString(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

}  // namespace

void FillIdentity(TW_IDENTITY& identity) {
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = TWLG_USA;
    identity.Version.Country = TWCY_USA;
    CopyString(identity.Version.Info, "1.0 test chart source");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyString(identity.Manufacturer, "Korvane");
    CopyString(identity.ProductFamily, "Virtual Scanner");
    CopyString(identity.ProductName, kProductName);
}

}  // namespace vscan
