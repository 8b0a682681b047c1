// What the recorder asks of its platform: the session file, named by
// KORVANE_RECORD_FILE (wide on Windows), and the real manager, by full path.
#ifndef KORVANE_SESSION_RECORDER_PLATFORM_H
#define KORVANE_SESSION_RECORDER_PLATFORM_H

#include <cstdio>
#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace session {

// The file KORVANE_RECORD_FILE names, each "%p" replaced by the process id
// (a host of several processes records one file each) and numbered from
// the second session of a process on (recorder_file_name.h), opened for
// writing; null when unset or not writable. `name` is the path, in UTF-8.
std::FILE* OpenSessionFile(std::string& name);

// The real managers to try, in order, by full path: KORVANE_RECORD_DSM
// alone if set, else the platform's own.
std::vector<std::string> ManagerCandidates();

// The entry point (ordinal 1) of the manager at `path`; null when it does
// not load or has none.
DSMENTRYPROC LoadManager(const std::string& path);

}  // namespace session

#endif  // KORVANE_SESSION_RECORDER_PLATFORM_H
