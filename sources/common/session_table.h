// The sessions of a source module, one per application (told apart by the
// Id its manager gave it, each opening the source once), and what a call
// made without a session answers: state 3 knows nothing but the status of
// its last refusal.
#ifndef KORVANE_SOURCE_COMMON_SESSION_TABLE_H
#define KORVANE_SOURCE_COMMON_SESSION_TABLE_H

#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "KorvaneTwain.h"

namespace dskit {

template <typename S, typename = void>
struct HasOpened : std::false_type {};
template <typename S>
struct HasOpened<S, std::void_t<decltype(std::declval<S&>().Opened())>> : std::true_type {};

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

    // DAT_IDENTITY, which lists the source and opens and closes sessions.
    // `describe(identity)` fills the identity MSG_GET answers, or returns
    // why not (a condition code); `open(origin, identity, cc)` makes the
    // application's session and fills the identity, or gives null and why.
    // A session with Opened() has it called once it is in the table,
    // without the lock (it may call the manager, which may call us).
    template <typename Describe, typename Open>
    TW_UINT16 Identity(pTW_IDENTITY origin, TW_UINT16 msg, TW_MEMREF data, Describe describe, Open open) {
        std::unique_lock<std::mutex> lock(mutex);
        Session* session = Find(origin);
        auto* identity = static_cast<TW_IDENTITY*>(data);
        switch (msg) {
            case MSG_GET: {
                if (identity == nullptr) {
                    return Refuse(session, TWCC_BADVALUE);
                }
                const TW_UINT16 cc = describe(*identity);
                return cc == TWCC_SUCCESS ? TW_UINT16{TWRC_SUCCESS} : Refuse(session, cc);
            }
            case MSG_OPENDS: {
                if (origin == nullptr || identity == nullptr) {
                    return Refuse(session, TWCC_BADVALUE);
                }
                if (session != nullptr) {
                    return Refuse(session, TWCC_SEQERROR);
                }
                TW_UINT16 cc = TWCC_BUMMER;
                std::unique_ptr<Session> opened = open(*origin, *identity, cc);
                if (!opened) {
                    return Refuse(nullptr, cc);
                }
                Session& own = *opened;
                byApp[origin->Id] = std::move(opened);
                condition = TWCC_SUCCESS;
                lock.unlock();
                if constexpr (HasOpened<Session>::value) {
                    own.Opened();
                }
                return TWRC_SUCCESS;
            }
            case MSG_CLOSEDS:
                return Close(session, origin);
            default:
                return Refuse(session, TWCC_BADPROTOCOL);
        }
    }

    // DS_Entry of a source whose identity `describe` and `open` give.
    template <typename Describe, typename Open>
    TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                    Describe describe, Open open) {
        if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
            return Identity(origin, msg, data, describe, open);
        }
        return Forward(origin, dg, dat, msg, data);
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

// A source module's one table of its sessions.
template <typename Session>
SessionTable<Session>& TheSessions() {
    static SessionTable<Session> table;
    return table;
}

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_SESSION_TABLE_H
