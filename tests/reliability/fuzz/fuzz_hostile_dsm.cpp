// Fuzz target: a hostile Data Source Manager. Every answer (the return code
// and every field it fills: identities without a terminating zero,
// ModalUI, TWMessage, Count, containers, buffer sizes, strip fields,
// BytesWritten, the Memory fields, image records) comes from the fuzzer's
// input, while a host drives a whole acquisition and reads every strip it
// is given as the library describes it.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_window.h"
#include "scripted_dsm.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace scripted;

class Manager : public CMemBufDSManager {
public:
    using CMemBufDSManager::CMemBufDSManager;
    using CMemBufDSManager::hEventWnd;

    // What holds between any two operations, whatever the source said.
    void CheckInvariants() const {
        if (dsReady != xferActive) {
            fuzzhost::Fail("dsReady and xferActive differ between operations");
        }
        if (dsReady && !dsEnabled) {
            fuzzhost::Fail("a transfer is ready while the source is not enabled");
        }
        if (dsEnabled && dsIdentity.Id == 0) {
            fuzzhost::Fail("the source is enabled while none is open");
        }
        if (xferDone && !dsReady) {
            fuzzhost::Fail("an image is complete with no transfer ready");
        }
        if (imageBlock.Memory.TheMem != nullptr && imageBlock.Memory.Flags != (TWMF_APPOWNS | TWMF_POINTER)) {
            fuzzhost::Fail("the buffer is described with other flags");
        }
    }
};

void CheckBool(BOOL b) {
    if (b != 0 && b != 1) {
        fuzzhost::Fail("a BOOL result is neither 1 nor 0");
    }
}

FuzzedDataProvider* gIn = nullptr;
Manager* gManager = nullptr;
unsigned char gForeign[256];
volatile unsigned gSink = 0;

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

TW_UINT16 Hostile(const Call& call, TW_IDENTITY* origin, TW_IDENTITY*, TW_MEMREF data) {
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
        if (b->Memory.TheMem != nullptr) {
            const TW_UINT32 length = b->Memory.Length;
            std::memset(b->Memory.TheMem, 0xA5, std::min<TW_UINT32>(length, 4096));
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
            fuzzhost::Fail("a strip without a buffer");
        }
        return;
    }
    unsigned sum = 0;
    for (TW_UINT32 i = 0; i < block->BytesWritten; ++i) {
        sum += p[i];
    }
    gSink = gSink + sum;
}

void Fetch(Manager& m, int most) {
    for (int i = 0; i < most; ++i) {
        const TW_IMAGEMEMXFER* block = m.FetchData();
        m.CheckInvariants();
        if (block == nullptr) {
            return;
        }
        const TW_UINT32 written = block->BytesWritten;
        const TW_UINT32 length = block->Memory.Length;
        if (block->Memory.TheMem == nullptr || written > length) {
            fuzzhost::Fail("FetchData returned a strip that does not fit its buffer");
        }
        Consume(block);
    }
}

TW_UINT16 Notify(CDSManager* manager, TW_UINT16) {
    if (gIn == nullptr || manager != gManager) {
        return 0;
    }
    gManager->CheckInvariants();
    switch (gIn->ConsumeIntegralInRange<int>(0, 7)) {
    case 1: gManager->EndWait(); break;
    case 2: gManager->EndTransfer(); break;
    case 3: gManager->CloseDS(); break;
    case 4:
        if (gManager->StartImage()) {
            Fetch(*gManager, 4);
        }
        break;
    case 5: gManager->EndImage(); break;
    default: break;
    }
    gManager->CheckInvariants();
    return 0;
}

void Negotiate(Manager& m, FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        TW_FIX32 v{300, 0};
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
    }
}

void Events(Manager& m, FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n; ++i) {
        PostMessageA(m.hEventWnd, WM_USER + 0x100, static_cast<WPARAM>(i), 0);
    }
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
}

void Acquire(Manager& m, FuzzedDataProvider& in) {
    m.SetNotificationProc(in.ConsumeBool() ? Notify : nullptr);
    std::string name = in.ConsumeBool() ? std::string() : in.ConsumeRandomLengthString(40);
    CheckBool(m.OpenDS(in.ConsumeBool() ? nullptr : (name.empty() ? "Hostile Scanner" : name.c_str())));
    m.CheckInvariants();
    Negotiate(m, in);
    m.CheckInvariants();
    CheckBool(m.StartTransfer(in.ConsumeIntegral<int>()));
    m.CheckInvariants();
    for (int round = 0; round < 2 && in.remaining_bytes() > 0; ++round) {
        Events(m, in);
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: CheckBool(m.WaitTillDSReady()); break;
        case 1: CheckBool(m.Wait()); break;
        default: CheckBool(m.WaitTillDSClose()); break;
        }
        m.CheckInvariants();
        const BOOL started = m.StartImage();
        CheckBool(started);
        m.CheckInvariants();
        if (started) {
            Fetch(m, 40);
        }
        if (in.ConsumeBool()) {
            CheckBool(m.EndImage());
            m.CheckInvariants();
        }
    }
    CheckBool(m.EndTransfer());
    m.CheckInvariants();
    CheckBool(m.CloseDS());
    m.CheckInvariants();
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
    const int globals = win32test::LiveGlobalBlocks();
    const int windows = win32test::LiveWindows();
    gIn = &in;
    {
        std::unique_ptr<Manager> m;
        try {
            m = std::make_unique<Manager>(harness->host.hwnd());
        } catch (const CDSManagerConstructionError&) {
        }
        if (m) {
            gManager = m.get();
            Acquire(*m, in);
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        gManager = nullptr;
    }
    gIn = nullptr;
    Dsm::Get().ClearLog();
    if (win32test::LiveGlobalBlocks() != globals) {
        fuzzhost::Fail("global memory leaked");
    }
    if (win32test::LiveWindows() != windows) {
        fuzzhost::Fail("a window was left behind");
    }
    return 0;
}
