// The item type by capability identifier, and SetCapID's report of it.
#include <gtest/gtest.h>

#include <vector>

#include "Korvane.h"

namespace {

// Pairs an identifier with the value GetItemType must return for it. Each row is tried by two
// routes: an object constructed with the identifier, and an object made for another identifier and
// then renamed through SetCapID.
struct Entry {
    TW_UINT16 cap;
    TW_UINT16 itemType;
};

// Stands for "no item type". GetItemType itself returns this value for an identifier it does not
// list, so such rows compare directly, and the test derives the expected SetCapID report from it:
// 0 for these rows, 1 for the rest.
constexpr TW_UINT16 kUnlisted = 0xFFFF;

// Every listed identifier, then the unlisted ones around and between them.
const std::vector<Entry> kTable = {
    {ICAP_CUSTHALFTONE, TWTY_UINT8},

    {CAP_XFERCOUNT, TWTY_UINT16},  // TWTY_INT16 in the TWAIN header: deliberate
    {ICAP_COMPRESSION, TWTY_UINT16},
    {ICAP_PIXELTYPE, TWTY_UINT16},
    {ICAP_UNITS, TWTY_UINT16},
    {ICAP_XFERMECH, TWTY_UINT16},
    {CAP_SUPPORTEDCAPS, TWTY_UINT16},
    {CAP_EXTENDEDCAPS, TWTY_UINT16},
    {ICAP_FILTER, TWTY_UINT16},
    {ICAP_IMAGEFILEFORMAT, TWTY_UINT16},
    {ICAP_LIGHTSOURCE, TWTY_UINT16},
    {ICAP_ORIENTATION, TWTY_UINT16},
    {ICAP_MAXFRAMES, TWTY_UINT16},
    {ICAP_BITORDER, TWTY_UINT16},
    {ICAP_CCITTKFACTOR, TWTY_UINT16},
    {ICAP_LIGHTPATH, TWTY_UINT16},
    {ICAP_PIXELFLAVOR, TWTY_UINT16},
    {ICAP_PLANARCHUNKY, TWTY_UINT16},
    {ICAP_SUPPORTEDSIZES, TWTY_UINT16},
    {ICAP_BITORDERCODES, TWTY_UINT16},
    {ICAP_PIXELFLAVORCODES, TWTY_UINT16},
    {ICAP_JPEGPIXELTYPE, TWTY_UINT16},
    {ICAP_TIMEFILL, TWTY_UINT16},
    {ICAP_BITDEPTH, TWTY_UINT16},
    {ICAP_BITDEPTHREDUCTION, TWTY_UINT16},
    {CAP_DUPLEX, TWTY_UINT16},  // later than TWAIN 1.6, listed for feeders

    {CAP_FEEDERENABLED, TWTY_BOOL},
    {CAP_FEEDERLOADED, TWTY_BOOL},
    {CAP_AUTOFEED, TWTY_BOOL},
    {CAP_CLEARPAGE, TWTY_BOOL},
    {CAP_FEEDPAGE, TWTY_BOOL},
    {CAP_REWINDPAGE, TWTY_BOOL},
    {CAP_INDICATORS, TWTY_BOOL},
    {CAP_UICONTROLLABLE, TWTY_BOOL},
    {CAP_DEVICEONLINE, TWTY_BOOL},
    {ICAP_AUTOBRIGHT, TWTY_BOOL},
    {ICAP_FLASHUSED, TWTY_BOOL},
    {ICAP_LAMPSTATE, TWTY_BOOL},
    {ICAP_TILES, TWTY_BOOL},
    {ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL},
    {CAP_DUPLEXENABLED, TWTY_BOOL},

    {ICAP_BRIGHTNESS, TWTY_FIX32},
    {ICAP_CONTRAST, TWTY_FIX32},
    {ICAP_EXPOSURETIME, TWTY_FIX32},
    {ICAP_GAMMA, TWTY_FIX32},
    {ICAP_HIGHLIGHT, TWTY_FIX32},
    {ICAP_PHYSICALWIDTH, TWTY_FIX32},
    {ICAP_PHYSICALHEIGHT, TWTY_FIX32},
    {ICAP_SHADOW, TWTY_FIX32},
    {ICAP_XNATIVERESOLUTION, TWTY_FIX32},
    {ICAP_YNATIVERESOLUTION, TWTY_FIX32},
    {ICAP_XRESOLUTION, TWTY_FIX32},
    {ICAP_YRESOLUTION, TWTY_FIX32},
    {ICAP_ROTATION, TWTY_FIX32},
    {ICAP_THRESHOLD, TWTY_FIX32},
    {ICAP_XSCALING, TWTY_FIX32},
    {ICAP_YSCALING, TWTY_FIX32},

    {ICAP_FRAMES, TWTY_FRAME},
    {CAP_TIMEDATE, TWTY_STR32},
    {ICAP_HALFTONES, TWTY_STR32},
    {CAP_AUTHOR, TWTY_STR128},
    {CAP_CAPTION, TWTY_STR255},

    {0x0000, kUnlisted},
    {0x0002, kUnlisted},
    {0x00FF, kUnlisted},
    {0x0104, kUnlisted},
    {0x0FFF, kUnlisted},
    {CAP_SUPPORTEDCAPSEXT, kUnlisted},  // TWTY_BOOL in the TWAIN header: deliberate
    {CAP_PAPERDETECTABLE, kUnlisted},   // likewise
    {0x1010, kUnlisted},
    {0x1011, kUnlisted},
    {0x1014, kUnlisted},
    {0x10FF, kUnlisted},
    {0x1102, kUnlisted},
    {0x110B, kUnlisted},
    {0x110F, kUnlisted},
    {0x1115, kUnlisted},
    {0x1129, kUnlisted},
    {0x112E, kUnlisted},
    {0x8000, kUnlisted},
    {0xFFFF, kUnlisted},
};

// A record-made object: GetItemType must depend on the identifier alone.
class IdentifierOnly : public CTW_Capability {
public:
    explicit IdentifierOnly(TW_UINT16 cap) : CTW_Capability(cap) {}
    // Zero is none of the container kinds (array 3, enumeration 4, one value 5, range 6), so an
    // item type worked out from the kind instead of the identifier would not match the table.
    TW_UINT16 GetType() override { return 0; }
};

TEST(ItemTypeTable, GivesTheItemTypeOfEveryIdentifierAndSetCapIdReportsWhetherListed) {
    // Counts the rows that carry a real item type. The checks inside the loop cannot notice a row
    // that has been dropped from the table; the total after the loop can.
    int listed = 0;
    for (const Entry& entry : kTable) {
        SCOPED_TRACE(::testing::Message() << "cap 0x" << std::hex << entry.cap);
        IdentifierOnly probe(entry.cap);
        EXPECT_EQ(probe.GetItemType(), entry.itemType);

        // Starts from a listed TWTY_FIX32 identifier, so an item type remembered from construction
        // would show up in every row that expects something else.
        IdentifierOnly renamed(ICAP_BRIGHTNESS);
        // The cast keeps the 16 bits but makes the high identifiers negative: 0x8000 is passed as
        // -32768 and 0xFFFF as -1. GetCapID must still give back 0x8000 and 0xFFFF.
        const TW_UINT16 reported = renamed.SetCapID(static_cast<TW_INT16>(entry.cap));
        EXPECT_EQ(reported, entry.itemType != kUnlisted ? 1 : 0);
        EXPECT_EQ(renamed.GetCapID(), entry.cap) << "stored whether listed or not";
        EXPECT_EQ(renamed.GetItemType(), entry.itemType);
        listed += entry.itemType != kUnlisted ? 1 : 0;
    }
    EXPECT_EQ(listed, 62) << "the 60 of TWAIN 1.6 and the two duplex capabilities";
}

TEST(ItemTypeTable, SetCapIdLeavesTheContainerAndItsItemTypeAlone) {
    CTW_OneValue_Capability cap(ICAP_BRIGHTNESS);
    // Kept from before the rename, to show that SetCapID neither replaces nor reallocates the
    // container.
    const TW_HANDLE container = cap.hContainer;
    EXPECT_EQ(cap.SetCapID(static_cast<TW_INT16>(ICAP_PIXELTYPE)), 1);
    EXPECT_EQ(cap.hContainer, container);
    // The container still says TWTY_FIX32, so the FIX32 accessor still works
    // although the identifier now names a TWTY_UINT16 capability.
    EXPECT_EQ(cap.GetItemType(), TWTY_UINT16);
    TW_FIX32 value{1, 0};
    EXPECT_EQ(cap.SetItemValue(value), TRUE);
    // By the new identifier an unsigned store would be allowed. It is refused because the
    // accessors go by the ItemType written in the container, which was fixed when the object was
    // built for ICAP_BRIGHTNESS.
    EXPECT_EQ(cap.SetItemValue(static_cast<TW_UINT32>(1)), FALSE);
}

}  // namespace
