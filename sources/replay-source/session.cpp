/*
 * Answers a host's TWAIN calls from a recorded session in place of a device. Entry counts the
 * call, has it routed to the handler for its triplet and ends in Notify, which makes or posts the
 * source's own messages that have come due. Reads are looked up as questions, while calls that
 * change something are matched as steps. The handlers share the matcher's place in the recording,
 * the source state and posted_, the mark of a notification waiting in the host's window until
 * ProcessEvent answers it.
 */
#include "session.h"

#include <cstring>
#include <utility>

#include "app_buffer.h"
#include "capability_record.h"
#include "manager_entry.h"
#include "record_codec.h"
#include "twain_names.h"

namespace replay {
namespace {

using dskit::Failure;
using session::Call;

template <typename Record>
bool CopyAfter(const Call& call, Record& record) {
    // The size must match exactly, since the copy fills the whole record; on a mismatch the
    // caller's record keeps what it held.
    if (call.after.encoding != session::Encoding::kRecord || call.after.bytes.size() != sizeof(Record)) {
        return false;
    }
    std::memcpy(&record, call.after.bytes.data(), sizeof(Record));
    return true;
}

bool Is(const Call& call, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
    return call.dg == dg && call.dat == dat && call.msg == msg;
}

bool Never(const Call&) { return false; }

// A transfer's strips and its end stay within their page and session.
bool EndsPage(const Call& call) { return call.dat == DAT_PENDINGXFERS || call.dat == DAT_USERINTERFACE; }

// Read from what the host sent, not from the answer, so a call that failed still tells its
// capability. A record that cannot be decoded gives 0.
TW_UINT16 CapOf(const Call& call) {
    CapabilityRecord record;
    return ReadCapability(call.before, record) ? record.cap : TW_UINT16{0};
}

// The first two bytes, low byte first: 01 00 gives 1. A record that is shorter or encoded
// otherwise gives 0, the same as no dialog.
TW_UINT16 ShowUIOf(const session::RecordData& record) {
    return record.encoding == session::Encoding::kRecord && record.bytes.size() >= 2
               ? static_cast<TW_UINT16>(record.bytes[0] | (record.bytes[1] << 8))
               : TW_UINT16{0};
}

// Frame is the first member of the layout, so the record's opening bytes are compared with it; the
// document, page and frame numbers after it may differ.
bool SameFrame(const Call& call, const TW_IMAGELAYOUT& layout) {
    return call.before.encoding == session::Encoding::kRecord && call.before.bytes.size() == sizeof(TW_IMAGELAYOUT) &&
           std::memcmp(call.before.bytes.data(), &layout.Frame, sizeof(layout.Frame)) == 0;
}

// A capability call is named with its capability, because the triplet alone reads the same for all
// of them.
std::string Named(const Call& call) {
    return call.dat == DAT_CAPABILITY ? scan::CapabilityTriplet(call.msg, CapOf(call))
                                      : scan::TripletName(call.dg, call.dat, call.msg);
}

}  // namespace

// matcher_ is built from recording_.calls by its own initializer, so recording_ must stay declared
// before it in the class.
Session::Session(Recording recording, Settings settings, const TW_IDENTITY& app, const TW_IDENTITY& self,
                 DSMENTRYPROC manager)
    : recording_(std::move(recording)), settings_(std::move(settings)), app_(app), self_(self), manager_(manager) {}

TW_UINT16 Session::Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    ++calls_;
    TW_UINT16 rc;
    // Not in the skeleton's routes: no other source of ours answers them.
    if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2)) {
        // A null record is refused before the matcher is asked, so it uses up no recorded step.
        const Reply reply = data != nullptr ? RegisterCallback(dat, msg) : Failure(TWCC_BADVALUE);
        SetCondition(reply.cc);
        rc = reply.rc;
    } else {
        rc = SourceSession<Session>::Entry(dg, dat, msg, data);
    }
    // The return code is already held in rc, so calls that a host's callback makes in here cannot
    // change what this call returns.
    Notify();
    return rc;
}

void Session::Notify() {
    // A callback reached through TellManager may call Entry, which ends here again. The nested run
    // leaves at once; the outer loop asks for the next step afresh and so sees what those calls
    // made due.
    if (notifying_) {
        return;
    }
    notifying_ = true;
    // One message at a time waits in the window: the loop stops while posted_ is set, and resumes
    // after ProcessEvent has cleared it, in the Notify that ends that same call.
    for (const SourceCall* next = matcher_.NextStep(); next != nullptr && !posted_; next = matcher_.NextStep()) {
        const bool ownEvent = next->call.dat == DAT_EVENT;
        if (!ownEvent && !next->bySource) {
            break;  // the host's next request
        }
        const TW_UINT16 message = Notification(*next);
        if (!ownEvent) {
            // The state the notification puts the source in, before a
            // callback hears it and asks for the image.
            const int before = state_;
            if (message == MSG_XFERREADY && state_ == dskit::kEnabled) {
                state_ = dskit::kTransferReady;
            }
            if (TellManager(message)) {
                matcher_.Take(*next);
                continue;
            }
            // The host did not hear it, so the state goes back; if the message is then posted,
            // ProcessEvent makes the move to kTransferReady instead.
            state_ = before;
        }
        if (ownEvent && state_ < dskit::kEnabled) {
            break;  // posted once the host enables the source
        }
        if (state_ < dskit::kEnabled) {
            // No window to post to: the host cannot hear it at all.
            const std::string name = "the source's " + scan::TripletName(DG_CONTROL, DAT_NULL, message);
            Diverged(name, "the manager to take it", "a refusal, and no window to post it to", TWCC_SEQERROR);
            // Taken although nobody heard it, so that the steps recorded after it can still come
            // up.
            matcher_.Take(*next);
            continue;
        }
        // The step is not taken yet: ProcessEvent does that when the host brings the message back.
        // If the post fails, posted_ stays false and the Notify after the next call tries again.
        posted_ = events_.Post(dskit::Trigger::Scan, 0);
        break;
    }
    notifying_ = false;
}

// The source is the origin here and the host the destination, the reverse of a host's call. Having
// no manager entry counts as a refusal, which leads Notify to post the message.
bool Session::TellManager(TW_UINT16 message) {
    const DSMENTRYPROC manager = ManagerEntry(manager_);
    return manager != nullptr && manager(&self_, &app_, DG_CONTROL, DAT_NULL, message, nullptr) == TWRC_SUCCESS;
}

Reply Session::RegisterCallback(TW_UINT16 dat, TW_UINT16 msg) {
    const std::string name = scan::TripletName(DG_CONTROL, dat, msg);
    if (msg != MSG_REGISTER_CALLBACK) {
        return Failure(TWCC_BADPROTOCOL);
    }
    const auto same = [dat](const Call& call) { return Is(call, DG_CONTROL, dat, MSG_REGISTER_CALLBACK); };
    const SourceCall* found = matcher_.Step(same, Never);
    // A host may register at another point than the recorded one did; an equal call elsewhere in
    // the recording still supplies the answer.
    if (found == nullptr) {
        found = matcher_.Anywhere(same);
    }
    if (found == nullptr) {
        return Diverged(name, ExpectedNext(), name + ", which it never answered", TWCC_BADVALUE);
    }
    return Recorded(*found);
}

// A recorded refusal is an answer too: the host gets the same code and condition, and no
// divergence is reported.
Reply Session::Recorded(const SourceCall& call) const { return Reply{call.call.returnCode, call.condition}; }

std::string Session::ExpectedNext() const {
    const SourceCall* next = matcher_.NextStep();
    if (next == nullptr) {
        return "no further step";
    }
    return next->bySource ? "the source's " + Named(next->call) : Named(next->call);
}

Reply Session::Diverged(const std::string& call, const std::string& expected, const std::string& came,
                        TW_UINT16 cc) {
    // The product name is a fixed array that may be filled to its end without a terminating zero,
    // so its length is bounded by the array.
    Report(settings_, "divergence at call " + std::to_string(calls_) + " to \"" +
                          std::string(recording_.source.ProductName,
                                      strnlen(recording_.source.ProductName, sizeof(recording_.source.ProductName))) +
                          "\", " + call + ": the recording expected " + expected + "; came " + came);
    return Failure(cc);
}

template <typename Record>
Reply Session::AnswerPlain(const SourceCall* found, Record& record, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
    const std::string name = scan::TripletName(dg, dat, msg);
    if (found == nullptr) {
        return Diverged(name, ExpectedNext(), name + ", which it never answered", TWCC_BADVALUE);
    }
    // When the recorded record does not fit, the host's record stays as it came and the recorded
    // return code is still given.
    CopyAfter(found->call, record);
    return Recorded(*found);
}

Reply Session::Capability(TW_UINT16 msg, TW_CAPABILITY& cap) {
    if (msg == MSG_SET) {
        return SetCapability(cap);
    }
    const TW_UINT16 id = cap.Cap;
    const auto same = [msg, id](const Call& call) { return Is(call, DG_CONTROL, DAT_CAPABILITY, msg) && CapOf(call) == id; };
    // Reading a capability leaves the source as it is, so it is a question; a reset changes values
    // and is matched as a step, with any equal reset as the second choice.
    const SourceCall* found = msg == MSG_RESET ? matcher_.Step(same, Never) : matcher_.Question(same);
    if (found == nullptr && msg == MSG_RESET) {
        found = matcher_.Anywhere(same);
    }
    const std::string name = scan::CapabilityTriplet(msg, id);
    // Never asked, but set: the value the host set is the current one.
    const auto setTo = [id](const Call& call) {
        // A set that was refused, or accepted with TWRC_CHECKSTATUS, does not count: the value
        // asked for need not be the one the source took.
        return Is(call, DG_CONTROL, DAT_CAPABILITY, MSG_SET) && call.returnCode == TWRC_SUCCESS && CapOf(call) == id;
    };
    // With a resolution set to 75 and never read in the recording, MSG_GETCURRENT is answered with
    // 75. MSG_GET and MSG_GETDEFAULT get no such answer, as a set value shows neither the choices
    // nor the default.
    const SourceCall* set = found == nullptr && msg == MSG_GETCURRENT ? matcher_.Latest(setTo) : nullptr;
    if (found == nullptr && set == nullptr) {
        return Diverged(name, ExpectedNext(), name + ", which it never answered", TWCC_BADVALUE);
    }
    CapabilityRecord answer;
    if (set != nullptr) {
        if (!ReadCapability(set->call.before, answer) || !answer.hasContainer) {
            return Diverged(name, ExpectedNext(), name + ", which it never answered", TWCC_BADVALUE);
        }
        // The host receives a container of its own and has to free it. cap is written after the
        // allocation has succeeded, so a failure leaves the host's fields alone.
        TW_HANDLE container = NewContainer(answer);
        if (container == nullptr) {
            return Failure(TWCC_LOWMEMORY);
        }
        cap.ConType = answer.conType;
        cap.hContainer = container;
        return dskit::Success();
    }
    // For a recorded failure, or a success without a container, the type and handle stay as the
    // host passed them; the recorded code is returned either way.
    if (found->call.returnCode == TWRC_SUCCESS && ReadCapability(found->call.after, answer) && answer.hasContainer) {
        TW_HANDLE container = NewContainer(answer);
        if (container == nullptr) {
            return Failure(TWCC_LOWMEMORY);
        }
        cap.ConType = answer.conType;
        cap.hContainer = container;
    }
    return Recorded(*found);
}

Reply Session::SetCapability(const TW_CAPABILITY& cap) {
    const CapabilityRecord request = RequestOf(cap);
    const auto same = [&request](const Call& call) {
        CapabilityRecord recorded;
        // The value has to match as well as the capability, or a host setting 50 would be given
        // the answer recorded for 75.
        return Is(call, DG_CONTROL, DAT_CAPABILITY, MSG_SET) && ReadCapability(call.before, recorded) &&
               SameValue(recorded, request);
    };
    const SourceCall* found = matcher_.Step(same, Never);
    if (found == nullptr) {
        found = matcher_.Anywhere(same);
    }
    if (found != nullptr) {
        return Recorded(*found);
    }
    const std::string name = scan::CapabilityTriplet(MSG_SET, cap.Cap);
    // Reached when no recorded set has this value. The first recorded set of the same capability
    // is named in the report: 75 expected, 50 came. Without one, the report says that no change
    // was expected.
    for (const SourceCall& recorded : recording_.calls) {
        CapabilityRecord value;
        if (Is(recorded.call, DG_CONTROL, DAT_CAPABILITY, MSG_SET) && ReadCapability(recorded.call.before, value) &&
            value.cap == cap.Cap) {
            return Diverged(name, scan::CapabilityName(cap.Cap) + " set to " + ValueText(value),
                            scan::CapabilityName(cap.Cap) + " set to " + ValueText(request), TWCC_BADVALUE);
        }
    }
    return Diverged(name, "no change to " + scan::CapabilityName(cap.Cap),
                    scan::CapabilityName(cap.Cap) + " set to " + ValueText(request), TWCC_BADVALUE);
}

Reply Session::ProcessEvent(TW_EVENT& event, const MSG& message) {
    // A message that is not ours goes back for the host to dispatch itself; a stale one is ours,
    // and is swallowed without looking at the recording.
    switch (events_.Classify(message)) {
        case dskit::EventChannel::Kind::NotOurs:
            return dskit::Answer(TWRC_NOTDSEVENT);
        case dskit::EventChannel::Kind::Stale:
            return dskit::Answer(TWRC_DSEVENT);
        default:
            break;
    }
    // Cleared before anything else is decided, so that the Notify ending this call can post the
    // next notification.
    posted_ = false;
    const SourceCall* next = matcher_.NextStep();
    // The host went another way since it was posted: nothing to say.
    if (next == nullptr || (next->call.dat != DAT_EVENT && !next->bySource)) {
        return dskit::Answer(TWRC_DSEVENT);
    }
    matcher_.Take(*next);
    event.TWMessage = Notification(*next);
    if (event.TWMessage == MSG_XFERREADY && state_ == dskit::kEnabled) {
        state_ = dskit::kTransferReady;
    }
    // A notification recorded as DAT_NULL has no event return code of its own, so TWRC_DSEVENT is
    // given; a recorded DAT_EVENT brings its own code.
    return next->bySource ? dskit::Answer(TWRC_DSEVENT) : Recorded(*next);
}

Reply Session::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending) {
    const auto same = [msg](const Call& call) { return Is(call, DG_CONTROL, DAT_PENDINGXFERS, msg); };
    if (msg == MSG_GET) {
        return AnswerPlain(matcher_.Question(same), pending, DG_CONTROL, DAT_PENDINGXFERS, msg);
    }
    // The search is bounded by a user interface call, and there is no second look elsewhere: the
    // end of another session's page would bring that session's count of pending images.
    const SourceCall* found = matcher_.Step(same, [](const Call& call) { return call.dat == DAT_USERINTERFACE; });
    if (found == nullptr) {
        const std::string name = scan::TripletName(DG_CONTROL, DAT_PENDINGXFERS, msg);
        return Diverged(name, ExpectedNext(), name, TWCC_SEQERROR);
    }
    CopyAfter(found->call, pending);
    if (found->call.returnCode == TWRC_SUCCESS) {
        // The count is the recorded one, copied just above. After MSG_ENDXFER a count of 2 means
        // another image is ready, and 0 goes back to kEnabled; MSG_RESET goes to kEnabled whatever
        // the count.
        state_ = msg == MSG_ENDXFER && pending.Count != 0 ? dskit::kTransferReady : dskit::kEnabled;
    }
    return Recorded(*found);
}

Reply Session::SetupMemXfer(TW_SETUPMEMXFER& sizes) {
    const auto same = [](const Call& call) { return Is(call, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET); };
    return AnswerPlain(matcher_.Question(same), sizes, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET);
}

Reply Session::UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui) {
    const std::string name = scan::TripletName(DG_CONTROL, DAT_USERINTERFACE, msg);
    if (msg == MSG_DISABLEDS) {
        const SourceCall* found =
            matcher_.Step([](const Call& call) { return Is(call, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS); }, Never);
        // Done whether or not the recording holds this step: the window is let go and posted_
        // cleared, so that a later enable can post again.
        events_.Close();
        posted_ = false;
        state_ = dskit::kOpen;
        // Refused, the host could never close the source: it is told, and let go.
        if (found == nullptr) {
            Diverged(name, ExpectedNext(), name, TWCC_SEQERROR);
        }
        return dskit::Success();
    }
    const HWND parent = static_cast<HWND>(ui.hParent);
    // Posted notifications need a window to go to. This is tested before the search, so a refused
    // call uses up no recorded step.
    if (parent == nullptr) {
        return Failure(TWCC_BADVALUE);
    }
    const TW_UINT16 showUI = ui.ShowUI;
    const SourceCall* found = matcher_.Step(
        [showUI](const Call& call) {
            return Is(call, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS) && ShowUIOf(call.before) == showUI;
        },
        Never);
    if (found == nullptr) {
        return Diverged(name, ExpectedNext(), name + (showUI ? " with" : " without") + " the source's dialog",
                        TWCC_BADVALUE);
    }
    if (found->call.returnCode == TWRC_SUCCESS) {
        const session::RecordData& after = found->call.after;
        // ModalUI is the second 16-bit field, bytes 2 and 3 with the low byte first. The recorded
        // parent window is not copied, as it belonged to the recorded host.
        if (after.bytes.size() >= 4) {
            ui.ModalUI = static_cast<TW_BOOL>(after.bytes[2] | (after.bytes[3] << 8));
        }
        // The window is opened and the state raised before this call ends, because the Notify that
        // follows may already have a recorded message to post.
        events_.Open(parent);
        posted_ = false;
        state_ = dskit::kEnabled;
    }
    return Recorded(*found);
}

Reply Session::ImageInfo(TW_IMAGEINFO& info) {
    const auto same = [](const Call& call) { return Is(call, DG_IMAGE, DAT_IMAGEINFO, MSG_GET); };
    return AnswerPlain(matcher_.Question(same), info, DG_IMAGE, DAT_IMAGEINFO, MSG_GET);
}

Reply Session::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout) {
    const auto same = [msg](const Call& call) { return Is(call, DG_IMAGE, DAT_IMAGELAYOUT, msg); };
    if (msg == MSG_GET || msg == MSG_GETDEFAULT) {
        return AnswerPlain(matcher_.Question(same), layout, DG_IMAGE, DAT_IMAGELAYOUT, msg);
    }
    const TW_IMAGELAYOUT request = layout;
    // A set has to name the recorded frame, while the other messages that get here match by
    // message alone.
    const auto sameStep = [&](const Call& call) { return same(call) && (msg != MSG_SET || SameFrame(call, request)); };
    const SourceCall* found = matcher_.Step(sameStep, Never);
    if (found == nullptr) {
        found = matcher_.Anywhere(sameStep);
    }
    const std::string name = scan::TripletName(DG_IMAGE, DAT_IMAGELAYOUT, msg);
    if (found == nullptr) {
        return Diverged(name, ExpectedNext(), name + (msg == MSG_SET ? " to a frame it never set" : ""),
                        TWCC_BADVALUE);
    }
    // The recorded answer replaces the request, so a frame the source adjusted comes back
    // adjusted.
    CopyAfter(found->call, layout);
    return Recorded(*found);
}

Reply Session::Palette8(TW_PALETTE8& palette) {
    const auto same = [](const Call& call) { return Is(call, DG_IMAGE, DAT_PALETTE8, MSG_GET); };
    return AnswerPlain(matcher_.Question(same), palette, DG_IMAGE, DAT_PALETTE8, MSG_GET);
}

Reply Session::ImageMemXfer(TW_IMAGEMEMXFER& block) {
    const std::string name = scan::TripletName(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET);
    // The search ends where the page does: if three strips were recorded before the end of the
    // transfer, a fourth request is a divergence and does not run on into the next page.
    const SourceCall* found =
        matcher_.Step([](const Call& call) { return Is(call, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET); }, EndsPage);
    if (found == nullptr) {
        return Diverged(name, ExpectedNext(), "another strip", TWCC_SEQERROR);
    }
    session::StripRecord strip;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!session::DecodeStrip(found->call.after, strip, error) || !session::InflateStrip(strip, bytes, error)) {
        return Diverged(name, "a strip it holds", "a strip its file cannot give: " + error, TWCC_BUMMER);
    }
    if (!bytes.empty()) {
        const dskit::BufferAccess buffer(block.Memory);
        // Tested against the inflated size before a byte is copied: a strip of 5000 bytes is
        // refused for a buffer of 4096, which stays untouched.
        if (buffer.bytes() == nullptr || buffer.length() < bytes.size()) {
            return Diverged(name, "a buffer of at least " + std::to_string(bytes.size()) + " bytes",
                            "one of " + std::to_string(buffer.length()), TWCC_BADVALUE);
        }
        std::memcpy(buffer.bytes(), bytes.data(), bytes.size());
    }
    // The recorded fields carry the memory description of the recorded host, whose pointer means
    // nothing here, so the host's own is kept and put back.
    const TW_MEMORY memory = block.Memory;
    block = strip.fields;
    block.Memory = memory;
    // TWRC_XFERDONE counts as well: after the last strip the source stays in kTransferring until
    // the host ends the transfer through PendingTransfers.
    if (found->call.returnCode != TWRC_FAILURE) {
        state_ = dskit::kTransferring;
    }
    return Recorded(*found);
}

}  // namespace replay
