// What the bridge reads into SANE's words: product names for the devices
// (distinct, within TW_STR32), scan modes as pixel types, and scan sources
// as flatbed, feeder or duplex, whatever a backend calls them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "option_names.h"
#include "product_names.h"

namespace {

using sanebridge::DeviceDescription;
using sanebridge::ProductNames;

// The bracketed device name is added only where vendor and model together repeat: the two testers
// get "(test:0)" and "(test:1)", while the Canon keeps its bare name. With vendor and model both
// empty, the device name stands alone.
TEST(SaneBridgeNames, ProductNamesAreVendorAndModelAndDistinctWhenAlike) {
    const std::vector<DeviceDescription> devices = {
        {"test:0", "Noname", "frontend-tester", "virtual device"},
        {"test:1", "Noname", "frontend-tester", "virtual device"},
        {"genesys:libusb:001:004", "Canon", "LiDE 210", "flatbed scanner"},
        {"net:host:x", "", "", ""},                    // nothing but its name
        {"odd:0", " Bad\tVendor ", "Model\x01", ""},   // controls become '?'
    };
    // Names come back in the order of the devices. Outer spaces go but control characters are
    // replaced, so " Bad\tVendor " with "Model\x01" reads "Bad?Vendor Model?".
    EXPECT_EQ(ProductNames(devices),
              (std::vector<std::string>{"Noname frontend-tester (test:0)", "Noname frontend-tester (test:1)",
                                        "Canon LiDE 210", "net:host:x", "Bad?Vendor Model?"}));
}

TEST(SaneBridgeNames, LongNamesFitTheirFieldAndStayDistinct) {
    // Alike and long: the device names are cut, and what is left alike is numbered.
    const std::string vendor = "Manufacturer With A Long Name";
    // Vendor and model alone take 29 + 1 + 5 = 35 characters, and the device names differ only in
    // their last digit, the first thing a cut at the end removes.
    const std::vector<DeviceDescription> devices = {
        {"backend:usb:001:002", vendor, "Model", ""},
        {"backend:usb:001:003", vendor, "Model", ""},
        {"backend:usb:001:004", vendor, "Model", ""},
    };
    const std::vector<std::string> names = ProductNames(devices);
    ASSERT_EQ(names.size(), 3u);
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), sanebridge::kMaxProductName) << name;
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u) << names[0] << " / " << names[1];
}

TEST(SaneBridgeNames, ModesAndSourcesReadByTheirWords) {
    struct ModeCase {
        const char* mode;
        bool known;
        TW_UINT16 pixelType;
    };
    // The zeros beside Halftone and Infrared are fillers. TWPT_BW is also 0, so the type is
    // compared only for known modes.
    const ModeCase modes[] = {
        {"Lineart", true, TWPT_BW},  {"Binary", true, TWPT_BW},      {"Black & White", true, TWPT_BW},
        {"Gray", true, TWPT_GRAY},   {"True Gray", true, TWPT_GRAY}, {"grey", true, TWPT_GRAY},
        {"Color", true, TWPT_RGB},   {"24bit Color", true, TWPT_RGB}, {"RGB", true, TWPT_RGB},
        {"Halftone", false, 0},      {"Infrared", false, 0},
    };
    for (const ModeCase& c : modes) {
        // Set afresh for each mode to a value no row expects, so a true answer that leaves the
        // type unwritten is noticed.
        TW_UINT16 type = 0xFFFF;
        EXPECT_EQ(sanebridge::PixelTypeOfMode(c.mode, type), c.known) << c.mode;
        if (c.known) {
            EXPECT_EQ(type, c.pixelType) << c.mode;
        }
    }
    using sanebridge::SourceKind;
    EXPECT_EQ(sanebridge::KindOfSource("Flatbed"), SourceKind::Flatbed);
    EXPECT_EQ(sanebridge::KindOfSource("Automatic Document Feeder"), SourceKind::Feeder);
    EXPECT_EQ(sanebridge::KindOfSource("ADF Front"), SourceKind::Feeder);
    // This name also holds "ADF", so duplex has to win over feeder.
    EXPECT_EQ(sanebridge::KindOfSource("ADF Duplex"), SourceKind::Duplex);
    std::string found;
    // The answer is the backend's own spelling, not the kind.
    EXPECT_TRUE(sanebridge::FirstSourceOf({"Flatbed", "ADF Front", "ADF Duplex"}, SourceKind::Duplex, found));
    EXPECT_EQ(found, "ADF Duplex");
    EXPECT_FALSE(sanebridge::FirstSourceOf({"ADF Front", "ADF Back"}, SourceKind::Flatbed, found));
}

}  // namespace
