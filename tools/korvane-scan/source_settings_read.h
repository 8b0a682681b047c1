// Asks the open source what it accepts for every listed setting.
#ifndef KORVANE_SCAN_SOURCE_SETTINGS_READ_H
#define KORVANE_SCAN_SOURCE_SETTINGS_READ_H

#include "scan_manager.h"
#include "source_settings.h"

namespace scan {

// One MSG_GET per setting, ICAP_UNITS' current value (lengths are shown in
// millimetres when the source measures in inches or centimetres) and the
// image layout.
SourceSettings ReadSourceSettings(ScanManager& twain);

}  // namespace scan

#endif  // KORVANE_SCAN_SOURCE_SETTINGS_READ_H
