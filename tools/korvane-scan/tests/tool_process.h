// korvane-scan run as a process, the way a user or a script runs it.
#ifndef KORVANE_TESTS_KORVANE_SCAN_TOOL_PROCESS_H
#define KORVANE_TESTS_KORVANE_SCAN_TOOL_PROCESS_H

#include <string>
#include <utility>
#include <vector>

namespace testhost {

struct ToolCall {
    // The program to run; ToolPath() when empty.
    std::string program;
    std::vector<std::string> args;
    // Added to (or replacing in) the test's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // When set, the tool is sent `interruptSignal` as soon as its stderr
    // holds this text. POSIX only.
    std::string interruptOnceErrorHolds;
    int interruptSignal = 2;  // SIGINT
    // When set, the tool is sent `interruptSignal` as soon as stdout's
    // file holds more than this many bytes. POSIX only.
    long long interruptOnceOutputExceeds = -1;
    // When set, the tool is sent `interruptSignal` once it has run this
    // long, as a user ends a scan that waits too long. POSIX only.
    int interruptAfterSeconds = 0;
    // stdout goes to this file instead of being captured (e.g. /dev/full).
    std::string outputFile;
    // outputFile is appended to (O_APPEND), not emptied. POSIX only.
    bool appendToOutputFile = false;
    // outputFile is opened at its start and kept, neither emptied nor
    // appended to (a shell's 1<>). POSIX only.
    bool keepOutputFile = false;
    // stdout is a pipe the test reads into `rawOut`. POSIX only.
    bool outputIsPipe = false;
    // These of descriptors 0-2 are closed when the tool starts. POSIX only.
    std::vector<int> closedDescriptors;
    // stderr is a pipe whose reader has already gone. POSIX only.
    bool errorToClosedPipe = false;
    // stderr is a terminal (a pseudo-terminal the test reads). POSIX only.
    bool errorIsTerminal = false;
};

struct ToolRun {
    int exitCode = -1;  // -1 when the tool did not exit by itself
    std::string out;
    // stdout's bytes as written; `out` has the C runtime's CRs taken out.
    std::string rawOut;
    std::string err;
    bool killed = false;  // it ran past the guard and was killed
    bool interruptedLate = false;  // it ran past interruptAfterSeconds
    // The largest size stdout's file was seen at while the tool ran,
    // looked at every few milliseconds. POSIX only.
    long long outputPeak = -1;
    std::string startError;  // set when it could not be started
};

// Runs the tool and waits for it; a tool still running after 40 seconds is
// killed, so a lost event fails the test instead of hanging it.
ToolRun RunTool(const ToolCall& call);

// The program under test.
std::string ToolPath();

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_TOOL_PROCESS_H
