// korvane-scan.1, the manual page, from the option table: every option in
// its group, with its help as one paragraph.
#ifndef KORVANE_SCAN_MANUAL_PAGE_H
#define KORVANE_SCAN_MANUAL_PAGE_H

#include <string>

namespace scan {

// The page in man(7) markup, for korvane-scan of this `version`.
std::string ManualPage(const std::string& version);

}  // namespace scan

#endif  // KORVANE_SCAN_MANUAL_PAGE_H
