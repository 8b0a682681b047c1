// What a source accepts, as --list-options prints it: for each setting the
// tool can make, the source's answer to MSG_GET (a range, an enumeration,
// one value), its current value, and the bed and the area it scans now; in
// a table for people or as JSON for scripts (list-options.schema.json).
#ifndef KORVANE_SCAN_SOURCE_SETTINGS_H
#define KORVANE_SCAN_SOURCE_SETTINGS_H

#include <string>
#include <vector>

#include "source_offer.h"

namespace scan {

// How a setting's values read.
enum class ValueKind { kNumber, kPixelType, kYesNo, kDuplex, kCompression };

struct SourceSetting {
    const char* name;    // "resolution"
    const char* option;  // the option that sets it, "--dpi"; empty when none
    TW_UINT16 cap;
    const char* unit;    // "dpi", "mm", or empty
    ValueKind kind;
    Offer offer;
};

struct ScanFrame {
    double left = 0;  // millimetres
    double top = 0;
    double width = 0;
    double height = 0;
};

struct SourceSettings {
    std::string source;
    std::vector<SourceSetting> settings;
    // The area the source scans now (DAT_IMAGELAYOUT), when it says.
    bool areaKnown = false;
    ScanFrame area;
};

// The settings listed, in order, before the source is asked; unit is the
// one the values are shown in.
std::vector<SourceSetting> ListedSettings();

std::string SettingsTable(const SourceSettings& settings);
std::string SettingsJson(const SourceSettings& settings);

}  // namespace scan

#endif  // KORVANE_SCAN_SOURCE_SETTINGS_H
