// DS_Entry of the replay source: DAT_IDENTITY answers as the recorded
// source (listing reads the session file afresh each time, so the source is
// listed only while a readable session is set), and every other call goes
// to the calling application's session.
#include <memory>
#include <mutex>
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

using Sessions = dskit::SessionTable<Session>;

Sessions& AllSessions() {
    static Sessions sessions;
    return sessions;
}

// Every field but Id, which belongs to the Data Source Manager.
void Present(const TW_IDENTITY& recorded, TW_IDENTITY& identity) {
    const TW_UINT32 id = identity.Id;
    identity = recorded;
    identity.Id = id;
}

TW_UINT16 Identity(Sessions& all, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
    std::unique_lock<std::mutex> lock(all.mutex);
    Session* session = all.Find(origin);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    const Settings settings = CurrentSettings();
    std::string error;
    switch (msg) {
        case MSG_GET: {
            TW_IDENTITY recorded;
            if (identity == nullptr) {
                return all.Refuse(session, TWCC_BADVALUE);
            }
            // Without a session to replay there is no source to list.
            if (!ReadRecordedSource(settings.sessionPath, recorded, error)) {
                return all.Refuse(session, TWCC_BUMMER);
            }
            Present(recorded, *identity);
            return TWRC_SUCCESS;
        }
        case MSG_OPENDS: {
            if (origin == nullptr || identity == nullptr) {
                return all.Refuse(session, TWCC_BADVALUE);
            }
            if (session != nullptr) {
                return all.Refuse(session, TWCC_SEQERROR);
            }
            const DSMENTRYPROC given = TakeGivenEntry();
            Recording recording;
            if (!LoadRecording(settings.sessionPath, recording, error)) {
                Report(settings, error);
                return all.Refuse(nullptr, TWCC_BUMMER);
            }
            Present(recording.source, *identity);
            // The host learns that the replay, not a source of the same
            // name, answers.
            if (!settings.reportPath.empty()) {
                Report(settings, kReplayingLine + settings.sessionPath);
            }
            auto opened =
                std::make_unique<Session>(std::move(recording), settings, *origin, *identity, given);
            Session& own = *opened;
            all.byApp[origin->Id] = std::move(opened);
            all.condition = TWCC_SUCCESS;
            // A notification the recording shows right after the open; the
            // manager may call the host back, which may call us.
            lock.unlock();
            own.Notify();
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            return all.Close(session, origin);
        default:
            return all.Refuse(session, TWCC_BADPROTOCOL);
    }
}

}  // namespace
}  // namespace replay

extern "C" KORVANE_REPLAY_EXPORT TW_UINT16 TWAIN_CALL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                                              TW_UINT16 msg, TW_MEMREF pData) {
    replay::Sessions& all = replay::AllSessions();
    // A TWAIN 2 manager's entry points, given before MSG_OPENDS.
    if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
        return replay::KeepManagerEntry(static_cast<const TW_ENTRYPOINT*>(pData)) ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
        return replay::Identity(all, pOrigin, msg, pData);
    }
    return all.Forward(pOrigin, dg, dat, msg, pData);
}

#if !defined(_WIN32)
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
#endif
