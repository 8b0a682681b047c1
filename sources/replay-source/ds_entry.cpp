// DS_Entry of the replay source: DAT_IDENTITY answers as the recorded
// source (listing reads the session file afresh each time, so the source is
// listed only while a readable session is set), and every other call goes
// to the calling application's session.
#include <memory>
#include <string>

#include "KorvaneTwain.h"
#include "manager_entry.h"
#include "recording.h"
#include "replay_settings.h"
#include "session.h"
#include "session_table.h"

#if !defined(_WIN32)
#include "win32_module.h"
#define KORVANE_REPLAY_EXPORT __attribute__((visibility("default")))
#else
#define KORVANE_REPLAY_EXPORT
#endif

namespace replay {
namespace {

// Every field but Id, which belongs to the Data Source Manager.
void Present(const TW_IDENTITY& recorded, TW_IDENTITY& identity) {
    const TW_UINT32 id = identity.Id;
    identity = recorded;
    identity.Id = id;
}

// Without a session to replay there is no source to list.
TW_UINT16 Describe(TW_IDENTITY& identity) {
    TW_IDENTITY recorded;
    std::string error;
    if (!ReadRecordedSource(CurrentSettings().sessionPath, recorded, error)) {
        return TWCC_BUMMER;
    }
    Present(recorded, identity);
    return TWCC_SUCCESS;
}

std::unique_ptr<Session> Open(const TW_IDENTITY& origin, TW_IDENTITY& identity, TW_UINT16& cc) {
    const Settings settings = CurrentSettings();
    const DSMENTRYPROC given = TakeGivenEntry();
    Recording recording;
    std::string error;
    if (!LoadRecording(settings.sessionPath, recording, error)) {
        Report(settings, error);
        cc = TWCC_BUMMER;
        return nullptr;
    }
    Present(recording.source, identity);
    // The host learns that the replay, not a source of the same name,
    // answers.
    if (!settings.reportPath.empty()) {
        Report(settings, kReplayingLine + settings.sessionPath);
    }
    return std::make_unique<Session>(std::move(recording), settings, origin, identity, given);
}

}  // namespace
}  // namespace replay

extern "C" KORVANE_REPLAY_EXPORT TW_UINT16 TWAIN_CALL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                                              TW_UINT16 msg, TW_MEMREF pData) {
    // A TWAIN 2 manager's entry points, given before MSG_OPENDS.
    if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
        return replay::KeepManagerEntry(static_cast<const TW_ENTRYPOINT*>(pData)) ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    return dskit::TheSessions<replay::Session>().Entry(pOrigin, dg, dat, msg, pData, replay::Describe, replay::Open);
}

#if !defined(_WIN32)
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
#endif
