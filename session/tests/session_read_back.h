// A whole session read back, for the tests: its calls, whether it ended
// cleanly, and the reader's error.
#ifndef KORVANE_SESSION_TESTS_SESSION_READ_BACK_H
#define KORVANE_SESSION_TESTS_SESSION_READ_BACK_H

#include <cstdio>
#include <string>
#include <vector>

#include "session_file.h"

namespace testhost {

// The defaults describe a session that could not be opened. Calls read before an error are kept,
// so a nonempty list does not mean a whole session; check ended for that.
struct ReadBack {
    bool opened = false;
    std::string recorder;
    std::vector<session::Call> calls;
    bool ended = false;
    std::string error;
};

// Reads from the file's current position and leaves closing to the caller.
inline ReadBack ReadAll(std::FILE* file) {
    ReadBack back;
    if (file == nullptr) {
        back.error = "no file";
        return back;
    }
    session::SessionReader reader(file);
    back.opened = reader.Open();
    if (back.opened) {
        back.recorder = reader.recorder();
        session::Call call;
        session::SessionReader::Step step;
        while ((step = reader.Next(call)) == session::SessionReader::Step::kCall) {
            back.calls.push_back(call);
        }
        // The loop stops at an end or at a failure, and the end step alone counts as a clean
        // finish.
        back.ended = step == session::SessionReader::Step::kEnd;
    }
    back.error = reader.error();
    return back;
}

// A path that cannot be opened gives the error "no file" through ReadAll's null check.
inline ReadBack ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ReadBack back = ReadAll(file);
    if (file != nullptr) {
        std::fclose(file);
    }
    return back;
}

}  // namespace testhost

#endif  // KORVANE_SESSION_TESTS_SESSION_READ_BACK_H
