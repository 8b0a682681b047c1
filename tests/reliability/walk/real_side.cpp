/*
 * Runs the walk's steps on real managers and collects what they did, for comparison with the
 * model. Follow installs a step's plan; Exec then calls the library, whose triplets the scripted
 * Data Source Manager hands to Answer, while notifications come to OnNotify, which may run nested
 * steps through Exec. Both use up the plan in order, and a departure from it goes into
 * log_.problems. Afterwards Observe reads the manager's state, and Diff sets it against what
 * Expected makes of the model's. The last strips and capability answer are remembered as pointers
 * into the plan, so the plan must outlive its step.
 */
#include "real_side.h"

#include <win32_test.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "c_manager.h"
#include "python_surface.h"
#include "record_fields.h"
#include "scripted_dsm.h"

namespace testhost {
namespace walk {
namespace {

using testhost::model::Op;
using testhost::model::OpKind;
using testhost::model::OpResult;
using testhost::model::Result;
using namespace testhost;

// NotifyProc gets no context argument, so it finds its RealSide here. The constructor sets it and
// the destructor clears it, which allows for one live RealSide at a time.
RealSide* gActive = nullptr;
// Borrowed, not owned: UsePython sets it and nothing here deletes it, so the installer keeps the
// surface alive while managers made through it exist.
PythonSurface* gPython = nullptr;

// Every triplet the library may send, and DAT_STATUS, which it must not.
const Triplet kAllTriplets[] = {kOpenDsm,     kCloseDsm,      kGetFirst,       kGetNext,       kUserSelect,
                                kOpenDs,      kCloseDs,       kEnableDs,       kDisableDs,     kProcessEvent,
                                kEndXfer,     kResetXfers,    kCapGet,         kCapGetCurrent, kCapGetDefault,
                                kCapReset,    kCapSet,        kSetupMemXfer,   kImageInfo,     kImageLayoutGet,
                                kImageLayoutSet, kPalette8,   kImageMemXfer,   kStatus};

// The state of a manager the C interface made, which no probe can derive
// from: pointers to the members, formed where they are accessible.
struct Peek : CMemBufDSManager {
    // Protected members may be named through Peek, yet &Peek::dsEnabled has the type of a pointer
    // to a member of the class that declares it. It therefore applies to a manager that is no
    // Peek, without a cast. The result is a reference, which lets Destroy write to the block as
    // well as read it.
    static BOOL& Enabled(CMemBufDSManager& m) { return m.*(&Peek::dsEnabled); }
    static BOOL& XferActive(CMemBufDSManager& m) { return m.*(&Peek::xferActive); }
    static BOOL& XferDone(CMemBufDSManager& m) { return m.*(&Peek::xferDone); }
    static BOOL& Waiting(CMemBufDSManager& m) { return m.*(&Peek::waiting); }
    static HWND& EventWindow(CMemBufDSManager& m) { return m.*(&Peek::hEventWnd); }
    static TW_IMAGEMEMXFER& Block(CMemBufDSManager& m) { return m.*(&Peek::imageBlock); }
    static BOOL& BatchKept(CMemBufDSManager& m) { return m.*(&Peek::batchBufferKept); }
};

// A buffer a hostile source points Memory.TheMem at.
unsigned char gForeignBuffer[64];

using Fix32Reader = TW_FIX32 (CDSManager::*)();
using Uint16Reader = TW_UINT16 (CDSManager::*)();
using Fix32Setter = BOOL (CDSManager::*)(TW_FIX32);
using Uint16Setter = BOOL (CDSManager::*)(TW_UINT16);

// The position in the table is the op's `which`, used by Run without a range check. Reordering or
// removing an entry changes which call a drawn op makes, so the model's numbering has to move with
// it.
const Fix32Reader kFix32ReaderCalls[10] = {
    &CDSManager::GetImageXRes,          &CDSManager::GetImageYRes,           &CDSManager::GetPhysicalWidth,
    &CDSManager::GetPhysicalHeight,     &CDSManager::GetDefaultImageBrightness, &CDSManager::GetDefaultImageContrast,
    &CDSManager::GetDefaultImageGamma,  &CDSManager::ResetImageBrightness,   &CDSManager::ResetImageContrast,
    &CDSManager::ResetImageGamma,
};
const Uint16Reader kUint16ReaderCalls[3] = {&CDSManager::GetImagePixelType, &CDSManager::GetImageUnit,
                                            &CDSManager::GetImagePixelFlavor};
// Numbered apart from the readers: index 2 is brightness here but the physical width in
// kFix32ReaderCalls.
const Fix32Setter kFix32SetterCalls[5] = {&CDSManager::SetImageXRes, &CDSManager::SetImageYRes,
                                          &CDSManager::SetImageBrightness, &CDSManager::SetImageContrast,
                                          &CDSManager::SetImageGamma};
const Uint16Setter kUint16SetterCalls[4] = {&CDSManager::SetImagePixelType, &CDSManager::SetImageUnit,
                                            &CDSManager::SetImagePixelFlavor, &CDSManager::SetImageBitDepth};

// Whole goes into the low 16 bits and Frac into the high ones: 1.5 is Whole 1, Frac 0x8000, packed
// as 0x80000001. The inner cast to TW_UINT16 stops sign extension; without it a Whole of -1 would
// give 0xFFFFFFFF and wipe out Frac instead of giving 0x0000FFFF.
TW_UINT32 Pack(TW_FIX32 v) {
    return static_cast<TW_UINT32>(static_cast<TW_UINT16>(v.Whole)) | (static_cast<TW_UINT32>(v.Frac) << 16);
}
// The inverse of Pack: 0x56781234 becomes Whole 0x1234 and Frac 0x5678, and low bits of 0xFFFF
// become a Whole of -1.
TW_FIX32 Unpack(TW_UINT32 v) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(v & 0xFFFF);
    f.Frac = static_cast<TW_UINT16>(v >> 16);
    return f;
}

// GHND memory is movable and zeroed, so it must be locked to get an address. An empty vector
// yields a handle to a block of no size, which cannot be locked to a usable address, hence the
// test before the copy. Returns null when the allocation fails. Nothing here frees the handle; it
// passes to whoever receives it.
HGLOBAL ContainerOf(const std::vector<unsigned char>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (h != nullptr && !bytes.empty()) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

// Puts WM_QUIT into the queue as an ordinary posted message, so it keeps its place ahead of
// messages posted later. PostQuitMessage instead sets a flag that is reported once no posted
// message is left; the walk uses both.
void PostQuit() { PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0); }

// The host's own message loop: everything queued, WM_QUIT dropped.
void Pump() {
    // Ends when the queue is empty, not at WM_QUIT. The null window filter takes in thread
    // messages too, which is how PostQuit's message arrives.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Going on, rather than returning, still delivers what was queued behind the quit, and
            // leaves no quit to end a later wait early.
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Each record call gets a record of its own type, filled from the op's
// bytes; what the manager left in it is hashed.
template <typename Record, typename Call>
std::uint64_t RecordCall(const std::vector<unsigned char>& bytes, Call call, bool& ok) {
    // The record starts zeroed, so bytes shorter than it leave a known tail, and longer ones are
    // cut to its size. The hash is taken whether or not the call succeeded, so a record changed by
    // a failing call shows up too.
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(Record)));
    ok = call(record) != 0;
    return testhost::model::HashBytes(reinterpret_cast<const unsigned char*>(&record), sizeof(Record));
}

// `which` picks the call and any number past 10 falls to SetIndicators. The on/off setters get
// op.value unchanged, so a value such as 2 reaches the library as it is, not turned into TRUE.
std::uint32_t RunFeederSetting(CDSManager& m, const Op& op) {
    const auto on = static_cast<BOOL>(op.value);
    switch (op.which) {
    case 0: return m.GetFeederEnabled();
    case 1: return static_cast<std::uint32_t>(m.SetFeederEnabled(on));
    case 2: return m.GetAutoFeed();
    case 3: return static_cast<std::uint32_t>(m.SetAutoFeed(on));
    case 4: return m.GetFeederLoaded();
    // Through the unsigned 16-bit type a count of -1 is reported as 0xFFFF, not sign-extended to
    // 0xFFFFFFFF.
    case 5: return static_cast<TW_UINT16>(m.GetXferCount());
    // The low 16 bits are the signed count: 0xFFFF asks for -1.
    case 6: return static_cast<std::uint32_t>(m.SetXferCount(static_cast<TW_INT16>(op.value & 0xFFFF)));
    case 7: return m.GetDuplex();
    case 8: return m.GetDuplexEnabled();
    case 9: return static_cast<std::uint32_t>(m.SetDuplexEnabled(on));
    case 10: return m.GetIndicators();
    default: return static_cast<std::uint32_t>(m.SetIndicators(on));
    }
}

}  // namespace

// ---- Observation ---------------------------------------------------------------

std::string Observed::Diff(const Observed& e) const {
    // Returns one entry per differing field, such as "GetTWStatus is 0x1, the model says 0x0; ",
    // and an empty string when everything compared agrees. `e` is the model's side, and its memBuf
    // and blockKnown decide which buffer fields are compared.
    std::string out;
    char buf[160];
    auto check = [&](const char* name, unsigned long long actual, unsigned long long expected) {
        if (actual != expected) {
            std::snprintf(buf, sizeof(buf), "%s is 0x%llX, the model says 0x%llX; ", name, actual, expected);
            out += buf;
        }
    };
    check("GetTWStatus", status, e.status);
    // Going through unsigned keeps a negative BOOL at 32 bits in the message. The observed values
    // are not reduced to 0 or 1, while Expected gives exactly 0 or 1, so a flag holding 2 counts
    // as a difference.
    check("DSIsOpen", static_cast<unsigned>(open), static_cast<unsigned>(e.open));
    check("DSIsReady", static_cast<unsigned>(ready), static_cast<unsigned>(e.ready));
    check("IsDSUIModal", static_cast<unsigned>(uiModal), static_cast<unsigned>(e.uiModal));
    check("dsEnabled", static_cast<unsigned>(enabled), static_cast<unsigned>(e.enabled));
    check("xferActive", static_cast<unsigned>(xferActive), static_cast<unsigned>(e.xferActive));
    check("xferDone", static_cast<unsigned>(xferDone), static_cast<unsigned>(e.xferDone));
    check("waiting", static_cast<unsigned>(waiting), static_cast<unsigned>(e.waiting));
    check("GetNotificationProc set", notify, e.notify);
    check("GetPendingCount", pendingCount, e.pendingCount);
    if (e.memBuf) {
        check("buffer held", held, e.held);
        check("buffer kept for the next page", batchKept, e.batchKept);
        check("Memory.TheMem is the source's pointer", foreignMemory, e.foreignMemory);
        // While the model cannot tell the block's contents, whether a buffer is held is still
        // checked above, but its fields are passed over. Observe does not set blockKnown, so it
        // has to be read from the expectation.
        if (e.blockKnown) {
            check("block.Compression", block.Compression, e.block.Compression);
            check("block.BytesPerRow", block.BytesPerRow, e.block.BytesPerRow);
            check("block.Columns", block.Columns, e.block.Columns);
            check("block.Rows", block.Rows, e.block.Rows);
            check("block.XOffset", block.XOffset, e.block.XOffset);
            check("block.YOffset", block.YOffset, e.block.YOffset);
            check("block.BytesWritten", block.BytesWritten, e.block.BytesWritten);
            check("block.Memory.Flags", block.Memory.Flags, e.block.Memory.Flags);
            check("block.Memory.Length", block.Memory.Length, e.block.Memory.Length);
        }
    }
    return out;
}

// Brings the model's state into the form Observe produces. foreignMemory is not taken from the
// model and keeps its initial value.
Observed Expected(const testhost::model::ManagerState& s) {
    Observed o;
    o.status = s.status;
    o.open = s.Open() ? 1 : 0;
    o.ready = s.ready ? 1 : 0;
    o.enabled = s.enabled ? 1 : 0;
    o.xferActive = s.xferActive ? 1 : 0;
    o.xferDone = s.xferDone ? 1 : 0;
    o.waiting = s.waiting ? 1 : 0;
    o.uiModal = static_cast<BOOL>(s.uiModal);
    o.notify = s.notify;
    o.pendingCount = s.pendingCount;
    o.memBuf = s.memBuf;
    o.held = s.held;
    o.batchKept = s.batchKept;
    o.blockKnown = s.blockKnown;
    o.block = s.block;
    // An address means nothing across the two sides, so both clear it and compare `held` instead.
    o.block.Memory.TheMem = nullptr;
    return o;
}

// Reads what both probe types have in common. The buffer fields keep their defaults, and Observe
// fills them in afterwards for a MemProbe.
template <typename P>
Observed ObserveProbe(const P& p) {
    Observed o;
    o.status = p.GetTWStatus();
    o.open = p.DSIsOpen();
    o.ready = p.DSIsReady();
    o.uiModal = p.IsDSUIModal();
    o.enabled = p.dsEnabled;
    o.xferActive = p.xferActive;
    o.xferDone = p.xferDone;
    o.waiting = p.waiting;
    o.notify = p.GetNotificationProc() != nullptr;
    o.pendingCount = p.GetPendingCount();
    return o;
}

// The manager must exist: with an empty slot the last line would dereference a null probe. A
// manager behind a C handle, including one made through Python, is read through Peek, the other
// two kinds through their probes.
Observed RealSide::Observe(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    if (s.c != nullptr) {
        CMemBufDSManager& m = *MemBase(mgr);
        Observed o;
        o.status = m.GetTWStatus();
        o.open = m.DSIsOpen();
        o.ready = m.DSIsReady();
        o.uiModal = m.IsDSUIModal();
        o.enabled = Peek::Enabled(m);
        o.xferActive = Peek::XferActive(m);
        o.xferDone = Peek::XferDone(m);
        o.waiting = Peek::Waiting(m);
        o.notify = m.GetNotificationProc() != nullptr;
        o.pendingCount = m.GetPendingCount();
        o.memBuf = true;
        const TW_IMAGEMEMXFER& block = Peek::Block(m);
        o.held = block.Memory.TheMem != nullptr;
        o.batchKept = Peek::BatchKept(m) != FALSE;
        // Compared by address: a manager that took over the pointer Answer planted in its block is
        // caught here, even though `held` looks right.
        o.foreignMemory = block.Memory.TheMem == gForeignBuffer;
        o.block = block;
        o.block.Memory.TheMem = nullptr;
        return o;
    }
    if (s.mem) {
        Observed o = ObserveProbe(*s.mem);
        o.memBuf = true;
        o.held = s.mem->imageBlock.Memory.TheMem != nullptr;
        o.batchKept = s.mem->batchBufferKept != FALSE;
        o.foreignMemory = s.mem->imageBlock.Memory.TheMem == gForeignBuffer;
        o.block = s.mem->imageBlock;
        o.block.Memory.TheMem = nullptr;
        return o;
    }
    return ObserveProbe(*s.base);
}

// ---- Managers ------------------------------------------------------------------

RealSide::RealSide() {
    // One handler serves every listed triplet, so the order of calls is judged across all of them
    // and not per triplet. The handlers capture `this`, which is why the destructor has to remove
    // them.
    gActive = this;
    Dsm& dsm = Dsm::Get();
    for (const Triplet& t : kAllTriplets) {
        dsm.SetHandler(t, [this](const Call& call, TW_IDENTITY* origin, TW_IDENTITY*, TW_MEMREF data) {
            return Answer(call, origin, data);
        });
    }
}

// The order matters. Clear destroys managers, which may still send triplets and notifications, so
// the handlers and gActive must be in place until it is done. Reset then drops the handlers that
// hold `this`.
RealSide::~RealSide() {
    Clear();
    Dsm::Get().Reset();
    gActive = nullptr;
}

// Starts a step: both cursors go back to zero and the previous log is lost, so it must be read
// before this call. The plan is kept by pointer, not copied. With a null plan, any call to the
// Data Source Manager fails and is logged as unexpected. The remembered answers are dropped
// because they point into the previous plan.
void RealSide::Follow(const testhost::model::StepPlan* plan) {
    plan_ = plan;
    nextCall_ = 0;
    nextNotification_ = 0;
    log_ = Log{};
    lastContainer_ = nullptr;
    lastCapability_ = nullptr;
    lastStripIn_.clear();
    Dsm::Get().ClearLog();
}

// Adds a slot with a window and no manager yet. A slot's position is its manager's number, so the
// order of AddHost and ShareHost calls fixes the numbering.
void RealSide::AddHost(const std::string& title) {
    Slot slot;
    slot.host = std::make_unique<testhost::HostWindow>(title.c_str());
    slots_.push_back(std::move(slot));
}

// Fills the slot with one of three kinds of manager and returns false if the construction was
// refused, leaving the host window for another attempt. A request for Python with no surface
// installed goes on to the other kinds. memBuf matters just for the probes, since a C handle is a
// CMemBufDSManager in any case.
bool RealSide::Construct(int mgr, bool memBuf, bool cHandle, bool python) {
    Slot& s = slots_[static_cast<std::size_t>(mgr)];
    const HWND host = HostWindow(mgr);
    if (python && Python() != nullptr) {
        std::string problem;
        s.c = Python()->Create(mgr, host, problem);
        // Set only with a real handle, so that Destroy gives the handle back to the binding and
        // not to korvane_manager_destroy.
        s.python = s.c != nullptr;
        if (!problem.empty()) {
            log_.problems.push_back("korvane.Manager raised " + problem);
        }
        return s.c != nullptr;
    }
    if (cHandle) {
        return korvane_manager_create(host, &s.c) == KORVANE_SUCCESS;
    }
    try {
        if (memBuf) {
            s.mem = std::make_unique<MemProbe>(host);
        } else {
            s.base = std::make_unique<BaseProbe>(host);
        }
    } catch (const CDSManagerConstructionError&) {
        // This one exception is an expected outcome, which the caller compares with the model. Any
        // other type passes through.
        return false;
    }
    return true;
}

// Destroys the slot's manager but keeps the slot and its host window. The result is the status of
// korvane_manager_destroy, and 0 for a probe, a Python manager or an empty slot, so Clear can call
// it on each slot without asking first.
std::int32_t RealSide::Destroy(int mgr) {
    Slot& s = slots_[static_cast<std::size_t>(mgr)];
    // A block left pointing at the source's memory (reported by the
    // comparison already) must not be freed by the destructor.
    if (CMemBufDSManager* m = Exists(mgr) ? MemBase(mgr) : nullptr) {
        if (Peek::Block(*m).Memory.TheMem == gForeignBuffer) {
            Peek::Block(*m).Memory.TheMem = nullptr;
        }
    }
    std::int32_t status = 0;
    // The binding's manager owns the handle. Clearing s.c here keeps the next block from
    // destroying it a second time.
    if (s.python) {
        Python()->Destroy(mgr);
        s.python = false;
        s.c = nullptr;
    }
    if (s.c != nullptr) {
        status = korvane_manager_destroy(s.c);
        s.c = nullptr;
    }
    s.mem.reset();
    s.base.reset();
    return status;
}

bool RealSide::Exists(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    return s.mem != nullptr || s.base != nullptr || s.c != nullptr;
}

// Null when the slot has no manager.
HWND RealSide::EventWindow(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    if (s.c != nullptr) {
        return Peek::EventWindow(*MemBase(mgr));
    }
    return s.mem ? s.mem->hEventWnd : s.base ? s.base->hEventWnd : nullptr;
}

// The manager as its memory-buffer class, or null for a BaseProbe and for an empty slot. Steps
// that read strips rely on it being non-null, so they must be planned for memory-buffer managers.
CMemBufDSManager* RealSide::MemBase(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    if (s.c != nullptr) {
        return s.c;
    }
    return s.mem.get();
}

// The new slot has no window of its own; `other` is the number of the slot whose window it uses.
// HostWindow follows that number, so the chain must end at a slot made by AddHost.
void RealSide::ShareHost(int other) {
    Slot slot;
    slot.hostOf = other;
    slots_.push_back(std::move(slot));
}

// Destroys the windows while the slots, and any managers in them, stay. A sharing slot has no host
// of its own, so a shared window is destroyed once. DestroyWindow works only on the thread that
// created the window.
void RealSide::DestroyHosts() {
    for (Slot& s : slots_) {
        if (s.host) {
            DestroyWindow(s.host->hwnd());
        }
    }
}

HWND RealSide::HostWindow(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    return s.hostOf >= 0 ? HostWindow(s.hostOf) : s.host->hwnd();
}

// Managers go first, while the slots still hold the host windows. Erasing the slots alone would
// also leak the C handles, which are raw pointers.
void RealSide::Clear() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Destroy(static_cast<int>(i));
    }
    slots_.clear();
}

// Null for an empty slot. The cast gives both arms of the conditional a common type, as the two
// probe classes are unrelated pointers to the compiler.
CDSManager* RealSide::Get(int mgr) const {
    const Slot& s = slots_[static_cast<std::size_t>(mgr)];
    if (s.c != nullptr) {
        return s.c;
    }
    return s.mem ? static_cast<CDSManager*>(s.mem.get()) : s.base.get();
}

// Returns -1 when no slot holds the manager, as with a notification sent while its constructor is
// still running and the slot is not yet filled.
int RealSide::IndexOf(const CDSManager* manager) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (Get(static_cast<int>(i)) == manager) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- The source's answers ----------------------------------------------------------

TW_UINT16 RealSide::Answer(const Call& call, TW_IDENTITY* origin, TW_MEMREF data) {
    const Triplet& t = call.triplet;
    // Reached with no plan installed, after a divergence, or when the library makes more calls
    // than the model foresaw.
    if (plan_ == nullptr || nextCall_ >= plan_->calls.size()) {
        log_.problems.push_back("unexpected call " + Name(t));
        return TWRC_FAILURE;
    }
    // The cursor moves before the answer is given, so calls nested in this one, through the
    // message sent at the end, take the entries that follow. The plan therefore lists an outer
    // call ahead of its nested ones. `planned` refers into the plan itself and stays valid even if
    // a nested divergence sets plan_ to null.
    const testhost::model::PlannedCall& planned = plan_->calls[nextCall_++];
    if (planned.triplet != t) {
        log_.problems.push_back("call " + std::to_string(nextCall_) + " is " + Name(t) + ", the model expects " +
                                Name(planned.triplet));
        // Failing every call after a divergence ends every loop of the library.
        plan_ = nullptr;
        return TWRC_FAILURE;
    }
    const testhost::model::Answer& a = planned.answer;
    // This triplet's answer goes into the application's identity, not into `data`. The id is
    // written whatever the return code.
    if (t == kOpenDsm) {
        if (origin != nullptr) {
            origin->Id = a.appId;
        }
        return a.rc;
    }
    // Nothing to fill in, and the reentrant message below is skipped as well.
    if (data == nullptr) {
        return a.rc;
    }
    // What is written depends on the answer's own flags, not on its return code: a failure may
    // come with data and a success with none, and the library must cope with both.
    switch (t.dat) {
    case DAT_IDENTITY:
        if (a.fillIdentity) {
            std::memcpy(data, &a.identity, sizeof(TW_IDENTITY));
        }
        break;
    case DAT_USERINTERFACE:
        if (a.writeModal) {
            static_cast<TW_USERINTERFACE*>(data)->ModalUI = a.modalUI;
        }
        break;
    case DAT_EVENT:
        if (a.writeMessage) {
            static_cast<TW_EVENT*>(data)->TWMessage = a.twMessage;
        }
        break;
    case DAT_PENDINGXFERS:
        if (a.writeCount) {
            static_cast<TW_PENDINGXFERS*>(data)->Count = a.count;
        }
        break;
    case DAT_CAPABILITY:
        // With MSG_SET the container comes from the host, so nothing is written and the remembered
        // answer is left alone. For the other messages it is replaced even if the record is not
        // filled, and the old handle is forgotten, so that GetCapability cannot match a stale one.
        if (t.msg != MSG_SET) {
            lastCapability_ = &a;
            lastContainer_ = nullptr;
            if (a.fillCapability) {
                // A null handle has two meanings here: the answer may call for one, which is
                // written into the record like any other, or the allocation may have failed, which
                // ends the call with a failure.
                HGLOBAL container = a.nullContainer ? nullptr : ContainerOf(a.container);
                if (container == nullptr && !a.nullContainer) {
                    return TWRC_FAILURE;  // no memory for the answer
                }
                auto* cap = static_cast<TW_CAPABILITY*>(data);
                cap->Cap = a.capWritten;
                cap->ConType = a.conType;
                cap->hContainer = container;
                lastContainer_ = container;
            }
        }
        break;
    case DAT_SETUPMEMXFER:
        if (a.fillSetup) {
            std::memcpy(data, &a.setup, sizeof(TW_SETUPMEMXFER));
        }
        break;
    case DAT_IMAGEMEMXFER: {
        auto* b = static_cast<TW_IMAGEMEMXFER*>(data);
        if (a.fillStrip) {
            // The last strip written into the buffer: with a fetch of the
            // same manager nested in a fetch (during the source's call),
            // not the last answer.
            lastStripIn_[b->Memory.TheMem] = &a;
            b->Compression = a.compression;
            b->BytesPerRow = a.bytesPerRow;
            b->Columns = a.columns;
            b->Rows = a.rows;
            b->XOffset = a.xOffset;
            b->YOffset = a.yOffset;
            // The count is reported as drawn, even beyond the buffer, but the copy below stops at
            // the buffer's length. With bytesWritten 5000 and Length 4096, the library is told
            // 5000 and receives 4096 bytes.
            b->BytesWritten = a.bytesWritten;
            auto* mem = static_cast<unsigned char*>(b->Memory.TheMem);
            const TW_UINT32 length = b->Memory.Length;
            const TW_UINT32 n = std::min(a.bytesWritten, length);
            for (TW_UINT32 i = 0; mem != nullptr && i < n; ++i) {
                mem[i] = testhost::model::StripByte(a.dataSeed, i);
            }
        }
        // Comes after the fill, so the strip has gone into the library's own buffer and
        // lastStripIn_ is keyed by that address. The library must undo or ignore the change: a
        // replaced pointer, a Length raised by tamperValue, or flipped Flags bits.
        switch (a.memoryTamper) {
        case 1: b->Memory.TheMem = gForeignBuffer; break;
        case 2: b->Memory.Length += a.tamperValue; break;
        case 3: b->Memory.Flags ^= a.tamperValue; break;
        default: break;
        }
        break;
    }
    // Written without a flag, unlike the other records.
    case DAT_STATUS: static_cast<TW_STATUS*>(data)->ConditionCode = a.condition; break;
    case DAT_IMAGEINFO:
    case DAT_IMAGELAYOUT:
    case DAT_PALETTE8:
        // The copy is as long as the answer's record, so that must not exceed the structure the
        // triplet carries.
        if (a.fillRecord) {
            std::memcpy(data, a.record.data(), a.record.size());
        }
        break;
    default: break;
    }
    // SendMessageA to a window of the same thread runs its procedure before returning, so the
    // library is entered again while its own call is still open, with `data` already filled. Calls
    // it makes there come back to Answer before this one returns.
    if (a.reenter) {
        // The source's dialog runs its own message loop during the call.
        SendMessageA(EventWindow(planned.mgr), a.reenterMessage, a.reenterWParam, 0);
    }
    return a.rc;
}

// ---- Notification procedure ---------------------------------------------------------

TW_UINT16 RealSide::NotifyProc(CDSManager* manager, TW_UINT16 code) {
    return gActive != nullptr ? gActive->OnNotify(manager, code) : 0;
}

// Logs the notification before judging it, so an unexpected one is still in the log. The procedure
// then runs the ops planned for it, and these may cause further notifications. The index is taken
// first so that those use the later entries.
TW_UINT16 RealSide::OnNotify(CDSManager* manager, TW_UINT16 code) {
    const int mgr = IndexOf(manager);
    log_.notifications.push_back(testhost::model::Notification{mgr, code, {}});
    const std::size_t index = nextNotification_++;
    // A local copy, because a divergence inside a nested op sets plan_ to null while the loop
    // below is still walking this plan's ops.
    const testhost::model::StepPlan* plan = plan_;
    if (plan == nullptr || index >= plan->notifications.size()) {
        log_.problems.push_back("a notification the model does not expect");
        return 0;
    }
    for (const Op& op : plan->notifications[index].ops) {
        // Exec finishes before the result is stored, so results stand in order of completion:
        // those of a deeper notification precede the op that caused it.
        log_.nestedResults.push_back(Exec(op));
    }
    return 0;
}

// ---- Operations ----------------------------------------------------------------------

OpResult RealSide::Exec(const Op& op) {
    // Turns a capability constructor's exception into a result the model can predict. Nested ops
    // pass through here too, so theirs is caught before it can unwind the library frames that
    // called the notification procedure.
    try {
        return Run(op);
    } catch (const CTW_CapabilityConstructionError&) {
        return Result(testhost::model::kThrew);
    }
}

OpResult RealSide::Run(const Op& op) {
    // The op's manager must exist, since Get's result is dereferenced unchecked. In most cases the
    // first value of the result is the call's own return value.
    CDSManager& m = *Get(op.mgr);
    CMemBufDSManager* mem = MemBase(op.mgr);
    switch (op.kind) {
    case OpKind::OpenDS: return Result(static_cast<std::uint32_t>(m.OpenDS(op.nullName ? nullptr : op.name.c_str())));
    case OpKind::CloseDS: return Result(static_cast<std::uint32_t>(m.CloseDS()));
    case OpKind::StartTransfer: return Result(static_cast<std::uint32_t>(m.StartTransfer(op.showUI)));
    case OpKind::EndTransfer: return Result(static_cast<std::uint32_t>(m.EndTransfer()));
    case OpKind::StartImage: return Result(static_cast<std::uint32_t>(m.StartImage()));
    case OpKind::EndImage: return Result(static_cast<std::uint32_t>(m.EndImage()));
    case OpKind::FetchData: {
        // Results: 0 for no block, 2 for a pointer to something other than the manager's own
        // block, and otherwise 1 followed by whether the buffer holds the source's bytes.
        TW_IMAGEMEMXFER* block = mem->FetchData();
        if (block == nullptr) {
            return Result(0);
        }
        if (block != &Peek::Block(*mem)) {
            return Result(2);
        }
        return OpResult{{1, HoldsTheSourcesStrip(*block) ? 1u : 0u}};
    }
    case OpKind::PostEvent: PostMessageA(EventWindow(op.mgr), op.message, op.wParam, op.lParam); return {};
    // Goes to the first slot's host, whichever manager the op names.
    case OpKind::PostHostMessage: PostMessageA(HostWindow(0), op.message, op.wParam, op.lParam); return {};
    case OpKind::PostQuit: PostQuit(); return {};
    case OpKind::QuitMessage: PostQuitMessage(static_cast<int>(op.value)); return {};
    case OpKind::Pump: Pump(); return {};
    case OpKind::Wait:
    case OpKind::WaitTillDSReady:
    case OpKind::WaitTillDSClose: {
        // Posted before the wait begins, so the wait meets it after whatever was queued already.
        if (op.postQuitFirst) {
            PostQuit();
        }
        if (op.failGetMessageAt != 0) {
            win32layer::test::FailNth(win32layer::test::Op::GetMessageA, op.failGetMessageAt);
        }
        const BOOL r = op.kind == OpKind::Wait ? m.Wait() : op.kind == OpKind::WaitTillDSReady ? m.WaitTillDSReady()
                                                                                            : m.WaitTillDSClose();
        if (op.failGetMessageAt != 0) {
            // Disarms the failure, so that a wait which ended before reaching the chosen
            // GetMessageA call does not leave it for a later step.
            win32layer::test::FailNth(win32layer::test::Op::GetMessageA, 0);
        }
        return Result(static_cast<std::uint32_t>(r));
    }
    case OpKind::WaitTillDSReadyFor:
    case OpKind::WaitTillDSCloseFor: {
        if (op.postQuitFirst) {
            PostQuit();
        }
        return WithSender(op, [&] {
            const KorvaneWaitResult r = op.kind == OpKind::WaitTillDSReadyFor ? m.WaitTillDSReadyFor(op.limit)
                                                                              : m.WaitTillDSCloseFor(op.limit);
            return Result(static_cast<std::uint32_t>(r));
        });
    }
    case OpKind::NextImage: return Result(static_cast<std::uint32_t>(m.NextImage()));
    case OpKind::FeederSetting: return Result(RunFeederSetting(m, op));
    case OpKind::EndWait: m.EndWait(); return {};
    case OpKind::SetNotification: m.SetNotificationProc(op.on ? &RealSide::NotifyProc : nullptr); return {};
    case OpKind::GetCapability: {
        CTW_Capability* cap = op.msg == MSG_GET          ? m.GetCapability(op.cap)
                              : op.msg == MSG_GETCURRENT ? m.GetCurrentCapability(op.cap)
                              : op.msg == MSG_GETDEFAULT ? m.GetDefaultCapability(op.cap)
                                                         : m.ResetCapability(op.cap);
        if (cap == nullptr) {
            return Result(0);
        }
        // The last value tells whether the object holds the very handle the source supplied. It is
        // 1 as well when both are null.
        OpResult r{{1, cap->GetType(), cap->GetCapID(), cap->hContainer == lastContainer_ ? 1u : 0u}};
        const testhost::model::Answer* a = lastCapability_;
        // Both types must be one-value: the answer's, so the model knows the item, and the
        // object's, so the cast below is valid. Six bytes are the 2-byte item type and the 4-byte
        // item; a shorter container is not read.
        if (a != nullptr && a->conType == TWON_ONEVALUE && cap->GetType() == TWON_ONEVALUE &&
            (a->nullContainer || a->container.size() >= 6)) {
            auto* one = static_cast<CTW_OneValue_Capability*>(cap);
            // Known starting values show whether a refused read left its output alone: u then
            // still reads 0xDEADBEEF, and f packs back to 0x56781234.
            TW_UINT32 u = 0xDEADBEEF;
            const BOOL uOk = one->GetItemValue(u);
            TW_FIX32 f = Unpack(0x56781234u);
            const BOOL fOk = one->GetItemValue(f);
            r.values.push_back(static_cast<std::uint32_t>(uOk));
            r.values.push_back(u);
            r.values.push_back(static_cast<std::uint32_t>(fOk));
            r.values.push_back(Pack(f));
        }
        // The caller owns the returned object; everything wanted from it has been read by now.
        delete cap;
        return r;
    }
    case OpKind::SetOneValue: {
        CTW_OneValue_Capability cap(op.cap);
        // Item is the host's to give; zero it so the bytes sent are known.
        if (auto* p = static_cast<unsigned char*>(GlobalLock(cap.hContainer))) {
            // Skips the 2-byte item type and clears the 4-byte item behind it.
            std::memset(p + 2, 0, 4);
            GlobalUnlock(cap.hContainer);
        }
        // Stays 0 when the op's value kind is neither of the two. The capability is sent even if
        // nothing was stored, and then carries the zeroed item.
        BOOL stored = 0;
        if (op.valueKind == testhost::model::ValueKind::Uint32) {
            stored = cap.SetItemValue(op.value);
        } else if (op.valueKind == testhost::model::ValueKind::Fix32) {
            stored = cap.SetItemValue(Unpack(op.value));
        }
        const BOOL sent = m.SetCapability(cap);
        return OpResult{{static_cast<std::uint32_t>(stored), static_cast<std::uint32_t>(sent)}};
    }
    case OpKind::SetContainer: {
        TW_CAPABILITY record;
        record.Cap = op.cap;
        record.ConType = op.conType;
        record.hContainer = ContainerOf(op.bytes);
        std::unique_ptr<CTW_Capability> cap;
        // The class has to match the container type, with any type not listed going to the range
        // class. A CTW_CapabilityConstructionError thrown here ends the step, and Exec reports it
        // as kThrew.
        switch (op.conType) {
        case TWON_ARRAY: cap.reset(new CTW_Array_Capability(record)); break;
        case TWON_ENUMERATION: cap.reset(new CTW_Enum_Capability(record)); break;
        case TWON_ONEVALUE: cap.reset(new CTW_OneValue_Capability(record)); break;
        default: cap.reset(new CTW_Range_Capability(record)); break;
        }
        return Result(static_cast<std::uint32_t>(m.SetCapability(*cap)));
    }
    case OpKind::ReadFix32: return Result(Pack((m.*kFix32ReaderCalls[op.which])()));
    case OpKind::ReadUint16: return Result((m.*kUint16ReaderCalls[op.which])());
    case OpKind::SetFix32:
        return Result(static_cast<std::uint32_t>((m.*kFix32SetterCalls[op.which])(Unpack(op.value))));
    case OpKind::SetUint16:
        return Result(static_cast<std::uint32_t>(
            (m.*kUint16SetterCalls[op.which])(static_cast<TW_UINT16>(op.value))));
    case OpKind::ImageRecord: {
        bool ok = false;
        std::uint64_t hash = 0;
        // Cases 1 and 2 share a record type but differ in direction: one reads the layout and the
        // other sends the op's bytes as the new layout.
        switch (op.which) {
        case 0:
            hash = RecordCall<TW_IMAGEINFO>(op.record, [&](TW_IMAGEINFO& r) { return m.GetImageInfo(r); }, ok);
            break;
        case 1:
            hash = RecordCall<TW_IMAGELAYOUT>(op.record, [&](TW_IMAGELAYOUT& r) { return m.GetImageLayout(r); }, ok);
            break;
        case 2:
            hash = RecordCall<TW_IMAGELAYOUT>(op.record, [&](TW_IMAGELAYOUT& r) { return m.SetImageLayout(r); }, ok);
            break;
        default:
            hash = RecordCall<TW_PALETTE8>(op.record, [&](TW_PALETTE8& r) { return m.GetColorPalette(&r); }, ok);
            break;
        }
        return OpResult{{ok ? 1u : 0u, hash}};
    }
    case OpKind::IsDSUIControllable: return Result(static_cast<std::uint32_t>(m.IsDSUIControllable()));
    case OpKind::IsDSEvent: {
        MSG msg{};
        msg.message = WM_USER;
        // Aims the message at this manager's event window, its host, the other manager's event
        // window, or no window. The third mirrors the index: with two slots, 0 gives 1 and 1 gives
        // 0. With a single slot it gives the manager itself.
        msg.hwnd = op.which == 0   ? EventWindow(op.mgr)
                   : op.which == 1 ? HostWindow(op.mgr)
                   : op.which == 2 ? EventWindow(static_cast<int>(slots_.size()) - 1 - op.mgr)
                                   : nullptr;
        return Result(static_cast<std::uint32_t>(m.IsDSEvent(msg)));
    }
    case OpKind::CCall: return RunC(op);
    case OpKind::PyCall: return RunPython(op);
    case OpKind::kCount: break;
    }
    return {};
}

// ---- The C interface ----------------------------------------------------------------

// A wait with, when the step says so, a second thread that sends a message
// to the event window while it waits and then posts WM_QUIT.
template <typename Wait>
OpResult RealSide::WithSender(const Op& op, Wait wait) {
    if (!op.sentFromThread) {
        return wait();
    }
    // Both are read on the waiting thread before the sender starts: inside the lambda
    // GetCurrentThreadId would name the sender.
    const HWND window = EventWindow(op.mgr);
    const DWORD waiter = GetCurrentThreadId();
    std::thread sender([&] {
        // Blocks until the waiting thread has handled the message, so the quit is posted only
        // after that. It ends a wait the message itself did not end; if the wait is already over,
        // the quit stays queued for a later step.
        SendMessageA(window, op.message, op.wParam, 0);
        PostThreadMessageA(waiter, WM_QUIT, 0, 0);
    });
    OpResult result = wait();
    sender.join();
    return result;
}

// The strip the source wrote into this buffer is what the host reads.
bool RealSide::HoldsTheSourcesStrip(const TW_IMAGEMEMXFER& block) const {
    // Looks up, by buffer address, the last answer written there during this step and regenerates
    // its bytes from the seed. The comparison covers the smaller of the reported count and the
    // buffer's length, so a strip of zero bytes passes. An address the source did not fill in this
    // step fails.
    const auto written = lastStripIn_.find(block.Memory.TheMem);
    const testhost::model::Answer* strip = written != lastStripIn_.end() ? written->second : nullptr;
    if (strip == nullptr || block.Memory.TheMem == nullptr) {
        return false;
    }
    const TW_UINT32 n = std::min(strip->bytesWritten, block.Memory.Length);
    const auto* data = static_cast<const unsigned char*>(block.Memory.TheMem);
    for (TW_UINT32 i = 0; i < n; ++i) {
        if (data[i] != testhost::model::StripByte(strip->dataSeed, i)) {
            return false;
        }
    }
    return true;
}

OpResult RealSide::RunC(const Op& op) {
    // Posted from the walk's own thread, so the quit lands in that thread's queue even when the
    // call is made on another.
    if (op.postQuitFirst) {
        PostQuit();
    }
    if (!op.otherThread) {
        return CallC(op);
    }
    OpResult result;
    // Joined at once: the call runs on a foreign thread but not alongside this one, which handles
    // no messages meanwhile. The join also makes `result` ready to read.
    std::thread caller([&] { result = CallC(op); });
    caller.join();
    return result;
}

OpResult RealSide::CallC(const Op& op) {
    using testhost::model::CFunction;
    // Null unless the manager was made through the C interface or Python, so these ops belong to
    // such managers.
    korvane_manager* c = slots_[static_cast<std::size_t>(op.mgr)].c;
    const auto status = [](korvane_status s) { return Result(static_cast<std::uint32_t>(s)); };
    switch (static_cast<CFunction>(op.which)) {
    case CFunction::OpenSource:
        return status(op.nullName ? korvane_choose_source(c) : korvane_open_source(c, op.name.c_str()));
    case CFunction::CloseSource: return status(korvane_close_source(c));
    case CFunction::Enable: return status(korvane_enable(c, op.showUI));
    case CFunction::Disable: return status(korvane_disable(c));
    case CFunction::WaitReady: return WithSender(op, [&] { return status(korvane_wait_ready(c)); });
    case CFunction::WaitReadyFor:
        return WithSender(op, [&] { return status(korvane_wait_ready_for(c, op.limit)); });
    case CFunction::GetImageInfo: {
        korvane_image_info info;
        // Cleared in full, padding included, because the hash below covers each byte of the
        // structure.
        std::memset(&info, 0, sizeof(info));
        const korvane_status s = korvane_get_image_info(c, &info);
        if (s != KORVANE_SUCCESS) {
            return status(s);
        }
        return OpResult{{static_cast<std::uint32_t>(s),
                         testhost::model::HashBytes(reinterpret_cast<const unsigned char*>(&info), sizeof(info))}};
    }
    case CFunction::StartImage: return status(korvane_start_image(c));
    case CFunction::ReadStrip: {
        korvane_strip strip;
        // A filler that is not zero exposes fields the call leaves unwritten. The fields are
        // reported on failure too, so the function has to set them even then.
        std::memset(&strip, 0xA5, sizeof(strip));
        const korvane_status s = korvane_read_strip(c, &strip);
        // The data must be the buffer the block describes, holding what the
        // source wrote.
        bool same = strip.data == nullptr;
        if (strip.data != nullptr) {
            const TW_IMAGEMEMXFER& block = Peek::Block(*MemBase(op.mgr));
            // The pointer must be the manager's own buffer, not a copy, and the contents must
            // match.
            same = strip.data == block.Memory.TheMem && HoldsTheSourcesStrip(block);
        }
        const bool zeroReserved = strip.reserved == 0;
        // The last value sums up data and reserved: 1 for a pointer to the source's strip, 0 for
        // null data, both with reserved zero, and 2 for anything else. A failing call that left
        // the filler in place would give 2, since the filled pointer is not null.
        return OpResult{{static_cast<std::uint32_t>(s), strip.compression, strip.bytes_per_row, strip.columns,
                         strip.rows, strip.x_offset, strip.y_offset, strip.bytes_written,
                         strip.data != nullptr && same && zeroReserved ? 1u : strip.data == nullptr && zeroReserved ? 0u : 2u}};
    }
    case CFunction::EndImage: return status(korvane_end_image(c));
    case CFunction::NextImage: return status(korvane_next_image(c));
    case CFunction::ConditionCode: {
        // The preset value reaches the result only if the call reports success without writing a
        // condition.
        korvane_uint16 condition = 0xFFFF;
        const korvane_status s = korvane_condition_code(c, &condition);
        if (s != KORVANE_SUCCESS) {
            return status(s);
        }
        return OpResult{{static_cast<std::uint32_t>(s), condition}};
    }
    case CFunction::kCount: break;
    }
    return {};
}

// ---- The Python binding --------------------------------------------------------------

void UsePython(PythonSurface* surface) { gPython = surface; }
PythonSurface* Python() { return gPython; }

OpResult RealSide::RunPython(const Op& op) {
    if (op.postQuitFirst) {
        PostQuit();
    }
    std::string problem;
    // Needs an installed surface, as the pointer is not checked. The static check function travels
    // with `this` as its context, so the binding can have a strip verified without knowing
    // RealSide. An exception text is logged as a problem, and the result is still returned for
    // comparison.
    OpResult result = gPython->Step(op, &RealSide::IsTheSourcesStrip, this, problem);
    if (!problem.empty()) {
        log_.problems.push_back("the binding raised " + problem);
    }
    return result;
}

// A strip's copy holds the bytes the source wrote into the buffer.
bool RealSide::IsTheSourcesStrip(const void* self, int mgr, const unsigned char* data, std::size_t size) {
    // Unlike HoldsTheSourcesStrip, this gets a copy, whose address says nothing about its origin.
    // The manager's current block supplies the buffer address for finding the answer, so the check
    // must come before another strip is fetched.
    const auto* real = static_cast<const RealSide*>(self);
    const TW_IMAGEMEMXFER& block = Peek::Block(*real->MemBase(mgr));
    const auto written = real->lastStripIn_.find(block.Memory.TheMem);
    if (size == 0) {
        return true;
    }
    // A copy may be shorter than the strip, and is then checked as its beginning, but not longer
    // than what was really written: with bytesWritten 100 and Length 64, a size of 64 is accepted
    // and 65 refused.
    if (written == real->lastStripIn_.end() || size > std::min(written->second->bytesWritten, block.Memory.Length)) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != testhost::model::StripByte(written->second->dataSeed, static_cast<TW_UINT32>(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace walk
}  // namespace testhost
