// The skeleton every data source's session stands on: the TWAIN source
// states 4 to 7, the condition code kept for DAT_STATUS, and the one route
// table that says which triplet each state allows. A source derives its
// session from SourceSession<ItsSession> and supplies the triplet handlers
// that the routes name (Capability, ProcessEvent, ...); a source without
// Palette8 answers DAT_PALETTE8 as a triplet it does not know.
#ifndef KORVANE_SOURCE_COMMON_SOURCE_SESSION_H
#define KORVANE_SOURCE_COMMON_SOURCE_SESSION_H

#include "KorvaneTwain.h"
#include "reply.h"
#include "triplet_routes.h"

namespace dskit {

enum State : int {
    kOpen = 4,
    kEnabled = 5,
    kTransferReady = 6,
    kTransferring = 7,
};

// Which triplet is allowed in which states. DAT_IDENTITY, which opens and
// closes sessions, is answered outside them.
template <typename S>
inline const Route<S> kSourceRoutes[] = {
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET, kOpen, kTransferring, OnCapability<S>},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, kOpen, kTransferring, OnCapability<S>},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT, kOpen, kTransferring, OnCapability<S>},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET, kOpen, kOpen, OnCapability<S>},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET, kOpen, kOpen, OnCapability<S>},
    {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, kEnabled, kTransferring, OnEvent<S>},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, kOpen, kTransferring, OnPending<S>},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, kTransferReady, kTransferring, OnPending<S>},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, kTransferReady, kTransferReady, OnPending<S>},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, kOpen, kTransferReady, OnSetupMemXfer<S>},
    {DG_CONTROL, DAT_STATUS, MSG_GET, kOpen, kTransferring, OnStatus<S>},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, kOpen, kOpen, OnUserInterface<S>},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, kEnabled, kEnabled, OnUserInterface<S>},
    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, kTransferReady, kTransferring, OnImageInfo<S>},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, kOpen, kTransferReady, OnImageLayout<S>},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, kOpen, kTransferReady, OnImageLayout<S>},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, kOpen, kOpen, OnImageLayout<S>},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, kOpen, kOpen, OnImageLayout<S>},
    {DG_IMAGE, DAT_PALETTE8, MSG_GET, kOpen, kTransferReady, Palette8Route<S>()},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, kTransferReady, kTransferring, OnImageMemXfer<S>},
};

template <typename Derived>
class SourceSession {
public:
    // One call from the application; the reply's condition code is kept
    // for DAT_STATUS.
    TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return Dispatch(kSourceRoutes<Derived>, static_cast<Derived&>(*this), state_, condition_, dg, dat, msg,
                        data);
    }

    int state() const { return state_; }
    // MSG_CLOSEDS is allowed: the session may end.
    bool MayClose() const { return state_ == kOpen; }
    // Keeps the condition code of a call answered outside the session.
    void SetCondition(TW_UINT16 cc) { condition_ = cc; }

    Reply Status(TW_STATUS& status) {
        status.ConditionCode = condition_;
        status.Reserved = 0;
        return Success();
    }

protected:
    SourceSession() = default;
    ~SourceSession() = default;

    int state_ = kOpen;
    TW_UINT16 condition_ = TWCC_SUCCESS;
};

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_SOURCE_SESSION_H
