#include "session.h"

#include <algorithm>

#include "capabilities.h"
#include "image_records.h"

namespace vscan {
namespace {

using Handler = Reply (*)(Session& session, TW_UINT16 msg, TW_MEMREF data);

// A triplet the source answers and the states in which it may come.
struct Route {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    int firstState;
    int lastState;
    Handler handle;
};

template <typename Record>
Record& As(TW_MEMREF data) {
    return *static_cast<Record*>(data);
}

Reply OnCapability(Session& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.Capability(msg, As<TW_CAPABILITY>(data));
}
Reply OnEvent(Session& s, TW_UINT16, TW_MEMREF data) { return s.ProcessEvent(As<TW_EVENT>(data)); }
Reply OnPending(Session& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.PendingTransfers(msg, As<TW_PENDINGXFERS>(data));
}
Reply OnSetupMemXfer(Session& s, TW_UINT16, TW_MEMREF data) {
    return s.SetupMemXfer(As<TW_SETUPMEMXFER>(data));
}
Reply OnStatus(Session& s, TW_UINT16, TW_MEMREF data) { return s.Status(As<TW_STATUS>(data)); }
Reply OnUserInterface(Session& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.UserInterface(msg, As<TW_USERINTERFACE>(data));
}
Reply OnImageInfo(Session& s, TW_UINT16, TW_MEMREF data) { return s.ImageInfo(As<TW_IMAGEINFO>(data)); }
Reply OnImageLayout(Session& s, TW_UINT16 msg, TW_MEMREF data) {
    return s.ImageLayout(msg, As<TW_IMAGELAYOUT>(data));
}
Reply OnPalette8(Session& s, TW_UINT16, TW_MEMREF data) { return s.Palette8(As<TW_PALETTE8>(data)); }
Reply OnImageMemXfer(Session& s, TW_UINT16, TW_MEMREF data) {
    return s.ImageMemXfer(As<TW_IMAGEMEMXFER>(data));
}

// The source's state machine: which triplet is allowed in which states.
// DAT_IDENTITY, which opens and closes sessions, is answered outside them.
const Route kRoutes[] = {
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET, kOpen, kTransferring, OnCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, kOpen, kTransferring, OnCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT, kOpen, kTransferring, OnCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET, kOpen, kOpen, OnCapability},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET, kOpen, kOpen, OnCapability},
    {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, kEnabled, kTransferring, OnEvent},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, kOpen, kTransferring, OnPending},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, kTransferReady, kTransferring, OnPending},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, kTransferReady, kTransferReady, OnPending},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, kOpen, kTransferReady, OnSetupMemXfer},
    {DG_CONTROL, DAT_STATUS, MSG_GET, kOpen, kTransferring, OnStatus},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, kOpen, kOpen, OnUserInterface},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, kEnabled, kEnabled, OnUserInterface},
    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, kTransferReady, kTransferring, OnImageInfo},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, kOpen, kTransferReady, OnImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, kOpen, kTransferReady, OnImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, kOpen, kOpen, OnImageLayout},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, kOpen, kOpen, OnImageLayout},
    {DG_IMAGE, DAT_PALETTE8, MSG_GET, kOpen, kTransferReady, OnPalette8},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, kTransferReady, kTransferring, OnImageMemXfer},
};

const Route* RouteOf(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
    for (const Route& route : kRoutes) {
        if (route.dg == dg && route.dat == dat && route.msg == msg) {
            return &route;
        }
    }
    return nullptr;
}

}  // namespace

Session::Session(const Settings& behaviour) : behaviour_(behaviour) {
    scan_.bed = behaviour.bed;
    scan_.frame = scan_.FullBed();
}

TW_UINT16 Session::Entry(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    const Route* route = RouteOf(dg, dat, msg);
    Reply reply;
    if (route == nullptr) {
        reply = Failure(TWCC_BADPROTOCOL);
    } else if (state_ < route->firstState || state_ > route->lastState) {
        reply = Failure(TWCC_SEQERROR);
    } else if (data == nullptr) {
        reply = Failure(TWCC_BADVALUE);
    } else {
        reply = route->handle(*this, msg, data);
    }
    // Asking for the status does not change it.
    if (route == nullptr || route->dat != DAT_STATUS) {
        condition_ = reply.cc;
    }
    return reply.rc;
}

bool Session::StartBatch() {
    if (!feeder_.StartBatch(scan_.xferCount)) {
        return false;
    }
    transfer_.Prepare(scan_, behaviour_, feeder_.Current());
    state_ = kTransferReady;
    return true;
}

void Session::LoadPaper() { feeder_.Load(scan_.feederEnabled, behaviour_.pages, scan_.duplexEnabled); }

bool Session::FeederEmpty() const { return scan_.feederEnabled && behaviour_.pages == 0; }

TW_UINT16 Session::CountToReport(std::uint32_t count, std::uint32_t atHand) const {
    return behaviour_.countUnknown && count > atHand ? TW_UINT16{0xffff} : static_cast<TW_UINT16>(count);
}

Reply Session::Capability(TW_UINT16 msg, TW_CAPABILITY& cap) {
    // Before an enable the feeder holds what the next one loads.
    const bool loaded = state_ == kOpen ? behaviour_.pages > 0 : feeder_.SheetsLoaded() > 0;
    return NegotiateCapability(scan_, behaviour_, loaded, msg, cap);
}

Reply Session::ProcessEvent(TW_EVENT& event) {
    event.TWMessage = MSG_NULL;
    const MSG* message = static_cast<const MSG*>(event.pEvent);
    if (message == nullptr) {
        return Failure(TWCC_BADVALUE);
    }
    switch (events_.Classify(*message)) {
        case EventChannel::Kind::NotOurs:
            return Answer(dialog_.Handles(*message) ? TWRC_DSEVENT : TWRC_NOTDSEVENT);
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
    return Answer(TWRC_DSEVENT);
}

Reply Session::PendingTransfers(TW_UINT16 msg, TW_PENDINGXFERS& pending) {
    switch (msg) {
        case MSG_GET:
            pending.Count = CountToReport(state_ >= kTransferReady ? feeder_.Pending() : 0, 1);
            return Success();
        case MSG_ENDXFER: {
            std::uint32_t left = 0;
            if (transfer_.SheetFaulted()) {
                feeder_.EndBatchAfterFault();
            } else {
                left = feeder_.EndTransfer();
            }
            pending.Count = CountToReport(left, 0);
            if (left > 0) {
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
    sizes = BufferSizes(GeometryOf(scan_, behaviour_.rowAlign), behaviour_);
    return Success();
}

Reply Session::Status(TW_STATUS& status) {
    status.ConditionCode = condition_;
    status.Reserved = 0;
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
    scan_.xDpi = scan_.yDpi = std::clamp(dpi, kMinDpi, kMaxDpi);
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
    if (reply.rc != TWRC_FAILURE) {
        state_ = kTransferring;
    }
    return reply;
}

}  // namespace vscan
