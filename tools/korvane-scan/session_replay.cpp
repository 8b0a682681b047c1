/*
 * Prepares a replayed run and reads back how it went. Start accepts the session, notes the
 * recorded product name, makes the report file and then hands both paths over as settings. After
 * the run, Divergences and Answered reread the report and sort its lines by one prefix.
 */
#include "session_replay.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "recording.h"
#include "replay_settings.h"

namespace scan {

// An empty path means Start never got as far as making a report, so there is nothing to delete.
SessionReplay::~SessionReplay() {
    if (!reportPath_.empty()) {
        std::remove(reportPath_.c_str());
    }
}

bool SessionReplay::Start(const std::string& sessionPath, std::string& error) {
    std::FILE* file = std::fopen(sessionPath.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read the session file " + sessionPath;
        return false;
    }
    std::fclose(file);
    TW_IDENTITY source;
    if (!replay::CheckRecording(sessionPath, source, error) || !ReplaySourceInstalled(error)) {
        return false;
    }
    sourceName_.assign(source.ProductName, strnlen(source.ProductName, sizeof(source.ProductName)));
    std::string full;
    if (!FullPath(sessionPath, full)) {
        error = "cannot find the session file " + sessionPath + " again";
        return false;
    }
    if (!NewReportFile(reportPath_, error)) {
        return false;
    }
    // Set last, so a Start that fails leaves the environment as it was.
    SetReplaySetting("KORVANE_REPLAY_FILE", full);
    SetReplaySetting("KORVANE_REPLAY_REPORT", reportPath_);
    return true;
}

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool IsReplaying(const std::string& line) { return line.rfind(replay::kReplayingLine, 0) == 0; }

}  // namespace

// An unreadable report also gives an empty list, so an empty result means a full replay only when
// Answered() is true.
std::vector<std::string> SessionReplay::Divergences() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(reportPath_)) {
        if (!IsReplaying(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool SessionReplay::Answered() const {
    for (const std::string& line : Lines(reportPath_)) {
        if (IsReplaying(line)) {
            return true;
        }
    }
    return false;
}

}  // namespace scan
