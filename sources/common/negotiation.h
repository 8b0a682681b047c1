// DG_CONTROL / DAT_CAPABILITY over a source's settings: MSG_GET answers the
// capability's whole view, MSG_GETCURRENT and MSG_GETDEFAULT a one-value,
// MSG_RESET restores the default and answers the value it left, MSG_SET
// takes a one-value for the settings to store. A source fills in what is
// its own through `Settings`, which has
//   bool View(TW_UINT16 cap, CapView& view)  the capability as it stands;
//                                            false: the source lacks it
//   bool Refuses(TW_UINT16 cap)              MSG_SET and MSG_RESET refused
//   void Reset(TW_UINT16 cap)                back to the default
//   Reply Store(TW_UINT16 cap, const CapView& view, TW_UINT16 itemType,
//               TW_UINT32 item)              one value the application sent
#ifndef KORVANE_SOURCE_COMMON_NEGOTIATION_H
#define KORVANE_SOURCE_COMMON_NEGOTIATION_H

#include "KorvaneTwain.h"
#include "cap_view.h"
#include "containers.h"
#include "reply.h"

namespace dskit {

template <typename Settings>
Reply Negotiate(Settings& settings, TW_UINT16 msg, TW_CAPABILITY& cap) {
    CapView view;
    if (!settings.View(cap.Cap, view)) {
        return Failure(TWCC_BADCAP);
    }
    switch (msg) {
        case MSG_GET:
            return AnswerWith(cap, view, true, view.current);
        case MSG_GETCURRENT:
            return AnswerWith(cap, view, false, view.current);
        case MSG_GETDEFAULT:
            return AnswerWith(cap, view, false, view.defaultValue);
        case MSG_RESET: {
            if (settings.Refuses(cap.Cap)) {
                return Failure(TWCC_BADVALUE);
            }
            settings.Reset(cap.Cap);
            // A reset can take the capability away (a mode without it): no
            // answer is made up from an empty view.
            CapView after;
            if (!settings.View(cap.Cap, after)) {
                return Failure(TWCC_BADCAP);
            }
            return AnswerWith(cap, after, false, after.current);
        }
        case MSG_SET: {
            if (settings.Refuses(cap.Cap)) {
                return Failure(TWCC_BADVALUE);
            }
            TW_UINT16 itemType;
            TW_UINT32 item;
            if (cap.ConType != TWON_ONEVALUE || !ReadOneValue(cap.hContainer, itemType, item)) {
                return Failure(TWCC_BADVALUE);
            }
            return settings.Store(cap.Cap, view, itemType, item);
        }
        default:
            return Failure(TWCC_BADPROTOCOL);
    }
}

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_NEGOTIATION_H
