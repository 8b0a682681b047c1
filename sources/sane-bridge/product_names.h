// The TWAIN product names of SANE's devices: "Vendor Model", and where two
// devices would share one, each of them followed by its SANE device name,
// "Vendor Model (name)". Names fit TW_STR32 and stay distinct when they had
// to be shortened.
#ifndef KORVANE_SANE_BRIDGE_PRODUCT_NAMES_H
#define KORVANE_SANE_BRIDGE_PRODUCT_NAMES_H

#include <string>
#include <vector>

namespace sanebridge {

struct DeviceDescription {
    std::string name;  // SANE's device name, what sane_open takes
    std::string vendor;
    std::string model;
    std::string type;
};

// The longest product name TW_STR32 holds.
constexpr std::size_t kMaxProductName = 33;

// One name for each device, in the same order.
std::vector<std::string> ProductNames(const std::vector<DeviceDescription>& devices);

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_PRODUCT_NAMES_H
