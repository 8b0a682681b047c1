/*
 * Builds one product name per device in two passes. The first makes a base name for each and
 * counts equal ones; the second adds the SANE device name where a base is shared, cuts to length
 * and numbers what still collides.
 */
#include "product_names.h"

#include <algorithm>
#include <map>
#include <set>

namespace sanebridge {
namespace {

// Printable ASCII only: a host shows these names and matches them byte for byte.
std::string Clean(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u >= 0x20 && u < 0x7f ? c : '?');
    }
    const std::size_t first = out.find_first_not_of(' ');
    const std::size_t last = out.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

std::string BaseName(const DeviceDescription& device) {
    const std::string vendor = Clean(device.vendor);
    const std::string model = Clean(device.model);
    std::string base = vendor.empty() ? model : model.empty() ? vendor : vendor + " " + model;
    return base.empty() ? Clean(device.name) : base;
}

// Cuts `name` to fit with `suffix` after it.
std::string Fit(const std::string& name, const std::string& suffix) {
    // The suffix is kept and the name gives way: with " #2", 30 characters of the name remain. A
    // suffix over 33 characters leaves the name no room and is cut itself.
    const std::size_t room = kMaxProductName > suffix.size() ? kMaxProductName - suffix.size() : 0;
    return name.substr(0, std::min(name.size(), room)) + suffix.substr(0, kMaxProductName);
}

}  // namespace

std::vector<std::string> ProductNames(const std::vector<DeviceDescription>& devices) {
    std::map<std::string, int> alike;
    std::vector<std::string> bases;
    for (const DeviceDescription& device : devices) {
        bases.push_back(BaseName(device));
        ++alike[bases.back()];
    }
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string wanted =
            alike[bases[i]] > 1 ? Fit(bases[i], " (" + Clean(devices[i].name) + ")") : Fit(bases[i], "");
        // Shortening may make two names one again: number the later ones.
        std::string name = wanted;
        // insert reports false for a name already taken. Each try starts from wanted, not from the
        // last try, so numbers don't pile up as " #2 #3".
        for (int n = 2; !taken.insert(name).second; ++n) {
            name = Fit(wanted, " #" + std::to_string(n));
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace sanebridge
