#include "recording.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "session_file.h"

namespace replay {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The path comes from outside: only a regular file is read (a FIFO or a
// device would block the host, or never end).
File OpenSession(const std::string& path, std::string& error) {
    struct stat info;
    if (path.empty()) {
        error = "no session file is set (KORVANE_REPLAY_FILE)";
        return nullptr;
    }
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "the session file " + path + " is not a readable file";
        return nullptr;
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot read the session file " + path;
    }
    return file;
}

bool IsOpenedSource(const session::Call& call, TW_IDENTITY& source) {
    if (call.dg != DG_CONTROL || call.dat != DAT_IDENTITY || call.msg != MSG_OPENDS ||
        call.returnCode != TWRC_SUCCESS || call.after.encoding != session::Encoding::kRecord ||
        call.after.bytes.size() != sizeof(TW_IDENTITY)) {
        return false;
    }
    std::memcpy(&source, call.after.bytes.data(), sizeof(source));
    return true;
}

bool ToSource(const session::Call& call, const TW_IDENTITY& source) {
    return call.hasDestination && call.destination.Id == source.Id &&
           std::strncmp(call.destination.ProductName, source.ProductName, sizeof(source.ProductName)) == 0;
}

bool ClosesSource(const session::Call& call, const TW_IDENTITY& source) {
    if (call.dg != DG_CONTROL || call.dat != DAT_IDENTITY || call.msg != MSG_CLOSEDS ||
        call.returnCode != TWRC_SUCCESS || call.before.encoding != session::Encoding::kRecord ||
        call.before.bytes.size() != sizeof(TW_IDENTITY)) {
        return false;
    }
    TW_IDENTITY closed;
    std::memcpy(&closed, call.before.bytes.data(), sizeof(closed));
    return closed.Id == source.Id;
}

TW_UINT16 StatusCondition(const session::Call& call) {
    if (call.after.encoding != session::Encoding::kRecord || call.after.bytes.size() != sizeof(TW_STATUS)) {
        return TWCC_BUMMER;
    }
    TW_STATUS status;
    std::memcpy(&status, call.after.bytes.data(), sizeof(status));
    return status.ConditionCode;
}

std::string Damaged(const std::string& path, const std::string& why) {
    return "the session file " + path + " cannot be replayed: " + why;
}

// The file open and its header read; null, with `error`, when it is no
// session of this format.
std::unique_ptr<session::SessionReader> BeginReading(const std::string& path, File& file, std::string& error) {
    file = OpenSession(path, error);
    if (!file) {
        return nullptr;
    }
    auto reader = std::make_unique<session::SessionReader>(file.get());
    if (!reader->Open()) {
        error = Damaged(path, reader->error());
        return nullptr;
    }
    return reader;
}

}  // namespace

TW_UINT16 EventMessage(const session::RecordData& after) {
    if (after.encoding != session::Encoding::kRecord || after.bytes.size() < 2) {
        return MSG_NULL;
    }
    const std::size_t at = after.bytes.size() - 2;
    return static_cast<TW_UINT16>(after.bytes[at] | (after.bytes[at + 1] << 8));
}

bool ReadRecordedSource(const std::string& path, TW_IDENTITY& source, std::string& error) {
    File file;
    const std::unique_ptr<session::SessionReader> reader = BeginReading(path, file, error);
    if (!reader) {
        return false;
    }
    session::Call call;
    session::SessionReader::Step step;
    while ((step = reader->Next(call)) == session::SessionReader::Step::kCall) {
        if (IsOpenedSource(call, source)) {
            return true;
        }
    }
    error = step == session::SessionReader::Step::kError ? Damaged(path, reader->error())
                                                         : Damaged(path, "the host opened no source in it");
    return false;
}

namespace {

// Reads the whole of a session whose header `reader` has read; keeps the
// source's calls when `keep` is set.
bool ReadCalls(session::SessionReader& reader, const std::string& path, Recording& recording, bool keep,
               std::string& error) {
    bool opened = false;
    bool closed = false;
    session::Call call;
    session::SessionReader::Step step;
    while ((step = reader.Next(call)) == session::SessionReader::Step::kCall) {
        if (!opened) {
            opened = IsOpenedSource(call, recording.source);
            continue;
        }
        if (closed) {
            continue;  // the file is still read to its end, to be sure of it
        }
        if (ClosesSource(call, recording.source)) {
            closed = true;
            continue;
        }
        // Calls another side made (the source's own, the manager calling
        // the host's callback) are what the source did, not requests.
        if (call.side != session::Side::kHost || !ToSource(call, recording.source)) {
            continue;
        }
        if (call.dg == DG_CONTROL && call.dat == DAT_STATUS) {
            if (!recording.calls.empty()) {
                recording.calls.back().condition = StatusCondition(call);
            }
            continue;
        }
        if (call.dat == DAT_EVENT && (call.returnCode != TWRC_DSEVENT || EventMessage(call.after) == MSG_NULL)) {
            continue;
        }
        if (!keep) {
            continue;
        }
        SourceCall kept;
        kept.condition = call.returnCode == TWRC_FAILURE ? TW_UINT16{TWCC_BUMMER} : TW_UINT16{TWCC_SUCCESS};
        kept.call = std::move(call);
        recording.calls.push_back(std::move(kept));
    }
    if (step == session::SessionReader::Step::kError) {
        error = Damaged(path, reader.error());
        return false;
    }
    if (!opened) {
        error = Damaged(path, "the host opened no source in it");
        return false;
    }
    return true;
}

bool ReadRecording(const std::string& path, Recording& recording, bool keep, std::string& error) {
    File file;
    const std::unique_ptr<session::SessionReader> reader = BeginReading(path, file, error);
    return reader && ReadCalls(*reader, path, recording, keep, error);
}

}  // namespace

bool LoadRecording(std::FILE* file, const std::string& name, Recording& recording, std::string& error) {
    session::SessionReader reader(file);
    if (!reader.Open()) {
        error = Damaged(name, reader.error());
        return false;
    }
    return ReadCalls(reader, name, recording, true, error);
}

bool CheckRecording(const std::string& path, TW_IDENTITY& source, std::string& error) {
    Recording recording;
    if (!ReadRecording(path, recording, false, error)) {
        return false;
    }
    source = recording.source;
    return true;
}

bool LoadRecording(const std::string& path, Recording& recording, std::string& error) {
    return ReadRecording(path, recording, true, error);
}

}  // namespace replay
