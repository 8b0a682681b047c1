#include "recording.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "session_file.h"
#include "twain2_records.h"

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

TW_UINT16 Notification(const SourceCall& call) {
    if (call.bySource) {
        return call.call.msg;
    }
    return call.call.dat == DAT_EVENT ? EventMessage(call.call.after) : TW_UINT16{MSG_NULL};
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

bool IsNotification(const session::Call& call) {
    if (call.dg != DG_CONTROL || call.dat != DAT_NULL || call.returnCode != TWRC_SUCCESS) {
        return false;
    }
    switch (call.msg) {
        case MSG_XFERREADY:
        case MSG_CLOSEDSREQ:
        case MSG_CLOSEDSOK:
        case MSG_DEVICEEVENT:
            return true;
        default:
            return false;
    }
}

bool FromSource(const session::Call& call, const TW_IDENTITY& source) {
    return call.hasOrigin && call.origin.Id == source.Id &&
           std::strncmp(call.origin.ProductName, source.ProductName, sizeof(source.ProductName)) == 0;
}

// The source's notifications as they are read: one notification may come
// as the source's call and the manager's callback (in either order: a
// callback made during the source's call ends first), and as the host's
// MSG_PROCESSEVENT that the manager answered with it.
class Notifications {
public:
    explicit Notifications(std::vector<SourceCall>& calls) : calls_(calls) {}

    void Add(session::Call call) {
        const bool bySource = call.side == session::Side::kSource;
        const bool last = last_ != kNone && last_ + 1 == calls_.size() && calls_[last_].call.msg == call.msg;
        if (last && (bySource ? !lastBySource_ : !lastCalledBack_)) {
            (bySource ? lastBySource_ : lastCalledBack_) = true;
            if (bySource) {
                calls_[last_].call = std::move(call);  // the source's call began first
            }
        } else {
            SourceCall kept;
            kept.call = std::move(call);
            kept.bySource = true;
            last_ = calls_.size();
            lastBySource_ = bySource;
            lastCalledBack_ = !bySource;
            calls_.push_back(std::move(kept));
            undelivered_.push_back(last_);
        }
        if (lastCalledBack_) {
            Forget(last_);
        }
    }

    // True when the host's event answered with `message` is the manager's
    // delivery of a notification already kept.
    bool Delivers(TW_UINT16 message) {
        for (std::size_t at : undelivered_) {
            if (calls_[at].call.msg == message) {
                Forget(at);
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void Forget(std::size_t at) {
        for (auto it = undelivered_.begin(); it != undelivered_.end(); ++it) {
            if (*it == at) {
                undelivered_.erase(it);
                return;
            }
        }
    }

    std::vector<SourceCall>& calls_;
    std::vector<std::size_t> undelivered_;
    std::size_t last_ = kNone;
    bool lastBySource_ = false;
    bool lastCalledBack_ = false;
};

// A notification made during a host's call ended, and was numbered, before
// it; the replay makes it at the end of that call, so it goes after it.
void PlaceAfterTheirCalls(std::vector<SourceCall>& calls) {
    for (std::size_t i = calls.size(); i-- > 0;) {
        for (std::size_t j = i; calls[j].bySource && j + 1 < calls.size() && !calls[j + 1].bySource &&
                                calls[j + 1].call.startMicros <= calls[j].call.startMicros;
             ++j) {
            std::swap(calls[j], calls[j + 1]);
        }
    }
}

// The host's call the condition of a DAT_STATUS belongs to.
SourceCall* LastRequest(std::vector<SourceCall>& calls) {
    for (std::size_t i = calls.size(); i-- > 0;) {
        if (!calls[i].bySource) {
            return &calls[i];
        }
    }
    return nullptr;
}

// Reads the whole of a session whose header `reader` has read; keeps the
// source's calls when `keep` is set.
bool ReadCalls(session::SessionReader& reader, const std::string& path, Recording& recording, bool keep,
               std::string& error) {
    bool opened = false;
    bool closed = false;
    Notifications notifications(recording.calls);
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
        // Of the calls another side made (the source's own, the manager
        // calling the host's callback), the source's notifications are
        // what the replay does; none is a request.
        if (call.side != session::Side::kHost) {
            if (keep && IsNotification(call) && FromSource(call, recording.source)) {
                notifications.Add(std::move(call));
            }
            continue;
        }
        if (!ToSource(call, recording.source)) {
            continue;
        }
        if (call.dg == DG_CONTROL && call.dat == DAT_STATUS) {
            if (SourceCall* request = LastRequest(recording.calls)) {
                request->condition = StatusCondition(call);
            }
            continue;
        }
        if (call.dat == DAT_EVENT && (call.returnCode != TWRC_DSEVENT || EventMessage(call.after) == MSG_NULL ||
                                      notifications.Delivers(EventMessage(call.after)))) {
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
    PlaceAfterTheirCalls(recording.calls);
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
