// Windows: the tool keeps every text, file names included, in UTF-8, and
// speaks UTF-16 to the system, so that a name outside the ANSI code page
// (a user folder named in Greek on a Western system) survives.
#ifndef KORVANE_SCAN_WIDE_TEXT_H
#define KORVANE_SCAN_WIDE_TEXT_H

#include <string>

namespace scan {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const wchar_t* utf16);

}  // namespace scan

#endif  // KORVANE_SCAN_WIDE_TEXT_H
