// DS_Entry: answers DAT_IDENTITY, which opens and closes sessions, and hands
// every other call to the session of the calling application.
#include "ds_entry.h"

#include <memory>
#include <mutex>

#include "session.h"
#include "session_table.h"
#include "behaviour_settings.h"
#include "source_identity.h"

#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace vscan {
namespace {

using Sessions = dskit::SessionTable<Session>;

Sessions& AllSessions() {
    static Sessions sessions;
    return sessions;
}

TW_UINT16 Identity(Sessions& all, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
    std::unique_lock<std::mutex> lock(all.mutex);
    Session* session = all.Find(origin);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
        case MSG_GET:
            if (identity == nullptr) {
                return all.Refuse(session, TWCC_BADVALUE);
            }
            FillIdentity(*identity);
            return TWRC_SUCCESS;
        case MSG_OPENDS:
            if (origin == nullptr || identity == nullptr) {
                return all.Refuse(session, TWCC_BADVALUE);
            }
            if (session != nullptr) {
                return all.Refuse(session, TWCC_SEQERROR);
            }
            all.byApp[origin->Id] = std::make_unique<Session>(LoadBehaviour());
            FillIdentity(*identity);
            all.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case MSG_CLOSEDS:
            return all.Close(session, origin);
        default:
            return all.Refuse(session, TWCC_BADPROTOCOL);
    }
}

}  // namespace
}  // namespace vscan

extern "C" TW_UINT16 TWAIN_CALL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                         TW_UINT16 msg, TW_MEMREF pData) {
    using namespace vscan;
    Sessions& all = AllSessions();
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
        return Identity(all, pOrigin, msg, pData);
    }
    return all.Forward(pOrigin, dg, dat, msg, pData);
}

#if !defined(_WIN32)
// Our Linux manager finds DS_Entry by name; the ordinal matches the Windows
// module definition.
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
#endif
