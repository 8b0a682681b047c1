// Where the replay source finds its session and writes what went wrong:
// KORVANE_REPLAY_FILE names the session file, KORVANE_REPLAY_REPORT the
// report file, to which each divergence is appended as one line (without
// it, the lines go to standard error), after a line kReplayingLine and
// the session's path at each MSG_OPENDS. Both are read at every listing and
// every MSG_OPENDS, so one process can replay one file after another.
#ifndef KORVANE_REPLAY_SETTINGS_H
#define KORVANE_REPLAY_SETTINGS_H

#include <string>

namespace replay {

constexpr const char* kReplayingLine = "replaying ";

struct Settings {
    std::string sessionPath;
    std::string reportPath;
};

Settings CurrentSettings();

// Appends `line` to the report. The path comes from outside: only a
// regular file (or one not there yet) is written.
void Report(const Settings& settings, const std::string& line);

}  // namespace replay

#endif  // KORVANE_REPLAY_SETTINGS_H
