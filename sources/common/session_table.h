// The sessions of a source module, one per application (told apart by the
// Id its manager gave it, each opening the source once), and what a call
// made without a session answers: state 3 knows nothing but the status of
// its last refusal.
#ifndef KORVANE_SOURCE_COMMON_SESSION_TABLE_H
#define KORVANE_SOURCE_COMMON_SESSION_TABLE_H

#include <map>
#include <memory>
#include <mutex>

#include "KorvaneTwain.h"

namespace dskit {

template <typename Session>
struct SessionTable {
    std::mutex mutex;
    std::map<TW_UINT32, std::unique_ptr<Session>> byApp;
    // The condition of the last call made without a session.
    TW_UINT16 condition = TWCC_SUCCESS;

    // With the mutex held.
    Session* Find(const TW_IDENTITY* origin) {
        if (origin == nullptr) {
            return nullptr;
        }
        const auto it = byApp.find(origin->Id);
        return it == byApp.end() ? nullptr : it->second.get();
    }

    TW_UINT16 Refuse(Session* session, TW_UINT16 cc) {
        if (session != nullptr) {
            session->SetCondition(cc);
        } else {
            condition = cc;
        }
        return TWRC_FAILURE;
    }

    // MSG_CLOSEDS, with the mutex held: the session ends, in state 4 only.
    TW_UINT16 Close(Session* session, const TW_IDENTITY* origin) {
        if (session == nullptr || !session->MayClose()) {
            return Refuse(session, TWCC_SEQERROR);
        }
        byApp.erase(origin->Id);
        condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }

    // Every call but DAT_IDENTITY's, to the calling application's session.
    TW_UINT16 Forward(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        Session* session;
        {
            std::lock_guard<std::mutex> lock(mutex);
            session = Find(origin);
            if (session == nullptr) {
                if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
                    auto* status = static_cast<TW_STATUS*>(data);
                    status->ConditionCode = condition;
                    status->Reserved = 0;
                    return TWRC_SUCCESS;
                }
                return Refuse(nullptr, TWCC_SEQERROR);
            }
        }
        // The session is the calling application's own, used on its thread.
        return session->Entry(dg, dat, msg, data);
    }
};

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_SESSION_TABLE_H
