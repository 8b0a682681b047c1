/*
 * Runs a TWAIN source's enable, transfer and disable cycle on top of SANE's start, read and
 * cancel. Enabling starts the first page and posts an event to the host's window; when the host
 * hands that event back, it learns that a transfer is ready, pulls strips, and ends the transfer,
 * which in a feeder batch starts the next sheet. The handlers share state_, page_ and scanning_,
 * which must change together: a transfer state needs a page, and a started scan needs one cancel
 * before the device closes.
 */
#include "session.h"

#include <algorithm>

#include "capabilities.h"
#include "lengths.h"
#include "sane_status.h"

namespace sanebridge {
namespace {

using dskit::Answer;
using dskit::Failure;
using dskit::Reply;
using dskit::Success;

constexpr std::uint64_t kPreferredStripBytes = 64 * 1024;

TW_UINT32 Clamp32(std::uint64_t value) { return static_cast<TW_UINT32>(std::min<std::uint64_t>(value, 0xffffffffu)); }

}  // namespace

// settings_ is built from *device_, which works because device_ is declared first in the class and
// is therefore filled first. The device must not be null.
Session::Session(std::unique_ptr<SaneDevice> device) : device_(std::move(device)), settings_(*device_) {}

// The scan is cancelled while device_ is still alive; the members are destroyed after this body.
Session::~Session() {
    EndBatch();
    events_.Close();
}

SANE_Status Session::StartPage() {
    if (device_->abandoned()) {
        return SANE_STATUS_IO_ERROR;  // it stopped answering at its last cancel
    }
    // Runs before the page starts, and so again for each sheet of a batch.
    settings_.Remember();
    page_ = std::make_unique<PageScan>(device_->handle());
    // Set before the start is tried, so that a failed start is also followed by a cancel in
    // EndBatch.
    scanning_ = true;
    const SANE_Status status = page_->Start();
    // Written at each start that reaches the device, so a sheet that does start clears an earlier
    // "empty".
    settings_.feederFoundEmpty = status == SANE_STATUS_NO_DOCS;
    if (status != SANE_STATUS_GOOD) {
        EndBatch();
        return status;
    }
    // SANE's 1-bit zero is white, its deeper zero black.
    const bool vanilla = page_->parameters().depth == 1;
    // At depth 1 with chocolate asked for, true != false inverts the samples; at depth 8 with
    // chocolate, false != false leaves them as they are.
    page_->SetInverted(vanilla != (settings_.pixelFlavor == TWPF_VANILLA));
    return SANE_STATUS_GOOD;
}

// May be called at any time and repeatedly: without a page or a started scan it does nothing.
void Session::EndBatch() {
    page_.reset();
    // Once per scan cycle, as SANE's own frontends do.
    if (scanning_) {
        device_->Cancel();
        scanning_ = false;
    }
}

// With a transfer count of 3 and one page ended, a feeder batch answers 2. Without a bound, the -1
// goes out as 0xFFFF because the field is unsigned.
TW_UINT16 Session::PendingCount() const {
    if (state_ < kTransferReady) {
        return 0;
    }
    if (!feederBatch_) {
        return 1;
    }
    // How many sheets the feeder holds, SANE cannot say: -1, unless the
    // transfer count bounds the batch.
    return settings_.xferCount > 0 ? static_cast<TW_UINT16>(settings_.xferCount - pagesEnded_)
                                   : static_cast<TW_UINT16>(0xFFFF);
}

Reply Session::Capability(TW_UINT16 msg, TW_CAPABILITY& cap) { return NegotiateCapability(settings_, msg, cap); }

Reply Session::ProcessEvent(TW_EVENT& event, const MSG& message) {
    switch (events_.Classify(message)) {
        case dskit::EventChannel::Kind::NotOurs:
            return Answer(TWRC_NOTDSEVENT);
        case dskit::EventChannel::Kind::CloseRequest:
            event.TWMessage = MSG_CLOSEDSREQ;
            break;
        case dskit::EventChannel::Kind::Scan:
            // A scan event that arrives when the source is no longer enabled, or holds no page, is
            // still claimed as ours but announces nothing.
            if (state_ == kEnabled && page_ != nullptr) {
                state_ = kTransferReady;
                event.TWMessage = MSG_XFERREADY;
            }
            break;
        case dskit::EventChannel::Kind::Stale:
            break;
    }
    return Answer(TWRC_DSEVENT);
}

Reply Session::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending) {
    switch (msg) {
        case MSG_GET:
            pending.Count = PendingCount();
            return Success();
        case MSG_ENDXFER: {
            ++pagesEnded_;
            // A page given up before its last row ends the batch, as does reaching the transfer
            // count: with a count of 3, the third end compares 3 < 3 and stops.
            const bool more = feederBatch_ && page_ != nullptr && page_->Complete() &&
                              (settings_.xferCount < 0 || pagesEnded_ < settings_.xferCount);
            pending.Count = 0;
            // Set before the next start, so that an empty feeder or a failure leaves the source
            // enabled with nothing pending.
            state_ = kEnabled;
            if (!more) {
                EndBatch();
                return Success();
            }
            // There is no cancel between sheets; they belong to one scan cycle. If the start
            // fails, StartPage has already ended the batch.
            const SANE_Status status = StartPage();
            if (status == SANE_STATUS_NO_DOCS) {
                return Success();  // the feeder is empty: the batch is complete
            }
            if (status != SANE_STATUS_GOOD) {
                return ReplyFor(status);
            }
            // Must come before PendingCount, which answers 0 in any lower state.
            state_ = kTransferReady;
            pending.Count = PendingCount();
            return Success();
        }
        default:  // MSG_RESET
            EndBatch();
            pending.Count = 0;
            state_ = kEnabled;
            return Success();
    }
}

Reply Session::SetupMemXfer(TW_SETUPMEMXFER& sizes) {
    SANE_Parameters p{};
    // A started page knows its real parameters; before that, SANE gives its estimate for the
    // current options.
    if (page_ != nullptr) {
        p = page_->parameters();
    } else if (sane_get_parameters(device_->handle(), &p) != SANE_STATUS_GOOD) {
        return Failure(TWCC_BUMMER);
    }
    // Also keeps the division below from dividing by zero.
    if (p.bytes_per_line <= 0) {
        return Failure(TWCC_BUMMER);
    }
    const auto row = static_cast<std::uint64_t>(p.bytes_per_line);
    // Whole rows only: rows of 3000 bytes give 65536 / 3000 = 21 rows, 63000 bytes. A row longer
    // than 64 KB gives 0, raised to one row.
    const std::uint64_t preferred = std::max<std::uint64_t>(1, kPreferredStripBytes / row) * row;
    sizes.MinBufSize = Clamp32(row);
    sizes.Preferred = Clamp32(preferred);
    // When SANE does not know the number of lines, the preferred size is also the largest. A short
    // page never brings the maximum below the preferred size.
    sizes.MaxBufSize = p.lines > 0 ? std::max(sizes.Preferred, Clamp32(row * static_cast<std::uint64_t>(p.lines)))
                                   : sizes.Preferred;
    return Success();
}

Reply Session::UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui) {
    if (msg == MSG_DISABLEDS) {
        // The batch is over: what the feeder holds now, the device says.
        settings_.feederFoundEmpty = false;
        EndBatch();
        events_.Close();
        state_ = kOpen;
        return Success();
    }
    if (ui.hParent == nullptr) {
        return Failure(TWCC_BADVALUE);
    }
    // There is no dialog of our own: the scan starts at once either way.
    ui.ModalUI = FALSE;
    // Read once per enable, so the whole batch keeps the same answer.
    feederBatch_ = settings_.FeederEnabled();
    pagesEnded_ = 0;
    const SANE_Status status = StartPage();
    if (status != SANE_STATUS_GOOD) {
        // SANE_STATUS_INVAL would otherwise become TWCC_BADVALUE, the same answer as for the
        // missing parent window above.
        return status == SANE_STATUS_INVAL ? Failure(TWCC_BUMMER) : ReplyFor(status);
    }
    events_.Open(static_cast<HWND>(ui.hParent));
    // Without this event the host would never be told that the page is ready, so the scan already
    // started is cancelled and the enable fails.
    if (!events_.Post(dskit::Trigger::Scan, 0)) {
        EndBatch();
        events_.Close();
        return Failure(TWCC_BUMMER);
    }
    state_ = kEnabled;
    return Success();
}

// page_ is not checked: the transfer states always have one, and this handler counts on being
// called in them.
Reply Session::ImageInfo(TW_IMAGEINFO& info) {
    page_->FillImageInfo(info, settings_.units, settings_.Resolution(false), settings_.Resolution(true));
    return Success();
}

void Session::FillLayout(const Area& area, TW_IMAGELAYOUT& layout) const {
    const double xDpi = settings_.Resolution(false);
    const double yDpi = settings_.Resolution(true);
    layout = TW_IMAGELAYOUT{};
    layout.Frame.Left = LengthFix(area.left, settings_.units, xDpi);
    layout.Frame.Top = LengthFix(area.top, settings_.units, yDpi);
    layout.Frame.Right = LengthFix(area.right, settings_.units, xDpi);
    layout.Frame.Bottom = LengthFix(area.bottom, settings_.units, yDpi);
    layout.DocumentNumber = 1;
    layout.PageNumber = static_cast<TW_UINT32>(pagesEnded_ + 1);
    layout.FrameNumber = 1;
}

Reply Session::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout) {
    if (!settings_.HasArea()) {
        return Failure(TWCC_BADPROTOCOL);
    }
    switch (msg) {
        case MSG_SET: {
            const double xDpi = settings_.Resolution(false);
            const double yDpi = settings_.Resolution(true);
            const Area wanted{FixLength(layout.Frame.Left, settings_.units, xDpi),
                              FixLength(layout.Frame.Top, settings_.units, yDpi),
                              FixLength(layout.Frame.Right, settings_.units, xDpi),
                              FixLength(layout.Frame.Bottom, settings_.units, yDpi)};
            // The reply passes through unchanged, so a host sees TWRC_CHECKSTATUS when its frame
            // was adjusted; MSG_GET then shows the area in use.
            return settings_.SetArea(wanted);
        }
        case MSG_GETDEFAULT:
            FillLayout(settings_.DefaultArea(), layout);
            return Success();
        case MSG_RESET: {
            const Reply reset = settings_.SetArea(settings_.DefaultArea());
            // Only a failure stops here; after any other reply the area now in force is reported
            // as a success.
            if (reset.rc == TWRC_FAILURE) {
                return reset;
            }
            break;
        }
        default:
            break;
    }
    FillLayout(settings_.CurrentArea(), layout);
    return Success();
}

Reply Session::ImageMemXfer(TW_IMAGEMEMXFER& block) {
    const Reply reply = page_->NextStrip(block);
    // A finished or cancelled page also counts as transferring, so the host still has to end the
    // transfer. A failure leaves the state as it was.
    if (reply.rc != TWRC_FAILURE) {
        state_ = kTransferring;
    }
    return reply;
}

}  // namespace sanebridge
