// DS_Entry: answers DAT_IDENTITY, which opens and closes sessions, and hands
// every other call to the session of the calling application.
#include "ds_entry.h"

#include <map>
#include <memory>
#include <mutex>

#include "session.h"
#include "settings.h"
#include "source_identity.h"

#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace vscan {
namespace {

// Applications are told apart by the Id their manager gave them; each may
// open the source once.
struct Sessions {
    std::mutex mutex;
    std::map<TW_UINT32, std::unique_ptr<Session>> byApp;
    // The condition of the last call made without a session.
    TW_UINT16 condition = TWCC_SUCCESS;
};

Sessions& AllSessions() {
    static Sessions sessions;
    return sessions;
}

Session* Find(Sessions& all, const TW_IDENTITY* origin) {
    if (origin == nullptr) {
        return nullptr;
    }
    const auto it = all.byApp.find(origin->Id);
    return it == all.byApp.end() ? nullptr : it->second.get();
}

TW_UINT16 Refuse(Sessions& all, Session* session, TW_UINT16 cc) {
    if (session != nullptr) {
        session->SetCondition(cc);
    } else {
        all.condition = cc;
    }
    return TWRC_FAILURE;
}

TW_UINT16 Identity(Sessions& all, pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data) {
    std::unique_lock<std::mutex> lock(all.mutex);
    Session* session = Find(all, origin);
    auto* identity = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
        case MSG_GET:
            if (identity == nullptr) {
                return Refuse(all, session, TWCC_BADVALUE);
            }
            FillIdentity(*identity);
            return TWRC_SUCCESS;
        case MSG_OPENDS:
            if (origin == nullptr || identity == nullptr) {
                return Refuse(all, session, TWCC_BADVALUE);
            }
            if (session != nullptr) {
                return Refuse(all, session, TWCC_SEQERROR);
            }
            all.byApp[origin->Id] = std::make_unique<Session>(LoadSettings());
            FillIdentity(*identity);
            all.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case MSG_CLOSEDS:
            if (session == nullptr || !session->MayClose()) {
                return Refuse(all, session, TWCC_SEQERROR);
            }
            all.byApp.erase(origin->Id);
            all.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        default:
            return Refuse(all, session, TWCC_BADPROTOCOL);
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
    Session* session;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        session = Find(all, pOrigin);
        if (session == nullptr) {
            // State 3: nothing but the status of the refusal is answered.
            if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET && pData != nullptr) {
                auto* status = static_cast<TW_STATUS*>(pData);
                status->ConditionCode = all.condition;
                status->Reserved = 0;
                return TWRC_SUCCESS;
            }
            return Refuse(all, nullptr, TWCC_SEQERROR);
        }
    }
    // The session is the calling application's own, used on its thread.
    return session->Entry(dg, dat, msg, pData);
}

#if !defined(_WIN32)
// Our Linux manager finds DS_Entry by name; the ordinal matches the Windows
// module definition.
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
#endif
