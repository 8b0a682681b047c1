// The item type of every capability the library knows, and the bytes an
// item of each type occupies in a container.
//
// Two entries differ on purpose from the item types of the TWAIN header:
// CAP_XFERCOUNT is TWTY_UINT16 (not TWTY_INT16), so a one-value object made
// for it goes through the unsigned accessors; CAP_SUPPORTEDCAPSEXT and
// CAP_PAPERDETECTABLE are not listed (not TWTY_BOOL). CAP_DUPLEX and
// CAP_DUPLEXENABLED, later than TWAIN 1.6, are listed for the feeder
// shortcuts and for generic objects alike.
#include "Korvane.h"
#include "item_types.h"

TW_UINT16 CTW_Capability::GetItemType() const {
    switch (capID) {
        case ICAP_CUSTHALFTONE:
            return TWTY_UINT8;

        case CAP_XFERCOUNT:
        case ICAP_COMPRESSION:
        case ICAP_PIXELTYPE:
        case ICAP_UNITS:
        case ICAP_XFERMECH:
        case CAP_SUPPORTEDCAPS:
        case CAP_EXTENDEDCAPS:
        case ICAP_FILTER:
        case ICAP_IMAGEFILEFORMAT:
        case ICAP_LIGHTSOURCE:
        case ICAP_ORIENTATION:
        case ICAP_MAXFRAMES:
        case ICAP_BITORDER:
        case ICAP_CCITTKFACTOR:
        case ICAP_LIGHTPATH:
        case ICAP_PIXELFLAVOR:
        case ICAP_PLANARCHUNKY:
        case ICAP_SUPPORTEDSIZES:
        case ICAP_BITORDERCODES:
        case ICAP_PIXELFLAVORCODES:
        case ICAP_JPEGPIXELTYPE:
        case ICAP_TIMEFILL:
        case ICAP_BITDEPTH:
        case ICAP_BITDEPTHREDUCTION:
        case CAP_DUPLEX:
            return TWTY_UINT16;

        case CAP_FEEDERENABLED:
        case CAP_FEEDERLOADED:
        case CAP_AUTOFEED:
        case CAP_CLEARPAGE:
        case CAP_FEEDPAGE:
        case CAP_REWINDPAGE:
        case CAP_INDICATORS:
        case CAP_UICONTROLLABLE:
        case CAP_DEVICEONLINE:
        case ICAP_AUTOBRIGHT:
        case ICAP_FLASHUSED:
        case ICAP_LAMPSTATE:
        case ICAP_TILES:
        case ICAP_UNDEFINEDIMAGESIZE:
        case CAP_DUPLEXENABLED:
            return TWTY_BOOL;

        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST:
        case ICAP_EXPOSURETIME:
        case ICAP_GAMMA:
        case ICAP_HIGHLIGHT:
        case ICAP_PHYSICALWIDTH:
        case ICAP_PHYSICALHEIGHT:
        case ICAP_SHADOW:
        case ICAP_XNATIVERESOLUTION:
        case ICAP_YNATIVERESOLUTION:
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
        case ICAP_ROTATION:
        case ICAP_THRESHOLD:
        case ICAP_XSCALING:
        case ICAP_YSCALING:
            return TWTY_FIX32;

        case ICAP_FRAMES:
            return TWTY_FRAME;

        case CAP_TIMEDATE:
        case ICAP_HALFTONES:
            return TWTY_STR32;

        case CAP_AUTHOR:
            return TWTY_STR128;

        case CAP_CAPTION:
            return TWTY_STR255;

        default:
            return korvane::kUnknownItemType;
    }
}
