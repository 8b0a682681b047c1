/*
 * Predicts, operation by operation, what the library returns and which calls it sends to the Data
 * Source Manager. Exec hands an operation to Run, whose members check and change the ManagerState
 * of op.mgr and send through Call, which draws the answer and appends the call to plan_. Queued
 * messages reach ProcessMessage from Pump or WaitLoop; the source's reply may mark an image ready
 * and make Notify run a handler's operations, which enter Exec again. State can therefore change
 * beneath a member while its call is in progress, and members that depend on it look again
 * afterwards. Failures are drawn from drawer_ at the step where they would strike, so moving a
 * draw changes the prediction.
 */
#include "model.h"

#include <cstring>

#include "container_values.h"
#include "item_type_table.h"
#include "record_fields.h"

namespace testhost {
namespace model {
namespace {

using namespace testhost;

constexpr TW_UINT16 kSeqError = 11;     // TWCC_SEQERROR, written by the library
constexpr TW_UINT16 kBadCap = 6;        // TWCC_BADCAP
constexpr TW_UINT32 kFix32Failure = 0x0000FFFF;  // Whole -1, Frac 0
constexpr TW_UINT16 kUint16Failure = 0xFFFF;
// How a bounded wait ends, as the header numbers it.
constexpr std::uint64_t kWaitDone = 0;
constexpr std::uint64_t kWaitTimedOut = 1;
constexpr std::uint64_t kWaitFailed = 2;
// The largest image buffer the library allocates.
constexpr TW_UINT32 kMaxImageBuffer = 256u * 1024u * 1024u;

// Zero and sizes above 256 MiB are refused without drawing an allocation failure: 268435456 bytes
// pass, 268435457 do not.
bool BufferCanBeHad(TW_UINT32 bytes) { return bytes != 0 && bytes <= kMaxImageBuffer; }

Triplet CapabilityTriplet(TW_UINT16 msg) { return Triplet{DG_CONTROL, DAT_CAPABILITY, msg}; }

template <std::size_t N>
void CopyString(char (&dest)[N], const std::string& text) {
    // Zeroing the whole field first leaves no stale bytes behind the text, and the copy stops at N
    // - 1 so that a terminator remains: in a 4-byte field "abcd" becomes "abc".
    std::memset(dest, 0, N);
    std::memcpy(dest, text.data(), text.size() < N ? text.size() : N - 1);
}

std::vector<unsigned char> OneValue(TW_UINT16 itemType, TW_UINT32 item) {
    // Laid out without padding, the type in bytes 0 and 1 and the item in bytes 2 to 5.
    // TWTY_UINT16 with TWSX_MEMORY gives 04 00 02 00 00 00 on a little-endian machine.
    std::vector<unsigned char> bytes(6);
    std::memcpy(bytes.data(), &itemType, 2);
    std::memcpy(bytes.data() + 2, &item, 4);
    return bytes;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Folds only A to Z, so the result does not depend on the locale; the unsigned char keeps
        // bytes above 127 from turning negative.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Relies on the TWTY codes being consecutive: UINT8, UINT16, UINT32 and BOOL are 3 to 6, with the
// signed types below and FIX32 above.
bool AcceptsUnsigned(TW_UINT16 itemType) { return itemType >= TWTY_UINT8 && itemType <= TWTY_BOOL; }

// A TW_EVENT followed by the window message, as the log holds them.
std::vector<unsigned char> EventRecord(const MSG& msg) {
    // The event's message pointer stays null here; the message itself is carried by the bytes
    // appended behind the record.
    TW_EVENT event{};
    std::vector<unsigned char> bytes = BytesOf(event);
    const std::vector<unsigned char> tail = BytesOf(msg);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

}  // namespace

const char* FallibleName(Fallible f) {
    switch (f) {
    case Fallible::LoadLibrary: return "LoadLibraryA";
    case Fallible::RegisterClass: return "RegisterClassA";
    case Fallible::CreateWindow: return "CreateWindowExA";
    case Fallible::SetWindowLong: return "SetWindowLongA";
    case Fallible::LibraryGlobalAlloc: return "GlobalAlloc (library)";
    case Fallible::LibraryNew: return "operator new (library)";
    case Fallible::SourceGlobalAlloc: return "GlobalAlloc (source)";
    case Fallible::kCount: break;
    }
    return "?";
}

TW_IDENTITY Model::AppIdentity(int mgr) const {
    TW_IDENTITY id{};
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    CopyString(id.Version.Info, "1.0");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 6;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyString(id.Manufacturer, "Zuvio Systems Incorporated");
    CopyString(id.ProductFamily, "Zuvio Brellan Products");
    // The cut to 31 characters is made before CopyString applies the field's own limit, so a
    // 40-character title is sent as its first 31.
    CopyString(id.ProductName, managers[static_cast<std::size_t>(mgr)].title.substr(0, 31));
    return id;
}

// A WM_QUIT exists in two forms, an entry in the queue or the flag, and either one is enough to
// end a wait loop.
bool Model::QueueHasQuit() const {
    if (quitFlag) {
        return true;
    }
    for (const QueuedMessage& m : queue) {
        if (m.target == QueuedMessage::Quit) {
            return true;
        }
    }
    return false;
}

// Draws and logs one call, then runs the message the source may dispatch while it is inside that
// call. The answer is returned, not applied: the caller stores the status and copies whatever the
// source filled in. The one exception is a strip delivered together with a nested message, which
// is written here.
Answer Model::Call(int mgr, const Triplet& t, const unsigned char* record, std::size_t size,
                   const std::vector<unsigned char>* container) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    const TW_IDENTITY origin = AppIdentity(mgr);
    RawCall raw;
    raw.triplet = t;
    raw.origin = &origin;
    // A null destination means the manager itself is addressed, as for its parent window and
    // identity calls. A status request goes there too when CConditionCode has cleared
    // statusToSource_ because the manager was the one that failed.
    raw.dest = (t.dat == DAT_PARENT || t.dat == DAT_IDENTITY || (t.dat == DAT_STATUS && !statusToSource_)) ? nullptr
                                                                                                        : &m.ds;
    const bool toSource = raw.dest != nullptr;
    raw.record = record;
    raw.recordSize = size;
    raw.container = container;
    PlannedCall call;
    call.triplet = t;
    call.mgr = mgr;
    call.in = Project(raw);
    call.answer = drawer_.DrawAnswer(*this, mgr, t, call.in);
    // A source that cannot allocate the container it answers with fails
    // the request.
    if (t.dat == DAT_CAPABILITY && t.msg != MSG_SET && call.answer.rc == TWRC_SUCCESS &&
        call.answer.fillCapability && !call.answer.nullContainer && drawer_.Fails(Fallible::SourceGlobalAlloc)) {
        // Changed before the call is logged, so the plan and the caller see the same failure.
        call.answer.rc = TWRC_FAILURE;
        call.answer.sourceAllocFails = true;
    }
    // Logged before the nested message runs, so that the calls the message causes come after this
    // one in the plan.
    plan_.calls.push_back(call);
    if (call.answer.reenter) {
        // The strip is in the block before the source's dialog runs.
        if (t == kImageMemXfer && call.answer.fillStrip) {
            WriteStrip(m.block, call.answer);
        }
        ProcessMessage(mgr, QueuedMessage{mgr, call.answer.reenterMessage, call.answer.reenterWParam, 0});
    }
    // Set last, because calls made by the nested message overwrite it. CCloseSource reads it to
    // learn whether the source or the manager gave the final answer.
    lastCallToSource_ = toSource;
    return call.answer;
}

// Bytes within the buffer; uncompressed (or never said), its rows too.
bool Model::StripInsideBuffer(const TW_IMAGEMEMXFER& b) {
    const bool compressed = b.Compression != TWCP_NONE && b.Compression != 0xFFFF;
    // The product is taken in 64 bits: 65536 rows of 65536 bytes would wrap to 0 in 32 bits and
    // pass for a strip that fits.
    return b.BytesWritten <= b.Memory.Length &&
           (compressed || std::uint64_t{b.Rows} * b.BytesPerRow <= b.Memory.Length);
}

// Memory is left alone, so StripInsideBuffer measures the strip against the length that was lent
// and not against anything the source wrote there.
void Model::WriteStrip(TW_IMAGEMEMXFER& b, const Answer& a) {
    b.Compression = a.compression;
    b.BytesPerRow = a.bytesPerRow;
    b.Columns = a.columns;
    b.Rows = a.rows;
    b.XOffset = a.xOffset;
    b.YOffset = a.yOffset;
    b.BytesWritten = a.bytesWritten;
}

// Only the Id and the start of the name are cleared. The other fields stay in m.ds and go out with
// the next identity call that BaseOpenDS makes.
void Model::ClearIdentity(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    m.ds.Id = 0;
    m.ds.ProductName[0] = '\0';
}

// ---- Construction ------------------------------------------------------------

bool Model::Construct(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    // These five values outlive the reset below, and everything else returns to its default. A new
    // field that must survive a second construction has to be saved and restored in the same way.
    const bool memBuf = m.memBuf;
    const std::string title = m.title;
    const std::uintptr_t host = m.hostWnd;
    const bool cHandle = m.cHandle;
    const bool python = m.python;
    m = ManagerState{};
    m.memBuf = memBuf;
    m.cHandle = cHandle;
    m.python = python;
    m.notify = cHandle;
    m.title = title;
    m.hostWnd = host;
    // The loaded manager and the window class belong to the model, not to one ManagerState. Once
    // obtained they are not drawn again, even if a later step of this construction fails; a failed
    // draw leaves the flag false, so the next construction tries again.
    if (!dsmLoaded) {
        if (drawer_.Fails(Fallible::LoadLibrary)) {
            return false;
        }
        dsmLoaded = true;
    }
    // The C interface's handle is the library's own allocation.
    if (cHandle && drawer_.Fails(Fallible::LibraryNew)) {
        return false;
    }
    if (!classRegistered) {
        if (drawer_.Fails(Fallible::RegisterClass)) {
            return false;
        }
        classRegistered = true;
    }
    // The second draw is made only when the first does not fail, since without a window there is
    // no user data to set.
    if (drawer_.Fails(Fallible::CreateWindow) || drawer_.Fails(Fallible::SetWindowLong)) {
        return false;
    }
    HWND hwnd = reinterpret_cast<HWND>(m.eventWnd);
    const Answer a = CallWith(mgr, kOpenDsm, hwnd);
    return a.rc == TWRC_SUCCESS;
}

// The answer to the close is ignored, and an open source or a running transfer is not ended here.
// DestroyCHandle ends the image, the transfer and the source before it calls this.
void Model::Destroy(int mgr) {
    // The destructor takes the manager out of its window's user data before
    // the window goes, so that its last messages reach no manager; a failure
    // of that call changes nothing the host can see.
    drawer_.Fails(Fallible::SetWindowLong);
    HWND hwnd = reinterpret_cast<HWND>(managers[static_cast<std::size_t>(mgr)].eventWnd);
    CallWith(mgr, kCloseDsm, hwnd);
}

// ---- Source selection ----------------------------------------------------------

bool Model::BaseOpenDS(int mgr, const Op& op) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    // An open source is refused before anything is sent, and its identity in m.ds is left as it
    // was.
    if (m.Open()) {
        m.status = kSeqError;
        return false;
    }
    auto identityCall = [&](const Triplet& t) {
        const Answer a = CallWith(mgr, t, m.ds);
        // The identity is taken over whatever the return code, so even a failing call can change
        // m.ds; the ClearIdentity at the end covers that case.
        if (a.fillIdentity) {
            m.ds = a.identity;
        }
        m.status = a.rc;
    };
    if (op.nullName) {
        identityCall(kUserSelect);
    } else {
        identityCall(kGetFirst);
        // Names must match exactly. With sources A and B and the name B, the calls are kGetFirst,
        // kGetNext and kOpenDs. If the list runs out first, the return code of the last kGetNext
        // stays as the status and nothing is opened.
        while (m.status == TWRC_SUCCESS && FieldString(m.ds.ProductName) != op.name) {
            identityCall(kGetNext);
        }
    }
    if (m.status == TWRC_SUCCESS) {
        identityCall(kOpenDs);
        if (m.status == TWRC_SUCCESS) {
            return true;
        }
    }
    ClearIdentity(mgr);
    return false;
}

bool Model::OpenDS(int mgr, const Op& op) {
    if (!BaseOpenDS(mgr, op)) {
        return false;
    }
    if (!managers[static_cast<std::size_t>(mgr)].memBuf) {
        return true;
    }
    // Must come before the request is sent. If it throws, the source is still open: CCall then
    // closes it for the C interface, while Exec only reports the throw.
    NewOneValue();
    if (SetCapability(mgr, ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY))) {
        return true;
    }
    // CloseDS writes its own status over that of the refused request. After a clean close the host
    // therefore gets false together with TWRC_SUCCESS, which CResult turns into KORVANE_FAILURE.
    CloseDS(mgr);
    return false;
}

bool Model::CloseDS(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.Open()) {
        m.status = kSeqError;
        return false;
    }
    // TWAIN wants a source disabled before it is closed. If that is refused, no kCloseDs is sent
    // and the status is the one EndTransfer left.
    if (m.enabled && !EndTransfer(mgr)) {
        return false;
    }
    const Answer a = CallWith(mgr, kCloseDs, m.ds);
    if (a.fillIdentity) {
        m.ds = a.identity;
    }
    m.status = a.rc;
    if (a.rc != TWRC_SUCCESS) {
        return false;
    }
    ClearIdentity(mgr);
    return true;
}

// ---- Enabling -------------------------------------------------------------------

bool Model::StartTransfer(int mgr, int showUI) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.Open() || m.enabled) {
        m.status = kSeqError;
        return false;
    }
    TW_USERINTERFACE ui{};
    // Only the low 16 bits are sent: 1 stays 1, but 65536 becomes 0.
    ui.ShowUI = static_cast<TW_BOOL>(static_cast<unsigned>(showUI) & 0xFFFF);
    ui.hParent = reinterpret_cast<TW_HANDLE>(m.eventWnd);
    // Events are routed during the call already.
    m.enabled = true;
    const Answer a = CallWith(mgr, kEnableDs, ui);
    m.status = a.rc;
    if (a.rc == TWRC_SUCCESS) {
        // A handler may have ended the transfer during the call. uiModal then stays as EndTransfer
        // left it, although enabling itself still reports success.
        if (m.enabled) {
            m.uiModal = static_cast<TW_UINT32>(static_cast<TW_UINT16>(a.modalUI));
        }
        return true;
    }
    // Messages handled during the refused call may already have set ready and xferActive, so all
    // four flags are cleared together.
    m.enabled = m.ready = m.xferActive = m.xferDone = false;
    m.uiModal = 0;
    return false;
}

bool Model::EndTransfer(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.enabled) {
        m.status = kSeqError;
        return false;
    }
    // An image still active is ended first, and if that fails the source stays enabled and the
    // call can be repeated.
    if (m.xferActive && !EndImage(mgr)) {
        return false;
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = 255;
    ui.hParent = reinterpret_cast<TW_HANDLE>(m.eventWnd);
    const Answer a = CallWith(mgr, kDisableDs, ui);
    m.status = a.rc;
    // Cleared even when the source refuses to be disabled, whereas enabled stays true until the
    // source agrees.
    m.uiModal = 0;
    if (a.rc != TWRC_SUCCESS) {
        return false;
    }
    m.enabled = false;
    return true;
}

// ---- Image lifecycle and memory transfer ----------------------------------------

bool Model::EndXfer(int mgr, TW_UINT16& count) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.xferActive) {
        m.status = kSeqError;
        return false;
    }
    TW_PENDINGXFERS pending{};
    const Answer end = CallWith(mgr, kEndXfer, pending);
    m.status = end.rc;
    if (end.rc != TWRC_SUCCESS) {
        return false;
    }
    // Reached only after a successful call, so on failure the caller's count keeps the value it
    // had.
    m.pendingCount = count = end.count;
    return true;
}

bool Model::BaseEndImage(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    TW_UINT16 count = 0;
    if (!EndXfer(mgr, count)) {
        return false;
    }
    // Pages still pending are discarded with a second call: a count of 3 sends kEndXfer and then
    // kResetXfers, a count of 0 only the first. If the reset fails, xferActive stays set and a
    // further attempt starts again with kEndXfer.
    if (count != 0) {
        TW_PENDINGXFERS pending{};
        pending.Count = count;
        m.status = CallWith(mgr, kResetXfers, pending).rc;
        if (m.status != TWRC_SUCCESS) {
            return false;
        }
    }
    m.xferActive = m.xferDone = m.ready = false;
    return true;
}

bool Model::EndImage(int mgr) {
    if (!BaseEndImage(mgr)) {
        return false;
    }
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (m.memBuf) {
        m.held = false;
        m.batchKept = false;
        // FetchData compares this number before and after its call, which is how it notices that a
        // handler ended the image in between.
        ++m.generation;
    }
    return true;
}

// MSG_ENDXFER alone: with a Count the source stays ready for the next page
// and the memory manager keeps its buffer for it; without one the batch is
// over and the buffer goes.
bool Model::NextImage(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    TW_UINT16 count = 0;
    if (!EndXfer(mgr, count)) {
        return false;
    }
    // Any count but 0 means more pages, including the 0xFFFF with which TWAIN says that the number
    // is unknown.
    const bool more = count != 0;
    m.xferDone = false;
    m.ready = m.xferActive = more;
    if (m.memBuf) {
        // The page is over, kept buffer or not.
        ++m.generation;
        m.batchKept = more && m.held;
        if (!more) {
            m.held = false;
        }
    }
    // False stands for both a failure and the end of the batch. Callers tell them apart by the
    // status, which is TWRC_SUCCESS only at the end.
    return more;
}

// The next page's sizes are asked for; the kept buffer serves while they
// allow it, else the ordinary preparation asks again.
bool Model::StartBatchPage(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    m.batchKept = false;
    ++m.generation;
    TW_SETUPMEMXFER setup{};
    const Answer a = CallWith(mgr, kSetupMemXfer, setup);
    m.status = a.rc;
    if (a.rc != TWRC_SUCCESS) {
        m.held = false;
        return false;
    }
    // What the library reads back: the record as the source left it.
    const TW_SETUPMEMXFER sizes = a.fillSetup ? a.setup : setup;
    const TW_UINT32 length = m.block.Memory.Length;
    // A kept buffer of 65536 bytes serves for a minimum of 32768 and a maximum of 65536, but not
    // for a minimum of 70000. A record the source left zeroed has a maximum of 0, which no held
    // buffer meets.
    if (length >= sizes.MinBufSize && (sizes.MaxBufSize == TWON_DONTCARE32 || length <= sizes.MaxBufSize)) {
        TW_IMAGEMEMXFER& b = m.block;
        // The previous page's strip is wiped, so that fields the source does not fill cannot be
        // taken for values of this page.
        b.Compression = 0xFFFF;
        b.BytesPerRow = b.Columns = b.Rows = b.XOffset = b.YOffset = b.BytesWritten = 0xFFFFFFFF;
        b.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        return true;
    }
    m.held = false;
    return PrepareImageBlock(mgr);
}

bool Model::StartImage(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    // Set before the buffer is prepared, so the image counts as active even if preparation fails
    // and still has to be ended.
    m.xferActive = m.ready;
    // Without memory transfer there is nothing to prepare. When no image is ready this returns
    // false, sends nothing and leaves the status alone.
    if (!m.memBuf || !m.ready) {
        return m.ready;
    }
    if (m.batchKept) {
        return StartBatchPage(mgr);
    }
    // A buffer still held for this image is released before a new one is
    // prepared.
    m.held = false;
    ++m.generation;
    return PrepareImageBlock(mgr);
}

bool Model::PrepareImageBlock(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.Open()) {
        m.status = kSeqError;
        return false;
    }
    ++m.generation;
    TW_SETUPMEMXFER setup{};
    const Answer a = CallWith(mgr, kSetupMemXfer, setup);
    m.status = a.rc;
    if (a.rc != TWRC_SUCCESS) {
        return false;
    }
    TW_IMAGEMEMXFER& b = m.block;
    b.Compression = 0xFFFF;
    b.BytesPerRow = b.Columns = b.Rows = b.XOffset = b.YOffset = b.BytesWritten = 0xFFFFFFFF;
    b.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    // The walk's sizes always fit in the heap, so only the failure sweep
    // refuses them.
    m.blockKnown = true;
    // A size that cannot be had is not even tried.
    const TW_SETUPMEMXFER& sizes = a.setup;
    // The preferred size counts only if it lies between the source's own limits. With a minimum of
    // 4096, a maximum of 65536 and 131072 preferred, the buffer gets 4096 bytes.
    const bool preferred = BufferCanBeHad(sizes.Preferred) && sizes.Preferred >= sizes.MinBufSize &&
                           (sizes.MaxBufSize == TWON_DONTCARE32 || sizes.Preferred <= sizes.MaxBufSize);
    b.Memory.Length = sizes.Preferred;
    if (preferred && !drawer_.Fails(Fallible::LibraryNew)) {
        m.held = true;
        return true;
    }
    // The smallest size is a second chance with a draw of its own. If it fails as well, held stays
    // false, as both callers left it, and FetchData refuses to run.
    b.Memory.Length = sizes.MinBufSize;
    if (BufferCanBeHad(sizes.MinBufSize) && !drawer_.Fails(Fallible::LibraryNew)) {
        m.held = true;
        return true;
    }
    m.status = 2;  // TWCC_LOWMEMORY
    return false;
}

int Model::FetchData(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    ownStripCheck_ = false;
    // The last strip comes back as 1 with xferDone set, and the call after it returns 0 without
    // sending anything. Answers of success, success and done thus give 1, 1, 1 and then 0.
    if (m.xferDone) {
        m.status = TWRC_XFERDONE;
        return 0;
    }
    // A batch's next page is not started until StartImage.
    if (!m.ready || !m.held || m.batchKept) {
        m.status = kSeqError;
        return 0;
    }
    // A copy is sent, so the altered pointer does not remain in m.block; the strip's fields are
    // written to m.block afterwards.
    TW_IMAGEMEMXFER sent = m.block;
    sent.Memory.TheMem = reinterpret_cast<TW_MEMREF>(1);  // held: not null
    const std::uint32_t generation = m.generation;
    const Answer a = CallWith(mgr, kImageMemXfer, sent);
    m.status = a.rc;
    // Ended or started again by a handler during the call: the block is no
    // longer this image's.
    if (m.generation != generation) {
        // Replaces the source's return code even if that was a success, since the strip belongs to
        // an image that is gone.
        m.status = kSeqError;
        return 0;
    }
    // A source that dispatched during the call wrote the strip before
    // (Call), and nested fetches may have written theirs since.
    if (a.fillStrip && !a.reenter) {
        WriteStrip(m.block, a);
    }
    const bool delivered = a.rc == TWRC_SUCCESS || a.rc == TWRC_XFERDONE;
    // Only a delivered strip is checked; a failed call keeps its own return code. The flag lets
    // CReadStrip record a condition of its own, where it would otherwise leave the source to be
    // asked.
    if (delivered && (a.memoryTamper != 0 || !StripInsideBuffer(m.block))) {
        m.status = TWRC_FAILURE;
        ownStripCheck_ = true;
        return 0;
    }
    if (a.rc == TWRC_SUCCESS) {
        m.xferDone = false;
        return 1;
    }
    if (a.rc == TWRC_XFERDONE) {
        m.xferDone = true;
        return 1;
    }
    return 0;
}

// ---- Events and waiting ------------------------------------------------------------

void Model::Notify(int mgr, TW_UINT16 code) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (m.cHandle) {
        // The C interface's own procedure: a close request ends the wait.
        if (code == MSG_CLOSEDSREQ || code == MSG_CLOSEDSOK) {
            // CWait and the NextImage case of the C interface read this flag later, so a request
            // that arrives outside a wait is not lost.
            m.closeRequested = true;
            m.waiting = false;
        }
        return;
    }
    // An index is kept and not a reference, because the operations run below can append
    // notifications and move the vector's storage.
    const std::size_t index = plan_.notifications.size();
    plan_.notifications.push_back(Notification{mgr, code, {}});
    ++reactionDepth_;
    Op op;
    for (int k = 0; drawer_.DrawReaction(*this, mgr, code, reactionDepth_, k, op); ++k) {
        plan_.notifications[index].ops.push_back(op);
        OpResult r = Exec(op);
        // Results are stored as operations finish, so those of a handler nested inside this
        // operation come before its own.
        plan_.nestedResults.push_back(r);
    }
    // A loop that this handler returns to must find a WM_QUIT at the end,
    // whatever the handler's own loops took.
    if (loopDepth_ > 0 && !QueueHasQuit()) {
        Op quit;
        quit.kind = OpKind::PostQuit;
        quit.mgr = mgr;
        plan_.notifications[index].ops.push_back(quit);
        OpResult r = Exec(quit);
        plan_.nestedResults.push_back(r);
    }
    --reactionDepth_;
}

void Model::ProcessMessage(int mgr, const QueuedMessage& msg) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    // A message for a manager that is not enabled is dropped: no call is made and the status does
    // not change.
    if (!m.enabled) {
        return;
    }
    MSG record{};
    record.hwnd = reinterpret_cast<HWND>(m.eventWnd);
    record.message = msg.message;
    record.wParam = msg.wParam;
    record.lParam = msg.lParam;
    const std::vector<unsigned char> bytes = EventRecord(record);
    const Answer a = Call(mgr, kProcessEvent, bytes.data(), bytes.size());
    // The status is overwritten for every message offered to the source, even when the answer is
    // merely that the event is not its own.
    m.status = a.rc;
    if (a.rc != TWRC_DSEVENT) {
        return;
    }
    if (a.twMessage == MSG_XFERREADY) {
        // Set before the handler is told, so that it can start and fetch the image at once.
        m.ready = m.xferActive = true;
    }
    if (m.notify) {
        Notify(mgr, a.twMessage);
    }
}

void Model::Dispatch(const QueuedMessage& msg) {
    // A negative target names no manager, so such a message is consumed without any call.
    if (msg.target >= 0) {
        ProcessMessage(msg.target, msg);
    }
}

void Model::Pump() {
    while (!queue.empty()) {
        // Copied out before it is removed, because handlers run by Dispatch may add to the queue.
        // What they add is handled in this same loop.
        const QueuedMessage msg = queue.front();
        queue.pop_front();
        // A queued WM_QUIT is thrown away and does not stop the pump.
        if (msg.target != QueuedMessage::Quit) {
            Dispatch(msg);
        }
    }
    // PeekMessageA takes the flag too, and the host's loop drops it.
    quitFlag = false;
}

OpResult Model::WaitLoop(const Op& op) {
    ManagerState& m = managers[static_cast<std::size_t>(op.mgr)];
    if (op.postQuitFirst) {
        queue.push_back(QueuedMessage{QueuedMessage::Quit, WM_QUIT, 0, 0});
    }
    // Cleared by an EndWait operation or by a close request on a C handle; the loop looks at it
    // after each message it has handled.
    m.waiting = true;
    const bool arming = op.failGetMessageAt != 0;
    if (arming) {
        // The counters belong to the model, so waits nested in a handler count as well. With 2 the
        // first message is still handled, and the second attempt to get one ends the loop that
        // makes it.
        getMessageFailAt_ = op.failGetMessageAt;
        getMessageCalls_ = 0;
    }
    const bool bounded = op.kind == OpKind::WaitTillDSReadyFor || op.kind == OpKind::WaitTillDSCloseFor;
    const bool forReady = op.kind == OpKind::WaitTillDSReady || op.kind == OpKind::WaitTillDSReadyFor;
    const bool forClose = op.kind == OpKind::WaitTillDSClose || op.kind == OpKind::WaitTillDSCloseFor;
    bool limitPassed = false;
    bool sendPending = op.sentFromThread;
    ++loopDepth_;
    for (;;) {
        // Tested before the limit, so a wait of 0 for an image that is already ready is done and
        // not timed out.
        if (forReady && (!m.enabled || m.ready)) {
            break;
        }
        if (forClose && !m.Open()) {
            break;
        }
        // The walk's limits are 0 (no message taken) or INFINITE.
        if (bounded && op.limit == 0) {
            limitPassed = true;
            break;
        }
        // The sent message comes first (nothing is queued), and the WM_QUIT
        // its sender posts once it has been handled.
        if (sendPending) {
            sendPending = false;
            ProcessMessage(op.mgr, QueuedMessage{op.mgr, op.message, op.wParam, 0});
            queue.push_back(QueuedMessage{QueuedMessage::Quit, WM_QUIT, 0, 0});
            if (!m.waiting) {
                break;
            }
            continue;
        }
        // GetMessageA: -1 (a failure) leaves the loop and takes nothing.
        // The bounded waits take their messages otherwise.
        if (!bounded && getMessageFailAt_ != 0 && ++getMessageCalls_ == getMessageFailAt_) {
            break;
        }
        // A WM_QUIT, posted or the flag, ends the loop, which posts it
        // again as the flag.
        if (queue.empty()) {
            if (!quitFlag) {
                throw ModelError("a wait loop would block: no message and no WM_QUIT queued");
            }
            // The flag stays set, so a loop further out ends on the same WM_QUIT.
            break;
        }
        const QueuedMessage msg = queue.front();
        queue.pop_front();
        if (msg.target == QueuedMessage::Quit) {
            quitFlag = true;
            break;
        }
        Dispatch(msg);
        if (!m.waiting) {
            break;
        }
    }
    --loopDepth_;
    if (arming) {
        getMessageFailAt_ = 0;
    }
    if (bounded) {
        // Judged by the state and not by what ended the loop: a WM_QUIT that arrives after the
        // image became ready still gives kWaitDone, while a source disabled in the meantime gives
        // kWaitFailed.
        const bool done = forReady ? m.ready : !m.Open();
        return Result(done ? kWaitDone : limitPassed ? kWaitTimedOut : kWaitFailed);
    }
    switch (op.kind) {
    case OpKind::WaitTillDSReady: return Result(m.ready ? 1 : 0);
    // Here 1 means the source is still open, the opposite sense to the wait for ready.
    case OpKind::WaitTillDSClose: return Result(m.Open() ? 1 : 0);
    default: return Result(1);
    }
}

// ---- Capabilities -----------------------------------------------------------------------

Model::Got Model::GetCapability(int mgr, TW_UINT16 cap, TW_UINT16 msg) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    TW_CAPABILITY request{};
    request.Cap = cap;
    request.ConType = TWON_DONTCARE16;
    request.hContainer = nullptr;
    Got got;
    got.answer = CallWith(mgr, CapabilityTriplet(msg), request);
    m.status = got.answer.rc;
    if (got.answer.rc != TWRC_SUCCESS) {
        return got;
    }
    if (!got.answer.fillCapability) {
        // A source that answers success but leaves the record alone hands back the request itself,
        // with no container and no container type. MakesObject refuses that, and the status
        // becomes kBadCap.
        got.answer.capWritten = cap;
        got.answer.conType = TWON_DONTCARE16;
        got.answer.nullContainer = true;
    }
    if (!MakesObject(got.answer.conType)) {
        m.status = kBadCap;
        return got;
    }
    // Drawn only once there is an object to build. Callers test got.object, since the return code
    // in the answer still says success here.
    if (drawer_.Fails(Fallible::LibraryNew)) {
        m.status = 2;  // TWCC_LOWMEMORY
        return got;
    }
    got.object = true;
    return got;
}

bool Model::SetCapability(int mgr, TW_UINT16 cap, TW_UINT16 conType, const std::vector<unsigned char>& bytes) {
    TW_CAPABILITY record{};
    record.Cap = cap;
    record.ConType = conType;
    record.hContainer = reinterpret_cast<TW_HANDLE>(1);  // the object's container
    const Answer a = CallWith(mgr, CapabilityTriplet(MSG_SET), record, &bytes);
    managers[static_cast<std::size_t>(mgr)].status = a.rc;
    return a.rc == TWRC_SUCCESS;
}

// Draws the allocation of the container a setter fills. It has to precede SetCapability, so that
// when it throws no request has been sent; Exec reports the throw as kThrew.
void Model::NewOneValue() {
    if (drawer_.Fails(Fallible::LibraryGlobalAlloc)) {
        throw CapabilityThrow{};
    }
}

// ---- Feeder and duplex settings ---------------------------------------------------------

OpResult Model::FeederSetting(const Op& op) {
    const int mgr = op.mgr;
    const FeederInfo& info = kFeederMembers[op.which];
    switch (info.shape) {
    case FeederShape::BoolReader:
    case FeederShape::Uint16Reader:
    case FeederShape::CountReader: {
        const bool count = info.shape == FeederShape::CountReader;
        // A count that cannot be read is reported as 0, the other settings as 0xFFFF.
        const TW_UINT32 failure = count ? 0 : kUint16Failure;
        const Got got = GetCapability(mgr, info.cap, MSG_GETCURRENT);
        if (!got.object) {
            return Result(failure);
        }
        const Read r = CurrentValue(got.answer.conType, got.answer.nullContainer, got.answer.container,
                                    count ? ValueType::Signed : ValueType::Unsigned);
        if (!r.ok) {
            return Result(failure);
        }
        // A TW_BOOL at its own 16 bits, reported as 1 or 0; the rest their
        // low 16 bits.
        if (info.shape == FeederShape::BoolReader) {
            return Result((r.value & 0xFFFF) != 0 ? 1 : 0);
        }
        return Result(r.value & 0xFFFF);
    }
    case FeederShape::BoolSetter:
        NewOneValue();
        return Result(SetCapability(mgr, info.cap, TWON_ONEVALUE, OneValue(TWTY_BOOL, op.value != 0 ? 1 : 0)));
    case FeederShape::CountSetter: {
        NewOneValue();
        // The low 16 bits are widened with their sign to fill the item: 5 stays 5, and 0xFFFF
        // becomes -1, sent as 0xFFFFFFFF.
        const auto count = static_cast<TW_INT32>(static_cast<TW_INT16>(op.value & 0xFFFF));
        return Result(SetCapability(mgr, info.cap, TWON_ONEVALUE, OneValue(TWTY_INT16, static_cast<TW_UINT32>(count))));
    }
    }
    return {};
}

// ---- Operations -------------------------------------------------------------------------

OpResult Model::Exec(const Op& op) {
    // A throw undoes nothing: state changed and calls logged before it remain.
    try {
        return Run(op);
    } catch (const CapabilityThrow&) {
        return Result(kThrew);
    }
}

OpResult Model::Run(const Op& op) {
    const int mgr = op.mgr;
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    switch (op.kind) {
    case OpKind::OpenDS: return Result(OpenDS(mgr, op));
    case OpKind::CloseDS: return Result(CloseDS(mgr));
    case OpKind::StartTransfer: return Result(StartTransfer(mgr, op.showUI));
    case OpKind::EndTransfer: return Result(EndTransfer(mgr));
    case OpKind::StartImage: return Result(StartImage(mgr));
    case OpKind::EndImage: return Result(EndImage(mgr));
    case OpKind::FetchData: {
        const int r = FetchData(mgr);
        return r == 0 ? Result(0) : OpResult{{1, 1}};  // the block, holding the strip's data
    }
    // Posting only queues the message; the source sees it when Pump or a wait loop takes it out.
    case OpKind::PostEvent: queue.push_back(QueuedMessage{mgr, op.message, op.wParam, op.lParam}); return {};
    case OpKind::PostHostMessage:
        queue.push_back(QueuedMessage{QueuedMessage::Host, op.message, op.wParam, op.lParam});
        return {};
    case OpKind::PostQuit: queue.push_back(QueuedMessage{QueuedMessage::Quit, WM_QUIT, 0, 0}); return {};
    // The flag counts only once the queue is empty, so messages already waiting are handled first.
    // A posted WM_QUIT keeps its place and goes ahead of messages queued after it.
    case OpKind::QuitMessage: quitFlag = true; return {};
    case OpKind::Pump: Pump(); return {};
    case OpKind::Wait:
    case OpKind::WaitTillDSReady:
    case OpKind::WaitTillDSClose:
    case OpKind::WaitTillDSReadyFor:
    case OpKind::WaitTillDSCloseFor: return WaitLoop(op);
    case OpKind::NextImage: return Result(NextImage(mgr));
    case OpKind::FeederSetting: return FeederSetting(op);
    case OpKind::EndWait: m.waiting = false; return {};
    case OpKind::SetNotification: m.notify = op.on; return {};
    case OpKind::GetCapability: {
        const Got got = GetCapability(mgr, op.cap, op.msg);
        if (!got.object) {
            return Result(0);
        }
        const Answer& a = got.answer;
        OpResult r{{1, a.conType, a.capWritten, 1}};  // 1: the container is the source's
        // A one-value container needs 6 bytes, 2 for the type and 4 for the item. With fewer, the
        // four accessor results are left out.
        if (a.conType == TWON_ONEVALUE && (a.nullContainer || a.container.size() >= 6)) {
            const Read u = OneValueItem(a.nullContainer, a.container, ValueType::Unsigned);
            const Read f = OneValueItem(a.nullContainer, a.container, ValueType::Fix32);
            r.values.push_back(u.ok ? 1 : 0);
            r.values.push_back(u.ok ? u.value : 0xDEADBEEFu);
            r.values.push_back(f.ok ? 1 : 0);
            r.values.push_back(f.ok ? f.value : 0x56781234u);
        }
        return r;
    }
    case OpKind::SetOneValue: {
        NewOneValue();
        const TW_UINT16 itemType = ExpectedItemType(op.cap);
        // A value whose kind does not suit the capability's type is not stored, yet the request
        // still goes out with an item of 0. A Fix32 value for a TWTY_UINT16 capability gives 0 for
        // stored and the source's answer for sent.
        const bool stored = (op.valueKind == ValueKind::Uint32 && AcceptsUnsigned(itemType)) ||
                            (op.valueKind == ValueKind::Fix32 && itemType == TWTY_FIX32);
        const bool sent = SetCapability(mgr, op.cap, TWON_ONEVALUE, OneValue(itemType, stored ? op.value : 0));
        return OpResult{{stored ? 1u : 0u, sent ? 1u : 0u}};
    }
    case OpKind::SetContainer: return Result(SetCapability(mgr, op.cap, op.conType, op.bytes));
    case OpKind::ReadFix32: {
        const ReaderInfo& info = kFix32Readers[op.which];
        const Got got = GetCapability(mgr, info.cap, info.msg);
        if (!got.object) {
            return Result(kFix32Failure);
        }
        const Read r = CurrentValue(got.answer.conType, got.answer.nullContainer, got.answer.container, ValueType::Fix32);
        return Result(r.ok ? r.value : kFix32Failure);
    }
    case OpKind::ReadUint16: {
        const ReaderInfo& info = kUint16Readers[op.which];
        const Got got = GetCapability(mgr, info.cap, info.msg);
        if (!got.object) {
            return Result(kUint16Failure);
        }
        const Read r = CurrentValue(got.answer.conType, got.answer.nullContainer, got.answer.container, ValueType::Unsigned);
        // Wider items are cut to 16 bits, so 0x12345 is reported as 0x2345.
        return Result(r.ok ? (r.value & 0xFFFF) : kUint16Failure);
    }
    case OpKind::SetFix32:
        NewOneValue();
        return Result(SetCapability(mgr, kFix32Setters[op.which].cap, TWON_ONEVALUE, OneValue(TWTY_FIX32, op.value)));
    case OpKind::SetUint16:
        NewOneValue();
        return Result(SetCapability(mgr, kUint16Setters[op.which].cap, TWON_ONEVALUE,
                                    OneValue(TWTY_UINT16, op.value & 0xFFFF)));
    case OpKind::ImageRecord: {
        const ImageRecordInfo& info = kImageRecords[op.which];
        const Answer a = Call(mgr, Triplet{DG_IMAGE, info.dat, info.msg}, op.record.data(), op.record.size());
        m.status = a.rc;
        // The hash covers what the host's record holds afterwards, which is its own bytes
        // unchanged if the source filled nothing, and the source's bytes even if the call failed.
        const std::vector<unsigned char>& after = a.fillRecord ? a.record : op.record;
        return OpResult{{a.rc == TWRC_SUCCESS ? 1u : 0u, HashBytes(after)}};
    }
    case OpKind::IsDSUIControllable: {
        const Got got = GetCapability(mgr, CAP_UICONTROLLABLE, MSG_GETCURRENT);
        TW_UINT32 answer = 0;
        if (got.object) {
            answer = UIControllableValue(got.answer.conType, got.answer.nullContainer, got.answer.container);
        }
        // Overridden only after the request, so the capability is asked for in this case too and
        // the plan contains the call.
        if (EqualsIgnoringAsciiCase(FieldString(m.ds.ProductName), "HP OfficeJet R PrecisionScan")) {
            answer = 0;
        }
        return Result(answer);
    }
    case OpKind::IsDSEvent:
        // With one manager, "the other manager's window" is its own.
        return Result(op.which == 0 || (op.which == 2 && managers.size() == 1) ? 1 : 0);
    case OpKind::CCall: return CCall(op);
    case OpKind::PyCall: return PyCall(op);
    case OpKind::kCount: break;
    }
    return {};
}

}  // namespace model
}  // namespace testhost
