// Writing and reading session files, a record at a time, so that a batch of
// any length is recorded and read with flat memory.
//
// The reader takes the file as outside input: every length is checked
// against the file and against kMaxRecordBytes, and a damaged, truncated or
// foreign file is refused with a message that says where and why.
#ifndef KORVANE_SESSION_FILE_H
#define KORVANE_SESSION_FILE_H

#include <cstdio>
#include <string>

#include "session_call.h"

namespace session {

class SessionWriter {
public:
    // Writes the header; `recorder` names what recorded the session.
    SessionWriter(std::FILE* file, const std::string& recorder);
    bool WriteCall(const Call& call);
    // The end record; a session without one was cut short.
    bool Finish();
    bool ok() const { return ok_; }

private:
    bool WriteRecord(RecordKind kind, const std::vector<std::uint8_t>& payload);

    std::FILE* file_;
    std::uint64_t calls_ = 0;
    bool ok_ = true;
};

class SessionReader {
public:
    enum class Step { kCall, kEnd, kError };

    explicit SessionReader(std::FILE* file);
    // False, with error(), when the header is not a session's of this major
    // version.
    bool Open();
    // The next call, whichever side made it (Call::side); kEnd after the
    // end record, kError for anything else.
    Step Next(Call& call);

    const std::string& recorder() const { return recorder_; }
    std::uint16_t minorVersion() const { return minor_; }
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& what);
    bool ReadRecord(std::uint8_t& kind, std::vector<std::uint8_t>& payload);
    // False, with error(), when the call is not numbered after the last.
    bool Ordered(const Call& call);

    std::FILE* file_;
    std::string recorder_;
    std::uint16_t minor_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t calls_ = 0;  // the host's
    std::uint64_t lastSequence_ = 0;
    std::string error_;
};

}  // namespace session

#endif  // KORVANE_SESSION_FILE_H
