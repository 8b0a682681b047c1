// A session file as the replay source needs it: the source the host opened,
// and the calls the host made to it, in order, each with the condition code
// the source reported after it.
//
// Kept: every call addressed to the opened source between its MSG_OPENDS
// and MSG_CLOSEDS, but its DAT_STATUS calls (folded into the condition of
// the call before) and the events it did not claim (a host offers every
// message; only the source's own notifications matter to a replay); and
// the source's own notifications into the manager (DAT_NULL), each placed
// after the host's call it was made in or after. A manager that passes a
// notification on records the manager's side of it too: the host's
// callback called, or the host's MSG_PROCESSEVENT answered with it; those
// are the same notification and are not kept again. A callback with no
// source's call beside it (a manager that gave the source its own entry,
// which no recorder sees) stands for the source's call.
#ifndef KORVANE_REPLAY_RECORDING_H
#define KORVANE_REPLAY_RECORDING_H

#include <cstdio>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "session_call.h"

namespace replay {

struct SourceCall {
    session::Call call;
    // What DAT_STATUS said after the call; a failure the host never asked
    // about says TWCC_BUMMER, as a source with nothing better to say does.
    TW_UINT16 condition = TWCC_SUCCESS;
    bool answered = false;  // the replay has given this answer
    // The source's own call into the manager, not the host's request: a
    // DAT_NULL notification (call.msg) the replay makes at this point.
    bool bySource = false;
};

struct Recording {
    TW_IDENTITY source{};
    std::vector<SourceCall> calls;
};

// The recorded source's identity alone, for listing: read only as far as
// its MSG_OPENDS. False, with `error`, when the file is not a readable
// session or no source was opened in it.
bool ReadRecordedSource(const std::string& path, TW_IDENTITY& source, std::string& error);

// The whole file read through (none of it kept), as a host checks a
// session before it asks a source to replay it: the recorded source's
// identity, or false with `error`.
bool CheckRecording(const std::string& path, TW_IDENTITY& source, std::string& error);

// The whole recording. False, with `error`, when the file is damaged
// anywhere (a replay of half a file would diverge without saying why).
bool LoadRecording(const std::string& path, Recording& recording, std::string& error);

// The same from an open file (`name` says which in errors); the file
// stays open.
bool LoadRecording(std::FILE* file, const std::string& name, Recording& recording, std::string& error);

// The message a DAT_EVENT record after the call holds; MSG_NULL if none.
TW_UINT16 EventMessage(const session::RecordData& after);

// The notification a kept call gives the host: a source's DAT_NULL's
// message, or a recorded event's; MSG_NULL for any other call.
TW_UINT16 Notification(const SourceCall& call);

}  // namespace replay

#endif  // KORVANE_REPLAY_RECORDING_H
