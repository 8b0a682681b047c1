#ifndef KORVANE_SCAN_TEMPORARY_FILE_POSIX_H
#define KORVANE_SCAN_TEMPORARY_FILE_POSIX_H

#include <string>

namespace scan {

// Takes the lock a newly created temporary file is held by, and tells
// whether `path` still names the file open at `fd`: false when another
// run's cleaning removed it before the lock was taken.
bool HoldNewFile(int fd, const std::string& path);

}  // namespace scan

#endif
