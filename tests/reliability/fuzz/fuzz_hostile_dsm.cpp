// Fuzz target: a hostile Data Source Manager. Every answer (the return code
// and every field it fills: identities without a terminating zero,
// ModalUI, TWMessage, Count, containers, buffer sizes, strip fields,
// BytesWritten, the Memory fields, image records) comes from the fuzzer's
// input, while a host drives a whole acquisition and reads every strip it
// is given as the library describes it. The oracle: after each operation
// GetTWStatus() is a code the manager answered during it (or one the library
// writes itself, or what it was); a success is
// reported only when the manager answered one; and every strip the host
// reads holds the bytes the source wrote into the buffer. Up to two
// managers share the hostile manager for a few rounds each, and a
// notification procedure may delete its manager during a wait.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_window.h"
#include "scripted_dsm.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace testhost;

class Manager : public CMemBufDSManager {
public:
    using CMemBufDSManager::CMemBufDSManager;
    using CMemBufDSManager::hEventWnd;

    // What holds between any two operations, whatever the source said.
    void CheckInvariants() const {
        if (dsReady != xferActive) {
            testhost::Fail("dsReady and xferActive differ between operations");
        }
        if (dsReady && !dsEnabled) {
            testhost::Fail("a transfer is ready while the source is not enabled");
        }
        if (dsEnabled && dsIdentity.Id == 0) {
            testhost::Fail("the source is enabled while none is open");
        }
        if (xferDone && !dsReady) {
            testhost::Fail("an image is complete with no transfer ready");
        }
        if (imageBlock.Memory.TheMem != nullptr && imageBlock.Memory.Flags != (TWMF_APPOWNS | TWMF_POINTER)) {
            testhost::Fail("the buffer is described with other flags");
        }
    }
};

void CheckBool(BOOL b) {
    if (b != 0 && b != 1) {
        testhost::Fail("a BOOL result is neither 1 nor 0");
    }
}

FuzzedDataProvider* gIn = nullptr;
std::vector<Manager*> gManagers;  // alive, owned by the run
Manager* gWaiting = nullptr;      // the manager in a wait, which its procedure may delete
bool gWaitingDeleted = false;
unsigned char gForeign[256];

// What the hostile manager answered since the operation began.
struct Answers {
    std::vector<std::pair<Triplet, TW_UINT16>> calls;
    void Clear() { calls.clear(); }
    bool Answered(const Triplet& t, TW_UINT16 rc) const {
        for (const auto& [triplet, answer] : calls) {
            if (triplet == t && answer == rc) return true;
        }
        return false;
    }
    bool Any(TW_UINT16 rc) const {
        for (const auto& call : calls) {
            if (call.second == rc) return true;
        }
        return false;
    }
    // The answer to the last call of `t`; 0xFFFF when none came.
    TW_UINT32 Last(const Triplet& t) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->first == t) return it->second;
        }
        return 0x10000;
    }
} gAnswers;

// The bytes the source wrote into the last strip's buffer.
struct Written {
    const void* buffer = nullptr;
    std::vector<unsigned char> bytes;
} gWritten;

// A status the library may show after an operation: a code answered during
// it, one of its own, or what it was before (the answers to DAT_EVENT for
// messages that are not the source's leave it, as do calls that make none).
void CheckStatus(const Manager& m, TW_UINT16 before) {
    const TW_UINT16 status = m.GetTWStatus();
    if (status == TWCC_LOWMEMORY || status == TWCC_BADCAP || status == TWCC_SEQERROR || gAnswers.Any(status) ||
        status == before) {
        return;
    }
    // FetchData refuses a strip that rewrote the buffer's fields or claims
    // more bytes than it holds as the source's failure.
    if (status == TWRC_FAILURE &&
        (gAnswers.Answered(kImageMemXfer, TWRC_SUCCESS) || gAnswers.Answered(kImageMemXfer, TWRC_XFERDONE))) {
        return;
    }
    std::fprintf(stderr, "status %u (before %u) after an operation that was answered:", static_cast<unsigned>(status),
                 static_cast<unsigned>(before));
    for (const auto& call : gAnswers.calls) {
        std::fprintf(stderr, " %x/%x->%u", static_cast<unsigned>(call.first.dat), static_cast<unsigned>(call.first.msg),
                     static_cast<unsigned>(call.second));
    }
    std::fprintf(stderr, "\n");
    testhost::Fail("GetTWStatus holds a code nobody answered");
}

// Runs one operation of `m` and checks its status; the result is returned.
template <typename Op>
auto Checked(Manager& m, Op op) {
    const TW_UINT16 before = m.GetTWStatus();
    gAnswers.Clear();
    auto result = op();
    CheckStatus(m, before);
    m.CheckInvariants();
    return result;
}

const Triplet kAll[] = {kOpenDsm,       kCloseDsm,      kGetFirst,     kGetNext,       kUserSelect,   kOpenDs,
                        kCloseDs,       kEnableDs,      kDisableDs,    kProcessEvent,  kEndXfer,      kResetXfers,
                        kCapGet,        kCapGetCurrent, kCapGetDefault, kCapReset,     kCapSet,       kSetupMemXfer,
                        kImageInfo,     kImageLayoutGet, kImageLayoutSet, kPalette8,   kImageMemXfer, kStatus};

TW_UINT16 DrawRc(FuzzedDataProvider& in) {
    static const TW_UINT16 codes[] = {TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_FAILURE, TWRC_CHECKSTATUS,
                                      TWRC_CANCEL,  TWRC_DSEVENT, TWRC_NOTDSEVENT, TWRC_XFERDONE, TWRC_ENDOFLIST};
    const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    return b < 240 ? codes[b % 10] : in.ConsumeIntegral<TW_UINT16>();
}

template <typename T>
void Fill(FuzzedDataProvider& in, T& record) {
    const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(sizeof(T));
    if (!bytes.empty()) {
        std::memcpy(&record, bytes.data(), bytes.size());
    }
}

HGLOBAL Container(FuzzedDataProvider& in) {
    const std::vector<unsigned char> bytes =
        in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, 48));
    if (bytes.empty()) {
        return nullptr;
    }
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (h != nullptr) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

TW_UINT16 Answer(const Call& call, TW_IDENTITY* origin, TW_MEMREF data);

TW_UINT16 Hostile(const Call& call, TW_IDENTITY* origin, TW_IDENTITY*, TW_MEMREF data) {
    const TW_UINT16 rc = Answer(call, origin, data);
    gAnswers.calls.push_back({call.triplet, rc});
    return rc;
}

TW_UINT16 Answer(const Call& call, TW_IDENTITY* origin, TW_MEMREF data) {
    const Triplet& t = call.triplet;
    if (gIn == nullptr || gIn->remaining_bytes() == 0) {
        return (t == kOpenDsm || t == kCloseDsm) ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    FuzzedDataProvider& in = *gIn;
    const TW_UINT16 rc = t == kOpenDsm ? (in.ConsumeIntegral<std::uint8_t>() < 250 ? TWRC_SUCCESS : TWRC_FAILURE)
                                       : DrawRc(in);
    if (t == kOpenDsm && origin != nullptr) {
        origin->Id = in.ConsumeIntegral<TW_UINT32>();
    }
    if (data == nullptr || !in.ConsumeBool()) {
        return rc;
    }
    switch (t.dat) {
    case DAT_IDENTITY: Fill(in, *static_cast<TW_IDENTITY*>(data)); break;
    case DAT_USERINTERFACE: static_cast<TW_USERINTERFACE*>(data)->ModalUI = in.ConsumeIntegral<TW_UINT16>(); break;
    case DAT_EVENT: {
        static const TW_UINT16 messages[] = {MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_NULL, MSG_CLOSEDSOK};
        static_cast<TW_EVENT*>(data)->TWMessage =
            in.ConsumeBool() ? messages[in.ConsumeIntegralInRange<int>(0, 3)] : in.ConsumeIntegral<TW_UINT16>();
        break;
    }
    case DAT_PENDINGXFERS: static_cast<TW_PENDINGXFERS*>(data)->Count = in.ConsumeIntegral<TW_UINT16>(); break;
    case DAT_CAPABILITY:
        if (t.msg != MSG_SET && rc == TWRC_SUCCESS) {
            auto* cap = static_cast<TW_CAPABILITY*>(data);
            if (in.ConsumeBool()) {
                cap->Cap = in.ConsumeIntegral<TW_UINT16>();
            }
            cap->ConType = in.ConsumeBool() ? in.ConsumeIntegralInRange<TW_UINT16>(TWON_ARRAY, TWON_RANGE)
                                            : in.ConsumeIntegral<TW_UINT16>();
            cap->hContainer = Container(in);
        }
        break;
    case DAT_SETUPMEMXFER: {
        auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
        // Sizes up to 1 MiB: the heap's own refusal is the failure sweep's.
        setup->MinBufSize = in.ConsumeIntegral<TW_UINT32>() & 0xFFFFF;
        setup->MaxBufSize = in.ConsumeIntegral<TW_UINT32>();
        setup->Preferred = in.ConsumeIntegral<TW_UINT32>() & 0xFFFFF;
        break;
    }
    case DAT_IMAGEMEMXFER: {
        auto* b = static_cast<TW_IMAGEMEMXFER*>(data);
        b->Compression = in.ConsumeIntegral<TW_UINT16>();
        b->BytesPerRow = in.ConsumeIntegral<TW_UINT32>();
        b->Columns = in.ConsumeIntegral<TW_UINT32>();
        b->Rows = in.ConsumeIntegral<TW_UINT32>();
        b->XOffset = in.ConsumeIntegral<TW_UINT32>();
        b->YOffset = in.ConsumeIntegral<TW_UINT32>();
        b->BytesWritten = in.ConsumeIntegral<TW_UINT32>();
        // The data goes where the buffer is, never past its length; the
        // fields may say anything.
        gWritten = Written{};
        if (b->Memory.TheMem != nullptr) {
            const TW_UINT32 length = b->Memory.Length;
            const auto seed = in.ConsumeIntegral<std::uint8_t>();
            const auto step = in.ConsumeIntegral<std::uint8_t>();
            gWritten.buffer = b->Memory.TheMem;
            gWritten.bytes.resize(std::min<TW_UINT32>(length, 4096));
            for (std::size_t i = 0; i < gWritten.bytes.size(); ++i) {
                gWritten.bytes[i] = static_cast<unsigned char>(seed + i * step);
            }
            std::memcpy(b->Memory.TheMem, gWritten.bytes.data(), gWritten.bytes.size());
        }
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: b->Memory.TheMem = gForeign; break;
        case 1: b->Memory.TheMem = nullptr; break;
        case 2: b->Memory.Length = in.ConsumeIntegral<TW_UINT32>(); break;
        case 3: b->Memory.Flags = in.ConsumeIntegral<TW_UINT32>(); break;
        default: break;
        }
        break;
    }
    case DAT_IMAGEINFO: Fill(in, *static_cast<TW_IMAGEINFO*>(data)); break;
    case DAT_IMAGELAYOUT: Fill(in, *static_cast<TW_IMAGELAYOUT*>(data)); break;
    case DAT_PALETTE8: Fill(in, *static_cast<TW_PALETTE8*>(data)); break;
    default: break;
    }
    return rc;
}

// Reads a strip the way a host does: BytesWritten bytes at Memory.TheMem.
void Consume(const TW_IMAGEMEMXFER* block) {
    static const bool trace = std::getenv("KORVANE_FUZZ_TRACE") != nullptr;
    if (trace) {
        std::fprintf(stderr, "strip of %u bytes\n", static_cast<unsigned>(block->BytesWritten));
    }
    const auto* p = static_cast<const unsigned char*>(block->Memory.TheMem);
    if (p == nullptr) {
        if (block->BytesWritten != 0) {
            testhost::Fail("a strip without a buffer");
        }
        return;
    }
    // The strip is the buffer the source wrote into, holding what it wrote.
    if (p != gWritten.buffer) {
        testhost::Fail("a strip in another buffer than the one the source wrote into");
    }
    const std::size_t checked = std::min<std::size_t>(block->BytesWritten, gWritten.bytes.size());
    if (std::memcmp(p, gWritten.bytes.data(), checked) != 0) {
        testhost::Fail("a strip's bytes differ from what the source wrote");
    }
}

void Fetch(Manager& m, int most) {
    for (int i = 0; i < most; ++i) {
        const TW_IMAGEMEMXFER* block = Checked(m, [&m] { return m.FetchData(); });
        if (block == nullptr) {
            return;
        }
        const TW_UINT32 last = gAnswers.Last(kImageMemXfer);
        if (last != TWRC_SUCCESS && last != TWRC_XFERDONE) {
            testhost::Fail("FetchData gave a strip the manager did not answer with success");
        }
        const TW_UINT32 written = block->BytesWritten;
        const TW_UINT32 length = block->Memory.Length;
        if (block->Memory.TheMem == nullptr || written > length) {
            testhost::Fail("FetchData returned a strip that does not fit its buffer");
        }
        Consume(block);
    }
}

Manager* Alive(CDSManager* manager) {
    for (Manager* m : gManagers) {
        if (m == manager) return m;
    }
    return nullptr;
}

void Delete(Manager* m) {
    gManagers.erase(std::find(gManagers.begin(), gManagers.end(), m));
    delete m;
}

TW_UINT16 Notify(CDSManager* manager, TW_UINT16) {
    Manager* m = Alive(manager);
    if (gIn == nullptr || m == nullptr) {
        return 0;
    }
    m->CheckInvariants();
    switch (gIn->ConsumeIntegralInRange<int>(0, 8)) {
    case 1: m->EndWait(); break;
    case 2: m->EndTransfer(); break;
    case 3: m->CloseDS(); break;
    case 4:
        if (m->StartImage()) {
            Fetch(*m, 4);
        }
        break;
    case 5: m->EndImage(); break;
    case 6:
        // Deleted by its own procedure inside a wait: the wait ends.
        if (m == gWaiting) {
            gWaitingDeleted = true;
            Delete(m);
            return 0;
        }
        break;
    default: break;
    }
    m->CheckInvariants();
    return 0;
}

void Negotiate(Manager& m, FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        TW_FIX32 v{300, 0};
        const TW_UINT16 before = m.GetTWStatus();
        gAnswers.Clear();
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: m.SetImageXRes(v); break;
        case 1: m.SetImagePixelType(TWPT_RGB); break;
        case 2: (void)m.GetImageXRes(); break;
        case 3: (void)m.GetImagePixelType(); break;
        case 4: (void)m.IsDSUIControllable(); break;
        case 5: {
            TW_IMAGEINFO info;
            m.GetImageInfo(info);
            break;
        }
        case 6: {
            TW_IMAGELAYOUT layout{};
            m.GetImageLayout(layout);
            m.SetImageLayout(layout);
            break;
        }
        case 7: {
            TW_PALETTE8 palette;
            m.GetColorPalette(&palette);
            break;
        }
        case 8: (void)m.ResetImageBrightness(); break;
        default: delete m.GetCapability(in.ConsumeIntegral<TW_UINT16>()); break;
        }
        CheckStatus(m, before);
        m.CheckInvariants();
    }
}

void Events(Manager& m, FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; ++i) {
        PostMessageA(m.hEventWnd, WM_USER + 0x100, static_cast<WPARAM>(i), 0);
    }
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
}

// One round on `m`; false when its procedure deleted it.
bool Acquire(Manager& m, FuzzedDataProvider& in) {
    m.SetNotificationProc(in.ConsumeBool() ? Notify : nullptr);
    std::string name = in.ConsumeBool() ? std::string() : in.ConsumeRandomLengthString(40);
    const char* product = in.ConsumeBool() ? nullptr : (name.empty() ? "Hostile Scanner" : name.c_str());
    const BOOL opened = Checked(m, [&] { return m.OpenDS(product); });
    CheckBool(opened);
    if (opened && !gAnswers.Answered(kOpenDs, TWRC_SUCCESS)) {
        testhost::Fail("OpenDS succeeded without the manager's success");
    }
    Negotiate(m, in);
    const int show = in.ConsumeIntegral<int>();
    const BOOL enabled = Checked(m, [&] { return m.StartTransfer(show); });
    CheckBool(enabled);
    if (enabled && !gAnswers.Answered(kEnableDs, TWRC_SUCCESS)) {
        testhost::Fail("StartTransfer succeeded without the manager's success");
    }
    for (int round = 0; round < 2 && in.remaining_bytes() > 0; ++round) {
        Events(m, in);
        const int wait = in.ConsumeIntegralInRange<int>(0, 2);
        gWaiting = &m;
        gWaitingDeleted = false;
        const TW_UINT16 before = m.GetTWStatus();
        gAnswers.Clear();
        BOOL waited;
        switch (wait) {
        case 0: waited = m.WaitTillDSReady(); break;
        case 1: waited = m.Wait(); break;
        default: waited = m.WaitTillDSClose(); break;
        }
        gWaiting = nullptr;
        CheckBool(waited);
        if (gWaitingDeleted) {
            if (waited && wait != 1) {
                testhost::Fail("a wait on a manager its procedure deleted reported success");
            }
            return false;
        }
        CheckStatus(m, before);
        m.CheckInvariants();
        const BOOL started = Checked(m, [&] { return m.StartImage(); });
        CheckBool(started);
        if (started) {
            Fetch(m, 40);
        }
        if (in.ConsumeBool()) {
            CheckBool(Checked(m, [&] { return m.EndImage(); }));
        }
    }
    CheckBool(Checked(m, [&] { return m.EndTransfer(); }));
    const bool wasOpen = m.DSIsOpen() != FALSE;
    const BOOL closed = Checked(m, [&] { return m.CloseDS(); });
    CheckBool(closed);
    if (closed && wasOpen && !gAnswers.Answered(kCloseDs, TWRC_SUCCESS)) {
        testhost::Fail("CloseDS succeeded without the manager's success");
    }
    return true;
}

struct Harness {
    Harness() {
        Dsm& dsm = Dsm::Get();
        dsm.Reset();
        for (const Triplet& t : kAll) {
            dsm.SetHandler(t, Hostile);
        }
    }
    testhost::HostWindow host{"Korvane Hostile Fuzz"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* harness = new Harness;
    FuzzedDataProvider in(data, size);
    const int globals = win32layer::test::LiveGlobalBlocks();
    const int windows = win32layer::test::LiveWindows();
    gIn = &in;
    {
        // One or two managers, of either kind, a few rounds each.
        const int count = in.ConsumeIntegralInRange<int>(1, 2);
        for (int i = 0; i < count; ++i) {
            try {
                gManagers.push_back(new Manager(harness->host.hwnd()));
            } catch (const CDSManagerConstructionError&) {
            }
        }
        const int rounds = in.ConsumeIntegralInRange<int>(1, 3);
        for (int r = 0; r < rounds && in.remaining_bytes() > 0; ++r) {
            for (std::size_t i = 0; i < gManagers.size(); ++i) {
                Manager* m = gManagers[i];
                if (!Acquire(*m, in)) {
                    break;  // the list changed under us
                }
            }
        }
        while (!gManagers.empty()) {
            Delete(gManagers.back());
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    gIn = nullptr;
    Dsm::Get().ClearLog();
    if (win32layer::test::LiveGlobalBlocks() != globals) {
        testhost::Fail("global memory leaked");
    }
    if (win32layer::test::LiveWindows() != windows) {
        testhost::Fail("a window was left behind");
    }
    return 0;
}
