// Where Korvane looks for the Data Source Manager, in words, for the
// message that it could not be loaded.
#ifndef KORVANE_SCAN_MANAGER_SEARCH_H
#define KORVANE_SCAN_MANAGER_SEARCH_H

#include <string>

namespace scan {

// "twain_32.dll, then TWAINDSM.DLL, beside korvane-scan in /opt/scan,
// then on the system's library path: ...".
std::string ManagerSearch();

}  // namespace scan

#endif  // KORVANE_SCAN_MANAGER_SEARCH_H
