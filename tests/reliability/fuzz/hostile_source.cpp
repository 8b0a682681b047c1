/*
 * Plays a TWAIN source manager and driver whose replies are drawn from the fuzz input. The first
 * InputRun installs Hostile for the triplets in kAll, and each run points gIn at its own input. A
 * call then goes through Hostile to Answer, which draws a return code and may overwrite the
 * caller's record; the triplet and code are logged in gAnswers. When the run ends, its destructor
 * detaches the input and checks that global memory blocks and windows are back at their starting
 * counts. The state is global, so runs must not overlap.
 */
#include "hostile_source.h"

#include <windows.h>

#include <win32_test.h>

#include <algorithm>
#include <cstring>

#include "fuzz_host.h"
#include "host_window.h"

namespace testhost {
namespace hostile {

// Borrowed from the current InputRun and null outside one; Answer copes with both.
FuzzedDataProvider* gIn = nullptr;
Answers gAnswers;
Written gWritten;
// Stands in for memory the application never lent: an image transfer may hand back this address in
// place of the caller's buffer.
unsigned char gForeign[256];
void* gEventWindow = nullptr;

namespace {

// Raise this together with the list, since more triplets than the count do not compile.
constexpr std::size_t kAllCount = 24;
const Triplet kAll[kAllCount] = {kOpenDsm,       kCloseDsm,      kGetFirst,     kGetNext,       kUserSelect,   kOpenDs,
                        kCloseDs,       kEnableDs,      kDisableDs,    kProcessEvent,  kEndXfer,      kResetXfers,
                        kCapGet,        kCapGetCurrent, kCapGetDefault, kCapReset,     kCapSet,       kSetupMemXfer,
                        kImageInfo,     kImageLayoutGet, kImageLayoutSet, kPalette8,   kImageMemXfer, kStatus};

TW_UINT16 DrawRc(FuzzedDataProvider& in) {
    static const TW_UINT16 codes[] = {TWRC_SUCCESS, TWRC_SUCCESS, TWRC_SUCCESS, TWRC_FAILURE, TWRC_CHECKSTATUS,
                                      TWRC_CANCEL,  TWRC_DSEVENT, TWRC_NOTDSEVENT, TWRC_XFERDONE, TWRC_ENDOFLIST};
    // Bytes below 240 pick evenly among ten entries, three of them success: 13 gives index 3,
    // TWRC_FAILURE. The other 16 byte values lead to an arbitrary code.
    const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    return b < 240 ? codes[b % 10] : in.ConsumeIntegral<TW_UINT16>();
}

template <typename T>
void Fill(FuzzedDataProvider& in, T& record) {
    // Near the end of the input fewer bytes come back than asked for, so only the front of the
    // record changes and the rest keeps the caller's values.
    const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(sizeof(T));
    if (!bytes.empty()) {
        std::memcpy(&record, bytes.data(), bytes.size());
    }
}

// The block passes to the application through hContainer; if it is not freed, the count in
// ~InputRun gives it away.
HGLOBAL Container(FuzzedDataProvider& in) {
    return GlobalCopy(in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, 48)));
}

TW_UINT16 Answer(const Call& call, TW_IDENTITY* origin, TW_MEMREF data);

TW_UINT16 Hostile(const Call& call, TW_IDENTITY* origin, TW_IDENTITY*, TW_MEMREF data) {
    // The parent window is noted whatever the answer turns out to be, so a refused enable records
    // it too.
    if (call.triplet == kEnableDs && data != nullptr) {
        gEventWindow = static_cast<TW_USERINTERFACE*>(data)->hParent;
    }
    const TW_UINT16 rc = Answer(call, origin, data);
    gAnswers.calls.push_back({call.triplet, rc});
    return rc;
}

TW_UINT16 Answer(const Call& call, TW_IDENTITY* origin, TW_MEMREF data) {
    const Triplet& t = call.triplet;
    // Once the input runs out, everything but opening and closing the manager fails, so a caller's
    // loop gets no further successes to live on.
    if (gIn == nullptr || gIn->remaining_bytes() == 0) {
        return (t == kOpenDsm || t == kCloseDsm) ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    FuzzedDataProvider& in = *gIn;
    // Opening succeeds for 250 of 256 byte values, because a failure here would end most runs
    // before any other reply is tried.
    const TW_UINT16 rc = t == kOpenDsm ? (in.ConsumeIntegral<std::uint8_t>() < 250 ? TWRC_SUCCESS : TWRC_FAILURE)
                                       : DrawRc(in);
    if (t == kOpenDsm && origin != nullptr) {
        origin->Id = in.ConsumeIntegral<TW_UINT32>();
    }
    // About half the replies leave the record untouched, even with a success code, so callers also
    // meet records nobody filled in.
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
        // A set call carries the application's own container, and replacing that handle would lose
        // it. A container sent with a failure code might never be freed, and would then count as a
        // leak.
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
        // Left unmasked, so the maximum may be smaller than the minimum or the preferred size.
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
            gWritten.lent = length;
            // At most 4096 bytes are written and remembered, however large the buffer, which keeps
            // each transfer cheap.
            gWritten.bytes.resize(std::min<TW_UINT32>(length, 4096));
            for (std::size_t i = 0; i < gWritten.bytes.size(); ++i) {
                // The sum wraps at 256: seed 250 and step 4 give 250, 254, 2, 6.
                gWritten.bytes[i] = static_cast<unsigned char>(seed + i * step);
            }
            std::memcpy(b->Memory.TheMem, gWritten.bytes.data(), gWritten.bytes.size());
        }
        // Comes after the copy, which needs the true pointer and length. Four of the eight draws
        // then falsify one field of the memory record, and the rest leave it as lent.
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


}  // namespace

InputRun::InputRun(FuzzedDataProvider& in) {
    // Made before the count: the window stays for every run.
    (void)HostWindow();
    // Runs once per process, so the handlers outlast each run; the destructor clears only the log.
    static const bool installed = [] {
        Dsm& dsm = Dsm::Get();
        dsm.Reset();
        for (const Triplet& t : kAll) {
            dsm.SetHandler(t, Hostile);
        }
        return true;
    }();
    (void)installed;
    // Taken after the window and the handlers exist, so neither is counted against the run.
    globals_ = win32layer::test::LiveGlobalBlocks();
    windows_ = win32layer::test::LiveWindows();
    gIn = &in;
}

InputRun::~InputRun() {
    MSG msg;
    // Removes messages without dispatching them, so none left by this input reaches the next one.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    gIn = nullptr;
    Dsm::Get().ClearLog();
    // The counts must be equal, so freeing a block that was there before the run fails as well as
    // leaving one behind.
    if (win32layer::test::LiveGlobalBlocks() != globals_) {
        testhost::Fail("global memory leaked");
    }
    if (win32layer::test::LiveWindows() != windows_) {
        testhost::Fail("a window was left behind");
    }
}

void* InputRun::HostWindow() const {
    // Created on first use and never deleted, so its handle stays the same across runs.
    static testhost::HostWindow* host = new testhost::HostWindow("Korvane Hostile Fuzz");
    return host->hwnd();
}

}  // namespace hostile
}  // namespace testhost
