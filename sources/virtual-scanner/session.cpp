/*
 * Runs the source's side of a TWAIN session as a state machine over the feeder, the transfer, the
 * dialog and the event channel. Enabling loads paper and posts a trigger; when the host passes
 * that message back through ProcessEvent, a batch starts and the host is told that a transfer is
 * ready. Strips then come from the transfer, and ending each image either prepares the next one or
 * returns to the enabled state. The settings in scan_ are shared by all of these steps, and state_
 * decides which triggers still count.
 */
#include "session.h"

#include <algorithm>

#include "capabilities.h"
#include "image_records.h"

namespace vscan {

Session::Session(const Behaviour& behaviour) : behaviour_(behaviour) {
    scan_.bed = behaviour.bed;
    if (behaviour.vanilla) {
        scan_.pixelFlavor = TWPF_VANILLA;
    }
    // The frame was first set for the default bed, so it is taken again once the configured bed is
    // in place.
    scan_.frame = scan_.FullBed();
}

bool Session::StartBatch() {
    if (!feeder_.StartBatch(scan_.xferCount)) {
        return false;
    }
    // The feeder must have started its batch first, as the transfer is prepared for its current
    // image. If it cannot start, the state stays as it was.
    transfer_.Prepare(scan_, behaviour_, feeder_.Current());
    state_ = kTransferReady;
    return true;
}

void Session::LoadPaper() { feeder_.Load(scan_.feederEnabled, behaviour_.pages, scan_.duplexEnabled); }

// With the feeder off, a page count of zero does not mean empty.
bool Session::FeederEmpty() const { return scan_.feederEnabled && behaviour_.pages == 0; }

TW_UINT16 Session::CountToReport(std::uint32_t count, std::uint32_t atHand) const {
    // With unknown counts, 0xffff stands for any number beyond those at hand. MSG_GET has one
    // image at hand, so 3 pending gives 0xffff but 1 gives 1; after MSG_ENDXFER none is, so even 1
    // left gives 0xffff and only 0 is exact.
    return behaviour_.countUnknown && count > atHand ? TW_UINT16{0xffff} : static_cast<TW_UINT16>(count);
}

Reply Session::Capability(TW_UINT16 msg, TW_CAPABILITY& cap) {
    // Before an enable the feeder holds what the next one loads.
    const bool loaded = state_ == kOpen ? behaviour_.pages > 0 : feeder_.SheetsLoaded() > 0;
    return NegotiateCapability(scan_, behaviour_, loaded, msg, cap);
}

Reply Session::ProcessEvent(TW_EVENT& event, const MSG& message) {
    switch (events_.Classify(message)) {
        case EventChannel::Kind::NotOurs:
            return Answer(dialog_.Handles(message) ? TWRC_DSEVENT : TWRC_NOTDSEVENT);
        case EventChannel::Kind::CloseRequest:
            event.TWMessage = MSG_CLOSEDSREQ;
            break;
        case EventChannel::Kind::Scan:
            // A page is announced when one is ready or the feeder still has
            // one; during a transfer the trigger has nothing to add.
            if (state_ == kTransferReady || (state_ == kEnabled && StartBatch())) {
                event.TWMessage = MSG_XFERREADY;
            }
            break;
        case EventChannel::Kind::Stale:
            break;
    }
    // A trigger of the source's own is consumed even when it announces nothing, so the host does
    // not dispatch it.
    return Answer(TWRC_DSEVENT);
}

Reply Session::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending) {
    switch (msg) {
        case MSG_GET:
            pending.Count = CountToReport(state_ >= kTransferReady ? feeder_.Pending() : 0, 1);
            return Success();
        case MSG_ENDXFER: {
            std::uint32_t left = 0;
            // After a jam or a cancel nothing is left of the batch, whatever the feeder still
            // held, so the count is 0 and the session goes back to enabled.
            if (transfer_.SheetFaulted()) {
                feeder_.EndBatchAfterFault();
            } else {
                left = feeder_.EndTransfer();
            }
            pending.Count = CountToReport(left, 0);
            if (left > 0) {
                // The next image is prepared and the state set before the trigger is posted, so
                // ProcessEvent announces it without starting a new batch.
                transfer_.Prepare(scan_, behaviour_, feeder_.Current());
                state_ = kTransferReady;
                events_.Post(Trigger::Scan, behaviour_.readyDelayMs);
            } else {
                state_ = kEnabled;
            }
            return Success();
        }
        default:  // MSG_RESET
            if (transfer_.SheetFaulted()) {
                feeder_.EndBatchAfterFault();
            } else {
                feeder_.DiscardBatch();
            }
            pending.Count = 0;
            state_ = kEnabled;
            return Success();
    }
}

Reply Session::SetupMemXfer(TW_SETUPMEMXFER& sizes) {
    if (behaviour_.failSetupMemXfer) {
        return Failure(TWCC_BUMMER);
    }
    // Black and white goes uncompressed even when JPEG was negotiated, so it needs no room for
    // JPEG headers.
    const bool jpegPerStrip = scan_.TransferCompression() == TWCP_JPEG && behaviour_.jpegStrips;
    sizes = BufferSizes(GeometryOf(scan_, behaviour_.rowAlign), behaviour_, jpegPerStrip);
    return Success();
}

Reply Session::UserInterface(TW_UINT16 msg, TW_USERINTERFACE& ui) {
    if (msg == MSG_DISABLEDS) {
        dialog_.Close();
        events_.Close();
        state_ = kOpen;
        return Success();
    }
    const HWND parent = static_cast<HWND>(ui.hParent);
    if (parent == nullptr) {
        return Failure(TWCC_BADVALUE);
    }
    const bool showUI = ui.ShowUI != FALSE;
    // Without its user interface nobody can load paper: the enable fails,
    // and CAP_FEEDERLOADED tells the host why.
    if (!showUI && FeederEmpty()) {
        return Failure(TWCC_BUMMER);
    }
    ui.ModalUI = FALSE;
    LoadPaper();
    events_.Open(parent);
    // When the dialog is skipped or cannot be opened, control falls through to the posted trigger
    // below.
    if (showUI && !behaviour_.uiCancel && !behaviour_.uiScan && dialog_.Open(parent, scan_.pixelType, scan_.xDpi)) {
        state_ = kEnabled;
        return Success();
    }
    // Without a dialog the user interface acts at once, as if Scan (or,
    // when the settings say so, Cancel) were pressed; told that the feeder
    // is empty, its user closes it.
    const bool cancelled = showUI && behaviour_.uiCancel;
    const bool posted = cancelled || FeederEmpty()
                            ? events_.Post(Trigger::CloseRequest, 0)
                            : events_.Post(Trigger::Scan, behaviour_.readyDelayMs);
    // Without a trigger the host would wait for ever, so the channel is closed again and the state
    // is left unchanged.
    if (!posted) {
        events_.Close();
        return Failure(TWCC_BUMMER);
    }
    state_ = kEnabled;
    return Success();
}

void Session::OnScan(TW_UINT16 pixelType, std::uint32_t dpi) {
    // Scan is for a source waiting for the user; during a transfer it has
    // nothing to start.
    if (state_ != kEnabled) {
        return;
    }
    scan_.pixelType = pixelType;
    // The dialog's one resolution replaces both of the host's, held between 50 and 1200: 30
    // becomes 50.
    scan_.xDpi = scan_.yDpi = std::clamp(dpi, kMinDpi, kMaxDpi);
    // Each Scan loads the feeder afresh, so a host that stays enabled can run several batches.
    LoadPaper();
    events_.Post(Trigger::Scan, behaviour_.readyDelayMs);
}

void Session::OnCancel() { events_.Post(Trigger::CloseRequest, 0); }

Reply Session::ImageInfo(TW_IMAGEINFO& info) {
    FillImageInfo(scan_, info);
    return Success();
}

Reply Session::ImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT& layout) {
    switch (msg) {
        case MSG_SET:
            return SetImageLayout(scan_, layout);
        case MSG_GETDEFAULT: {
            // Works on a copy, so asking for the default leaves the current frame alone.
            ScanSettings full = scan_;
            full.frame = full.FullBed();
            FillImageLayout(full, feeder_.Current().number, layout);
            return Success();
        }
        case MSG_RESET:
            scan_.frame = scan_.FullBed();
            break;
        default:
            break;
    }
    FillImageLayout(scan_, feeder_.Current().number, layout);
    return Success();
}

Reply Session::Palette8(TW_PALETTE8& palette) {
    FillGrayPalette(palette);
    return Success();
}

Reply Session::ImageMemXfer(TW_IMAGEMEMXFER& block) {
    const Reply reply = transfer_.NextStrip(block);
    // A cancel also counts as transferring, and the host still has to end the image; a failure
    // leaves the state where it was.
    if (reply.rc != TWRC_FAILURE) {
        state_ = kTransferring;
    }
    return reply;
}

}  // namespace vscan
