// The part of the page to scan, in millimetres from its top left corner:
// a named paper size ("a4", "letter") or "WIDTHxHEIGHT[+LEFT+TOP]".
#ifndef KORVANE_SCAN_SCAN_AREA_H
#define KORVANE_SCAN_SCAN_AREA_H

#include <string>

namespace scan {

struct ScanArea {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    std::string name;  // the paper size's name, empty for explicit sizes
};

// False, with the reason, for text that is neither.
bool ParseScanArea(const std::string& written, ScanArea* area, std::string* why);

// "a3, a4, a5, a6, b5, letter, legal".
std::string PaperSizeNames();

// "210 x 297 mm" or "100 x 50 mm at (10, 20) mm".
std::string DescribeArea(const ScanArea& area);

}  // namespace scan

#endif  // KORVANE_SCAN_SCAN_AREA_H
