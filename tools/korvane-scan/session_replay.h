// --replay: the replay source (sources/replay-source) answers for the
// source, from a session file, and what it could not answer comes back in
// a report file that the run prints at its end.
#ifndef KORVANE_SCAN_SESSION_REPLAY_H
#define KORVANE_SCAN_SESSION_REPLAY_H

#include <string>
#include <vector>

namespace scan {

class SessionReplay {
public:
    SessionReplay() = default;
    ~SessionReplay();
    SessionReplay(const SessionReplay&) = delete;
    SessionReplay& operator=(const SessionReplay&) = delete;

    // Points the replay source at `sessionPath`, before the manager is
    // loaded. False, with `error`, when the file is no session a replay
    // can read (checked here, so no other source answers in its place) or
    // no report file can be made.
    bool Start(const std::string& sessionPath, std::string& error);
    // The product name the session recorded, which the replay source
    // takes.
    const std::string& sourceName() const { return sourceName_; }
    // The divergences the source reported, one a line; empty when it
    // answered everything from the recording.
    std::vector<std::string> Divergences() const;
    // The replay source was opened: it, not a source of the same name,
    // answered.
    bool Answered() const;

private:
    std::string reportPath_;
    std::string sourceName_;
};

// The platform's part: a new empty file for the report, and the settings
// the source reads.
bool NewReportFile(std::string& path, std::string& error);
// False, with `error` naming where it looked, when the replay source is
// known not to be where the manager finds sources.
bool ReplaySourceInstalled(std::string& error);
bool FullPath(const std::string& path, std::string& full);
void SetReplaySetting(const char* name, const std::string& value);

}  // namespace scan

#endif  // KORVANE_SCAN_SESSION_REPLAY_H
