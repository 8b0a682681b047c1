// The bash completion of korvane-scan, from the option table: option names,
// and the values an option takes (words, file names, installed sources).
#ifndef KORVANE_SCAN_BASH_COMPLETION_H
#define KORVANE_SCAN_BASH_COMPLETION_H

#include <string>

namespace scan {

// A script for bash-completion's completions folder; it defines
// _korvane_scan and registers it for korvane-scan.
std::string BashCompletion();

}  // namespace scan

#endif  // KORVANE_SCAN_BASH_COMPLETION_H
