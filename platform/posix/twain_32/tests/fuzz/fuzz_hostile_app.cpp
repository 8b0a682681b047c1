// Fuzz target: a hostile application against our Linux Data Source Manager
// and, through it, the virtual scanner. Every call's origin (a connected
// application, a stranger, an impostor with a connected Id, none), its
// destination (the open source, an identity the manager never gave, none),
// its triplet (every one either side answers, and any other) and every
// field of its record come from the input; only what a real host must pass
// as a pointer points at memory the host owns. The oracle: each answer is
// a TWAIN return code; a caller that never connected is refused; every
// source a round opened can be closed; once each round is cleaned up the
// manager and the source hold no global memory and no window, and a
// fresh connection finds and opens the virtual scanner.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>
#include <windows.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KorvaneTwain.h"

namespace {

// The abort is what makes libFuzzer count the input as a crash and keep it, so each broken rule
// has to end here and not in a return.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

template <typename Items, typename Test>
void EraseIf(Items& items, Test test) {
    items.erase(std::remove_if(items.begin(), items.end(), test), items.end());
}

using Entry = TW_UINT16(TWAIN_CALL*)(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
// Set once in LLVMFuzzerInitialize and shared by every input, so the manager stays loaded from one
// round to the next.
Entry gEntry = nullptr;
HWND gWindow = nullptr;

struct Triplet {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    // True makes Call draw a destination every time; false leaves it null except for one draw in
    // eight.
    bool toSource;
};

// Call picks an entry by index from the input, so adding, removing or moving entries changes what
// a saved input does.
const Triplet kTriplets[] = {
    {DG_CONTROL, DAT_PARENT, MSG_OPENDSM, false},       {DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, false},
    {DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, false},    {DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, false},
    {DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, false},  {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, false},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, false},     {DG_CONTROL, DAT_STATUS, MSG_GET, false},
    {DG_CONTROL, DAT_STATUS, MSG_GET, true},            {DG_CONTROL, DAT_CAPABILITY, MSG_GET, true},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, true}, {DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT, true},
    {DG_CONTROL, DAT_CAPABILITY, MSG_SET, true},        {DG_CONTROL, DAT_CAPABILITY, MSG_RESET, true},
    {DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT, true}, {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, true},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, true}, {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, true},
    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, true},      {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, true},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, true},    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, true},
    {DG_CONTROL, DAT_XFERGROUP, MSG_GET, true},         {DG_IMAGE, DAT_IMAGEINFO, MSG_GET, true},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, true},         {DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, true},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_RESET, true},       {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, true},
};

// Id is left at 0, as for a host that has not connected yet. Origin puts an Id from the input over
// it when it plays a stranger.
TW_IDENTITY AppIdentity() {
    TW_IDENTITY id{};
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 6;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(id.ProductName, "Hostile Host");
    return id;
}

// One input's worth of host activity. The lists of applications and sources are a model of what
// the manager has granted: Call updates them after successful answers, later draws pick from them,
// and CleanUp walks them to undo everything. The order in which values are drawn from the input is
// part of its meaning, so moving a draw changes every saved input.
struct Round {
    FuzzedDataProvider& in;
    std::vector<TW_IDENTITY> apps;     // connected, as the manager filled them in
    std::vector<std::pair<TW_UINT32, TW_IDENTITY>> sources;  // the application's Id, the source
    std::set<HGLOBAL> ours;            // blocks the host made for its records
    // Aligned and oversized because the same bytes are read as whichever TWAIN structure the call
    // names. At most 64 bytes come straight from the input, and the rest stay zero.
    alignas(16) unsigned char record[4096];
    unsigned char pixels[8192];
    // A member and not a local of Fill, because the event record keeps a pointer to it that must
    // still be valid when Call reaches the manager.
    MSG message{};
    HWND parent = nullptr;

    explicit Round(FuzzedDataProvider& input) : in(input) {}

    HGLOBAL Block() {
        const std::size_t size = in.ConsumeIntegralInRange<std::size_t>(0, 64);
        // A drawn size of 0 still allocates one byte, so the handle is a real block. GHND zeroes
        // the memory, which covers the bytes an exhausted input can no longer supply.
        HGLOBAL h = GlobalAlloc(GHND, size == 0 ? 1 : size);
        if (h == nullptr) return nullptr;
        if (void* p = GlobalLock(h)) {
            const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(size);
            if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
            GlobalUnlock(h);
        }
        // Recorded so that CleanUp can release the block and FreeWhatTheSourceGave can tell it
        // from one the source made.
        ours.insert(h);
        return h;
    }

    // The record: any bytes, with the pointers a host must pass made real.
    void Fill(TW_UINT16 dat) {
        // Clears what the previous call left, including pointers and handles, before the new bytes
        // go in.
        std::memset(record, 0, sizeof record);
        const std::vector<std::uint8_t> bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
        if (!bytes.empty()) std::memcpy(record, bytes.data(), bytes.size());
        if (dat == DAT_PARENT) {
            std::memcpy(record, &parent, sizeof parent);
        } else if (dat == DAT_CAPABILITY) {
            auto* cap = reinterpret_cast<TW_CAPABILITY*>(record);
            // Replaces whatever handle the random bytes formed, so the container is either a block
            // the host allocated or null.
            cap->hContainer = in.ConsumeBool() ? Block() : nullptr;
        } else if (dat == DAT_USERINTERFACE) {
            reinterpret_cast<TW_USERINTERFACE*>(record)->hParent = in.ConsumeBool() ? parent : nullptr;
        } else if (dat == DAT_EVENT) {
            const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(sizeof message);
            // The message is not cleared first: when the input runs short, the remaining bytes
            // keep their values from an earlier event.
            if (!raw.empty()) std::memcpy(&message, raw.data(), raw.size());
            if (in.ConsumeBool()) message.hwnd = parent;
            reinterpret_cast<TW_EVENT*>(record)->pEvent = &message;
        } else if (dat == DAT_IMAGEMEMXFER) {
            auto* strip = reinterpret_cast<TW_IMAGEMEMXFER*>(record);
            // The length never exceeds the pixel buffer, so the pointer variant promises only
            // memory the host owns. The handle variant allocates a block of that same length, or
            // one byte for 0.
            strip->Memory.Length = in.ConsumeIntegralInRange<TW_UINT32>(0, sizeof pixels);
            if (in.ConsumeBool()) {
                strip->Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                strip->Memory.TheMem = pixels;
            } else {
                strip->Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
                HGLOBAL h = GlobalAlloc(GHND, strip->Memory.Length == 0 ? 1 : strip->Memory.Length);
                if (h != nullptr) ours.insert(h);
                strip->Memory.TheMem = h;
            }
        }
    }

    // Of the six draws, 0 gives no origin, 1 and 2 an identity built in the caller's storage, and
    // 3 to 5 a connected application if there is one. The last kind points into apps, so whatever
    // the manager writes there changes the model too.
    TW_IDENTITY* Origin(TW_IDENTITY& stranger) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0: return nullptr;
            case 1: {  // a stranger
                stranger = AppIdentity();
                // The Id may happen to equal a connected one; Connected goes by Id alone and then
                // counts this caller as connected.
                stranger.Id = in.ConsumeIntegral<TW_UINT32>();
                return &stranger;
            }
            case 2: {  // a new application, as a host fills its identity in
                stranger = AppIdentity();
                return &stranger;
            }
            default:
                if (apps.empty()) return nullptr;
                return &apps[in.ConsumeIntegralInRange<std::size_t>(0, apps.size() - 1)];
        }
    }

    // Draw 0 gives no destination and 1 an invented identity. Draws 2 to 4 pick an open source, or
    // fall back to an invented one while none is open.
    TW_IDENTITY* Destination(TW_IDENTITY& stranger) {
        const int pick = in.ConsumeIntegralInRange<int>(0, 4);
        if (pick == 0) return nullptr;
        if (pick == 1 || sources.empty()) {
            stranger = TW_IDENTITY{};
            stranger.Id = in.ConsumeIntegral<TW_UINT32>();
            return &stranger;
        }
        return &sources[in.ConsumeIntegralInRange<std::size_t>(0, sources.size() - 1)].second;
    }

    // Returns a pointer into apps, or null when no application has the Id; Pump and CleanUp skip
    // the source in that case.
    TW_IDENTITY* App(TW_UINT32 id) {
        for (TW_IDENTITY& app : apps) {
            if (app.Id == id) return &app;
        }
        return nullptr;
    }

    bool Connected(const TW_IDENTITY* origin) const {
        if (origin == nullptr) return false;
        for (const TW_IDENTITY& app : apps) {
            // An Id of 0 means not connected, so it never matches, even if an entry in the list
            // holds it.
            if (app.Id == origin->Id && app.Id != 0) return true;
        }
        return false;
    }

    void FreeWhatTheSourceGave(TW_UINT16 dat) {
        if (dat != DAT_CAPABILITY) return;
        HGLOBAL h = reinterpret_cast<TW_CAPABILITY*>(record)->hContainer;
        // The host's own blocks are left for CleanUp. The liveness test comes before the free
        // because the handle in the record may name a block that is already gone.
        if (h != nullptr && ours.count(h) == 0 && win32layer::test::IsLiveGlobal(h)) GlobalFree(h);
    }

    void Call() {
        Triplet t;
        // One draw in sixteen builds a triplet from free numbers, to reach combinations the table
        // lacks; the others take a table entry.
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            t = {in.ConsumeIntegralInRange<TW_UINT32>(0, 4), in.ConsumeIntegralInRange<TW_UINT16>(0, 0x110),
                 in.ConsumeIntegralInRange<TW_UINT16>(0, 0x802), in.ConsumeBool()};
        } else {
            t = kTriplets[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTriplets) - 1)];
        }
        TW_IDENTITY strangerApp, strangerSource;
        TW_IDENTITY* origin = Origin(strangerApp);
        TW_IDENTITY* dest = t.toSource || in.ConsumeIntegralInRange<int>(0, 7) == 0 ? Destination(strangerSource)
                                                                                  : nullptr;
        // Worked out before the call because the manager may write an Id into the origin. Asked
        // afterwards, a caller that had just connected would look as if it had been connected all
        // along.
        const bool connected = Connected(origin);
        Fill(t.dat);
        // Both flags require a null destination, since only then is the triplet meant for the
        // manager itself and able to change the model.
        const bool opensDsm = t.dg == DG_CONTROL && t.dat == DAT_PARENT && t.msg == MSG_OPENDSM && dest == nullptr;
        const bool opensDs = t.dg == DG_CONTROL && t.dat == DAT_IDENTITY && t.msg == MSG_OPENDS && dest == nullptr;
        if (opensDs && in.ConsumeBool()) {  // by name, as a host usually asks
            auto* id = reinterpret_cast<TW_IDENTITY*>(record);
            *id = TW_IDENTITY{};
            std::strcpy(id->ProductName, "Korvane Virtual Scanner");
        }
        // One draw in thirty-two passes a null record in place of the filled one.
        const TW_UINT16 rc = gEntry(origin, dest, t.dg, t.dat, t.msg, in.ConsumeIntegralInRange<int>(0, 31) == 0 ? nullptr : record);
        // The return type is unsigned, so one upper bound covers the whole range.
        if (rc > TWRC_ENDOFLIST) Fail("an answer that is no TWAIN return code");
        const bool status = t.dg == DG_CONTROL && t.dat == DAT_STATUS && dest == nullptr;
        // Two calls are exempt: opening the manager, which is how a stranger connects, and asking
        // the manager for its status. Everything else from an unconnected caller must give exactly
        // TWRC_FAILURE.
        if (!connected && !opensDsm && !status && rc != TWRC_FAILURE) {
            Fail("a caller that never connected was answered");
        }
        FreeWhatTheSourceGave(t.dat);
        // The model follows successful calls only, so a refused open or close leaves both lists as
        // they were.
        if (rc != TWRC_SUCCESS || origin == nullptr) return;
        // An application that opens the manager again while connected is not added twice, so
        // CleanUp disconnects it once.
        if (opensDsm && !connected) {
            if (origin->Id == 0) Fail("a connection was made without an Id");
            apps.push_back(*origin);
        } else if (t.dg == DG_CONTROL && t.dat == DAT_PARENT && t.msg == MSG_CLOSEDSM && dest == nullptr) {
            // The Id is copied out because origin may point into apps, whose elements move while
            // EraseIf runs. The application's sources leave the model with it.
            const TW_UINT32 app = origin->Id;
            EraseIf(apps, [app](const TW_IDENTITY& a) { return a.Id == app; });
            EraseIf(sources, [app](const auto& s) { return s.first == app; });
        } else if (opensDs) {
            const auto* id = reinterpret_cast<const TW_IDENTITY*>(record);
            if (id->Id == 0) Fail("a source was opened without an Id");
            sources.push_back({origin->Id, *id});
        } else if (t.dg == DG_CONTROL && t.dat == DAT_IDENTITY && t.msg == MSG_CLOSEDS && dest == nullptr) {
            const TW_UINT32 app = origin->Id, source = reinterpret_cast<const TW_IDENTITY*>(record)->Id;
            // Both Ids must match, so another application's entry for a source with the same Id
            // stays.
            EraseIf(sources, [app, source](const auto& s) { return s.first == app && s.second.Id == source; });
        }
    }

    void Pump() {
        MSG m;
        // At most 16 messages are handled per pump, so a window that keeps posting to itself
        // cannot hold up the round.
        for (int i = 0; i < 16 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
            bool taken = false;
            for (auto& [app, source] : sources) {
                TW_IDENTITY* a = App(app);
                if (a == nullptr) continue;
                TW_EVENT event{&m, MSG_NULL};
                // Each open source is offered the message in turn, as a TWAIN host must do. The
                // first to answer TWRC_DSEVENT has consumed it, and it is then not dispatched to a
                // window.
                const TW_UINT16 rc = gEntry(a, &source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
                if (rc == TWRC_DSEVENT) {
                    taken = true;
                    break;
                }
            }
            if (!taken) DispatchMessageA(&m);
        }
    }

    // Whatever state the round left, a host can always back out of it.
    void CleanUp() {
        // The calls step down through the TWAIN states: end the transfer, drop the pending ones,
        // disable, close. A source may have stopped at any of these states and refuse the steps
        // that don't apply, so these answers are not checked.
        for (auto& [app, source] : sources) {
            TW_IDENTITY* a = App(app);
            if (a == nullptr) continue;
            TW_PENDINGXFERS pending{};
            gEntry(a, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
            gEntry(a, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            TW_USERINTERFACE ui{FALSE, FALSE, parent};
            gEntry(a, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            TW_IDENTITY copy = source;
            gEntry(a, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &copy);
        }
        for (TW_IDENTITY& app : apps) {
            // Applications disconnect only after the loop above has tried to close their sources.
            // Unlike those calls, this one must succeed.
            if (gEntry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) {
                Fail("a connected application cannot disconnect");
            }
        }
        MSG m;
        // Empties the queue so that leftover messages don't reach the next input, which runs in
        // the same process.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        for (HGLOBAL h : ours) {
            // A block that was handed over in a capability may already have been freed, so only
            // those still live are released here.
            if (win32layer::test::IsLiveGlobal(h)) GlobalFree(h);
        }
    }
};

// Shows that a round did no lasting harm: a host with no history must be able to connect, open the
// scanner by name and back out. It closes all it opened, so it adds nothing to the next input's
// starting counts.
void CheckFreshConnection(HWND parent) {
    TW_IDENTITY app = AppIdentity();
    if (gEntry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        Fail("a fresh application cannot connect after a round");
    }
    TW_IDENTITY source{};
    std::strcpy(source.ProductName, "Korvane Virtual Scanner");
    if (gEntry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) != TWRC_SUCCESS) {
        Fail("the virtual scanner cannot be opened after a round");
    }
    // The source is closed before the manager, and the || skips the second call once the first has
    // failed.
    if (gEntry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source) != TWRC_SUCCESS ||
        gEntry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) {
        Fail("a fresh application cannot close what it opened");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Set before the manager is loaded, and with overwriting on, so a value inherited from the
    // environment cannot point it at other sources.
    setenv("KORVANE_TWAIN_PATH", KORVANE_VIRTUAL_SCANNER_DIR, 1);
    // The manager unloads a source it closes; libFuzzer's counters live in
    // the module, so it stays mapped.
    if (dlopen(KORVANE_VIRTUAL_SCANNER_PATH, RTLD_NOW | RTLD_NODELETE) == nullptr) {
        Fail("the virtual scanner cannot be loaded");
    }
    HMODULE dsm = LoadLibraryA(KORVANE_LINUX_DSM_PATH);
    if (dsm == nullptr) Fail("our Data Source Manager cannot be loaded");
    gEntry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dsm, "DSM_Entry")));
    if (gEntry == nullptr) Fail("our Data Source Manager has no DSM_Entry");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KorvaneHostileHost";
    RegisterClassA(&wc);
    // One window serves all inputs and is never destroyed here, so it is part of the window count
    // each input starts from.
    gWindow = CreateWindowExA(0, "KorvaneHostileHost", "Hostile Host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (gWindow == nullptr) Fail("no host window");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    // The counts are taken as a baseline and not expected to be zero, because the host window and
    // anything the loaded manager holds outlive a single input.
    const int blocks = win32layer::test::LiveGlobalBlocks();
    const int windows = win32layer::test::LiveWindows();
    {
        Round round(in);
        round.parent = gWindow;
        // A round ends after 48 steps or when the input is used up. One draw in six pumps messages
        // and the other five make a call.
        for (int i = 0; i < 48 && in.remaining_bytes() > 0; ++i) {
            if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
                round.Pump();
            } else {
                round.Call();
            }
        }
        round.CleanUp();
    }
    // Compared for equality, so a block too few is caught as well as one too many. This has to
    // follow CleanUp, which frees the host's own blocks.
    if (win32layer::test::LiveGlobalBlocks() != blocks) Fail("global memory left after the round was cleaned up");
    if (win32layer::test::LiveWindows() != windows) Fail("a window left after the round was cleaned up");
    CheckFreshConnection(gWindow);
    return 0;
}
