// A source's state machine as a table: each triplet the source answers,
// the TWAIN states it may come in, and the session member that answers it
// (none: the source does not answer it).
// What the table refuses gets TWCC_BADPROTOCOL (a triplet it does not
// know), TWCC_SEQERROR (not in this state) or TWCC_BADVALUE (no record),
// as a real source answers; every answer's condition code but DAT_STATUS's
// is kept for DAT_STATUS.
#ifndef KORVANE_SOURCE_COMMON_TRIPLET_ROUTES_H
#define KORVANE_SOURCE_COMMON_TRIPLET_ROUTES_H

#include <windows.h>

#include <cstddef>
#include <type_traits>
#include <utility>

#include "KorvaneTwain.h"
#include "reply.h"

namespace dskit {

template <typename Session>
struct Route {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    int firstState;
    int lastState;
    Reply (*handle)(Session& session, TW_UINT16 msg, TW_MEMREF data);
};

template <typename Record>
Record& As(TW_MEMREF data) {
    return *static_cast<Record*>(data);
}

// The handlers, each passing its record to the session member of that name.
template <typename S>
Reply OnCapability(S& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.Capability(msg, As<TW_CAPABILITY>(data));
}
// Every source's MSG_PROCESSEVENT begins alike: no notification unless the
// source gives one, and a message to look at.
template <typename S>
Reply OnEvent(S& s, TW_UINT16, TW_MEMREF data) {
    TW_EVENT& event = As<TW_EVENT>(data);
    event.TWMessage = MSG_NULL;
    const MSG* message = static_cast<const MSG*>(event.pEvent);
    if (message == nullptr) {
        return Failure(TWCC_BADVALUE);
    }
    return s.ProcessEvent(event, *message);
}
template <typename S>
Reply OnPending(S& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.PendingTransfers(msg, As<TW_PENDINGXFERS>(data));
}
template <typename S>
Reply OnSetupMemXfer(S& s, TW_UINT16, TW_MEMREF data) {
    return s.SetupMemXfer(As<TW_SETUPMEMXFER>(data));
}
template <typename S>
Reply OnStatus(S& s, TW_UINT16, TW_MEMREF data) {
    return s.Status(As<TW_STATUS>(data));
}
template <typename S>
Reply OnUserInterface(S& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.UserInterface(msg, As<TW_USERINTERFACE>(data));
}
template <typename S>
Reply OnImageInfo(S& s, TW_UINT16, TW_MEMREF data) {
    return s.ImageInfo(As<TW_IMAGEINFO>(data));
}
template <typename S>
Reply OnImageLayout(S& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.ImageLayout(msg, As<TW_IMAGELAYOUT>(data));
}
template <typename S>
Reply OnPalette8(S& s, TW_UINT16, TW_MEMREF data) {
    return s.Palette8(As<TW_PALETTE8>(data));
}
template <typename S>
Reply OnImageMemXfer(S& s, TW_UINT16, TW_MEMREF data) {
    return s.ImageMemXfer(As<TW_IMAGEMEMXFER>(data));
}

template <typename S, typename = void>
struct AnswersPalette8 : std::false_type {};
template <typename S>
struct AnswersPalette8<S, std::void_t<decltype(std::declval<S&>().Palette8(std::declval<TW_PALETTE8&>()))>>
    : std::true_type {};

// A session without Palette8 has no handler there: the triplet is unknown.
template <typename S>
constexpr Reply (*Palette8Route())(S&, TW_UINT16, TW_MEMREF) {
    if constexpr (AnswersPalette8<S>::value) {
        return OnPalette8<S>;
    } else {
        return nullptr;
    }
}

// Answers one call in `state`; `condition` keeps the condition code.
template <typename Session, std::size_t N>
TW_UINT16 Dispatch(const Route<Session> (&routes)[N], Session& session, int state, TW_UINT16& condition,
                   TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    const Route<Session>* route = nullptr;
    for (const Route<Session>& r : routes) {
        if (r.dg == dg && r.dat == dat && r.msg == msg && r.handle != nullptr) {
            route = &r;
            break;
        }
    }
    Reply reply;
    if (route == nullptr) {
        reply = Failure(TWCC_BADPROTOCOL);
    } else if (state < route->firstState || state > route->lastState) {
        reply = Failure(TWCC_SEQERROR);
    } else if (data == nullptr) {
        reply = Failure(TWCC_BADVALUE);
    } else {
        reply = route->handle(session, msg, data);
    }
    // Asking for the status does not change it.
    if (route == nullptr || route->dat != DAT_STATUS) {
        condition = reply.cc;
    }
    return reply.rc;
}

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_TRIPLET_ROUTES_H
