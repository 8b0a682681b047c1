/*
 * Holds the table that pairs each negotiable capability's id with its name, and the lookup from a
 * name to its id. The lookup scans the same table, so a new row can be found by name at once.
 */
#include "supported_caps.h"

#include <cctype>

namespace vscan {

const CapabilityName kSupportedCaps[] = {
    {CAP_XFERCOUNT, "CAP_XFERCOUNT"},
    {CAP_SUPPORTEDCAPS, "CAP_SUPPORTEDCAPS"},
    {CAP_UICONTROLLABLE, "CAP_UICONTROLLABLE"},
    {CAP_DEVICEONLINE, "CAP_DEVICEONLINE"},
    {CAP_INDICATORS, "CAP_INDICATORS"},
    {CAP_FEEDERENABLED, "CAP_FEEDERENABLED"},
    {CAP_FEEDERLOADED, "CAP_FEEDERLOADED"},
    {CAP_PAPERDETECTABLE, "CAP_PAPERDETECTABLE"},
    {CAP_DUPLEX, "CAP_DUPLEX"},
    {CAP_DUPLEXENABLED, "CAP_DUPLEXENABLED"},
    {ICAP_XFERMECH, "ICAP_XFERMECH"},
    {ICAP_COMPRESSION, "ICAP_COMPRESSION"},
    {ICAP_PIXELTYPE, "ICAP_PIXELTYPE"},
    {ICAP_BITDEPTH, "ICAP_BITDEPTH"},
    {ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR"},
    {ICAP_UNITS, "ICAP_UNITS"},
    {ICAP_XRESOLUTION, "ICAP_XRESOLUTION"},
    {ICAP_YRESOLUTION, "ICAP_YRESOLUTION"},
    {ICAP_PHYSICALWIDTH, "ICAP_PHYSICALWIDTH"},
    {ICAP_PHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT"},
    {ICAP_BRIGHTNESS, "ICAP_BRIGHTNESS"},
    {ICAP_CONTRAST, "ICAP_CONTRAST"},
    {ICAP_GAMMA, "ICAP_GAMMA"},
    {ICAP_PLANARCHUNKY, "ICAP_PLANARCHUNKY"},
};

// Taken from the array itself, so the count follows when rows are added or removed.
const std::size_t kSupportedCapCount = sizeof(kSupportedCaps) / sizeof(kSupportedCaps[0]);

// `name` must not be null; `id` is left untouched when the result is false.
bool CapabilityByName(const char* name, TW_UINT16& id) {
    for (const CapabilityName& cap : kSupportedCaps) {
        const char* a = cap.name;
        const char* b = name;
        // The cast keeps toupper defined for characters above 127. A shorter `name` stops the loop
        // at its terminator, which differs from any remaining letter.
        while (*a != '\0' && std::toupper(static_cast<unsigned char>(*a)) ==
                                 std::toupper(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        // Both strings must end together, otherwise CAP_DUPLEX would match the start of
        // CAP_DUPLEXENABLED.
        if (*a == '\0' && *b == '\0') {
            id = cap.id;
            return true;
        }
    }
    return false;
}

}  // namespace vscan
