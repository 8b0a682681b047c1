// One application's connection to the replay source: the TWAIN source
// states (sources/common) driven by the recorded answers, which a
// CallMatcher finds for each request. A request the recording cannot
// answer is refused (TWRC_FAILURE, TWCC_BADVALUE, or TWCC_SEQERROR for a
// step out of sequence) and reported as a divergence: which call, what the
// recording expected, what came.
//
// The source's own notifications are made where the recording holds them:
// a recorded DAT_NULL is made into the manager at the end of the host's
// call it followed (a host's callback may then hear it before that call
// returns, as from a source that notifies within the call); a manager that
// refuses it, or none at all, and a recorded event a host was answered
// with, are posted to the host's window and answered at its
// MSG_PROCESSEVENT, as a TWAIN 1.x source does.
#ifndef KORVANE_REPLAY_SESSION_H
#define KORVANE_REPLAY_SESSION_H

#include <cstdint>
#include <string>

#include "KorvaneTwain.h"
#include "call_matcher.h"
#include "event_channel.h"
#include "recording.h"
#include "replay_settings.h"
#include "reply.h"
#include "source_session.h"

namespace replay {

using dskit::Reply;

class Session : public dskit::SourceSession<Session> {
public:
    // `app` is the host that opened the source, `self` the source as opened,
    // `manager` the entry its manager gave it (or null).
    Session(Recording recording, Settings settings, const TW_IDENTITY& app, const TW_IDENTITY& self,
            DSMENTRYPROC manager);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every call; a notification that has become due is made after it.
    TW_UINT16 Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    // Makes or posts the notifications that have become due; not within
    // itself (a host's callback calling the source again).
    void Notify();
    // In the table, after MSG_OPENDS: a notification the recording shows
    // right after the open.
    void Opened() { Notify(); }
    // Not while a notification is being made: a host's callback that
    // closes the source would end the session under it.
    bool MayClose() const { return !notifying_ && SourceSession<Session>::MayClose(); }

    Reply Capability(TW_UINT16 msg, TW_CAPABILITY& cap);
    Reply ProcessEvent(TW_EVENT& event, const MSG& message);
    Reply PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending);
    Reply SetupMemXfer(TW_SETUPMEMXFER& sizes);
    Reply UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui);
    Reply ImageInfo(TW_IMAGEINFO& info);
    Reply ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout);
    Reply Palette8(TW_PALETTE8& palette);
    Reply ImageMemXfer(TW_IMAGEMEMXFER& block);

private:
    // A plain record's recorded answer, copied to the host's record.
    template <typename Record>
    Reply AnswerPlain(const SourceCall* found, Record& record, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg);
    Reply Recorded(const SourceCall& call) const;
    // Reports the divergence and refuses the call with `cc`.
    Reply Diverged(const std::string& call, const std::string& expected, const std::string& came, TW_UINT16 cc);
    // What the recording expects next, for a report.
    std::string ExpectedNext() const;
    Reply SetCapability(const TW_CAPABILITY& cap);
    // DAT_CALLBACK and DAT_CALLBACK2, from a manager that passes them on.
    Reply RegisterCallback(TW_UINT16 dat, TW_UINT16 msg);
    // True when the manager took the notification.
    bool TellManager(TW_UINT16 message);

    Recording recording_;
    Settings settings_;
    CallMatcher matcher_{recording_.calls};
    dskit::EventChannel events_{"Korvane Replay Source Event"};
    TW_IDENTITY app_;
    TW_IDENTITY self_;
    DSMENTRYPROC manager_;
    bool posted_ = false;
    bool notifying_ = false;
    std::uint64_t calls_ = 0;  // the host's calls to this source so far
};

}  // namespace replay

#endif  // KORVANE_REPLAY_SESSION_H
