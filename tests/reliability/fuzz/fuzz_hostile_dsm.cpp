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
#include "hostile_source.h"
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

using hostile::gAnswers;
using hostile::gIn;
using hostile::gWritten;

std::vector<Manager*> gManagers;  // alive, owned by the run
Manager* gWaiting = nullptr;      // the manager in a wait, which its procedure may delete
bool gWaitingDeleted = false;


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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    hostile::InputRun run(in);
    // One or two managers, of either kind, a few rounds each.
    const int count = in.ConsumeIntegralInRange<int>(1, 2);
    for (int i = 0; i < count; ++i) {
        try {
            gManagers.push_back(new Manager(run.HostWindow()));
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
    return 0;
}
