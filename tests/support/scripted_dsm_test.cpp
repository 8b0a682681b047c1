// The scripted Data Source Manager, reached as the library reaches it:
// twain_32.dll loaded by name and DSM_Entry taken at ordinal 1.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "scripted_dsm.h"
#include "test_host.h"

#if !defined(_WIN32)
#include <win32_test.h>
#endif

namespace {

using testhost::Call;
using testhost::Dsm;
using testhost::Triplet;

// Loads the module once, on the first call, and keeps the pointer in a function-local static, so
// the tests and EventWindow::Proc reach the same manager. A failed load or lookup is kept as null
// for the rest of the run.
DSMENTRYPROC Entry() {
    static const DSMENTRYPROC entry = [] {
        HMODULE module = LoadLibraryA("twain_32.dll");
        FARPROC proc = module != nullptr ? GetProcAddress(module, MAKEINTRESOURCEA(1)) : nullptr;
        // The step through void (*)() is the usual way to convert between unrelated function
        // pointer types without a compiler warning.
        return reinterpret_cast<DSMENTRYPROC>(reinterpret_cast<void (*)()>(proc));
    }();
    return entry;
}

// Fixture that talks to the manager through the exported entry point, while the inherited dsm()
// scripts the answers and reads the log.
class DsmScript : public testhost::DsmTest {
protected:
    void SetUp() override {
        // The base class resets the scripted manager first, so no sources, codes or log entries
        // carry over from an earlier test.
        DsmTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so Send never calls through a
        // null pointer.
        ASSERT_NE(Entry(), nullptr);
    }
    // Sends with `app` as the origin. An Id the manager writes into `app` on MSG_OPENDSM therefore
    // travels with the later calls of the same test.
    TW_UINT16 Send(const Triplet& t, TW_MEMREF data, TW_IDENTITY* dest = nullptr) {
        return Entry()(&app, dest, t.dg, t.dat, t.msg, data);
    }
    TW_IDENTITY app{};
};

// Builds an identity with nothing but its Id set. That is enough for opening a source: Named(1)
// opens the first one added and Named(99) is refused, though both have an empty product name.
TW_IDENTITY Named(TW_UINT32 id) {
    TW_IDENTITY identity{};
    identity.Id = id;
    return identity;
}

TEST_F(DsmScript, ConnectionsGetIdsAndSourcesEnumerateOpenAndClose) {
    testhost::HostWindow host;
    HWND parent = host.hwnd();
    TW_IDENTITY second{};
    ASSERT_EQ(Send(testhost::kOpenDsm, &parent), TWRC_SUCCESS);
    // Send would pass `app`, so the second application calls the entry point directly with its own
    // identity.
    ASSERT_EQ(Entry()(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent),
              TWRC_SUCCESS);
    EXPECT_EQ(app.Id, 1u);
    EXPECT_EQ(second.Id, 2u);
    const Call* open = dsm().Last(testhost::kOpenDsm);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->RecordAs<HWND>(), parent);
    EXPECT_FALSE(open->hasDest);
    // The log holds a copy of the origin taken before the answer, so it still shows 0 although
    // app.Id is 1 by now.
    EXPECT_EQ(open->origin.Id, 0u) << "origin as it came in";

    dsm().AddSource("Alpha");
    dsm().AddSource("Beta");
    // Drops the two open calls, so that index 0 of the log below is the GETFIRST.
    dsm().ClearLog();
    TW_IDENTITY record{};
    EXPECT_EQ(Send(testhost::kGetFirst, &record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, "Alpha");
    EXPECT_EQ(record.Id, 1u);
    EXPECT_EQ(Send(testhost::kGetNext, &record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, "Beta");
    EXPECT_EQ(record.Id, 2u);
    // Keeps Beta's identity aside, because `record` goes through two more calls before a source is
    // opened with it.
    const TW_IDENTITY beta = record;
    EXPECT_EQ(Send(testhost::kGetNext, &record), TWRC_ENDOFLIST);
    // Asking again past the end must give the same answer; the list does not wrap round to Alpha.
    EXPECT_EQ(Send(testhost::kGetNext, &record), TWRC_ENDOFLIST);

    const std::vector<Call>& calls = dsm().Calls();
    // One GETFIRST and three GETNEXT calls; those that ended the list are logged as well.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].triplet, testhost::kGetFirst);
    EXPECT_STREQ(calls[0].RecordAs<TW_IDENTITY>().ProductName, "");
    EXPECT_STREQ(calls[0].RecordAfterAs<TW_IDENTITY>().ProductName, "Alpha");
    // RecordAs reads the record as it came in and RecordAfterAs as it went out. The same `record`
    // is reused, so the first GETNEXT comes in still holding Alpha.
    EXPECT_STREQ(calls[1].RecordAs<TW_IDENTITY>().ProductName, "Alpha");
    EXPECT_EQ(calls[1].origin.Id, 1u);
    EXPECT_EQ(calls[1].result, TWRC_SUCCESS);
    EXPECT_EQ(calls[2].result, TWRC_ENDOFLIST);

    EXPECT_FALSE(dsm().SourceOpen());
    TW_IDENTITY unknown = Named(99);
    EXPECT_EQ(Send(testhost::kOpenDs, &unknown), TWRC_FAILURE);
    EXPECT_FALSE(dsm().SourceOpen());
    // The open goes by the identity that the enumeration handed out, as an application would do
    // it.
    record = beta;
    EXPECT_EQ(Send(testhost::kOpenDs, &record), TWRC_SUCCESS);
    EXPECT_TRUE(dsm().SourceOpen());
    EXPECT_EQ(Send(testhost::kCloseDs, &record), TWRC_SUCCESS);
    EXPECT_FALSE(dsm().SourceOpen());
    EXPECT_EQ(Send(testhost::kCloseDsm, &parent), TWRC_SUCCESS);
}

TEST_F(DsmScript, WithoutSourcesTheListIsEmptyAndTheDialogCancels) {
    TW_IDENTITY record{};
    // A GETNEXT with no enumeration started ends the list rather than failing.
    EXPECT_EQ(Send(testhost::kGetNext, &record), TWRC_ENDOFLIST) << "no GETFIRST yet";
    EXPECT_EQ(Send(testhost::kGetFirst, &record), TWRC_ENDOFLIST);
    EXPECT_EQ(Send(testhost::kUserSelect, &record), TWRC_CANCEL);
    // Compares the whole log in order, which also shows that calls answered with an end of list or
    // a cancel are recorded.
    EXPECT_EQ(dsm().Triplets(),
              (std::vector<Triplet>{testhost::kGetNext, testhost::kGetFirst, testhost::kUserSelect}));
}

TEST_F(DsmScript, UserSelectFillsTheScriptedSource) {
    dsm().AddSource("Alpha");
    dsm().AddSource("Beta");
    TW_IDENTITY record{};
    // With nothing scripted for the dialog, the first source added is chosen.
    EXPECT_EQ(Send(testhost::kUserSelect, &record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, "Alpha");
    dsm().SetUserSelect(TWRC_SUCCESS, 1);
    EXPECT_EQ(Send(testhost::kUserSelect, &record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, "Beta");
    // Indexes count from 0, so with two sources 2 is one past the end, and the dialog answers as
    // if cancelled despite the scripted TWRC_SUCCESS.
    dsm().SetUserSelect(TWRC_SUCCESS, 2);
    EXPECT_EQ(Send(testhost::kUserSelect, &record), TWRC_CANCEL);
    // `record` still holds Beta from the earlier selection; without clearing it the check for an
    // empty name could not pass.
    record = TW_IDENTITY{};
    dsm().SetUserSelect(TWRC_FAILURE);
    EXPECT_EQ(Send(testhost::kUserSelect, &record), TWRC_FAILURE);
    EXPECT_STREQ(record.ProductName, "") << "a failed dialog fills nothing";
}

// Gives one triplet an answer at all four levels and then uses them up from the top: two queued
// codes, the set code, the handler, and last the default answer, reached through a second handler.
TEST_F(DsmScript, QueuedCodesComeFirstThenTheSetCodeThenTheHandlerThenTheDefault) {
    dsm().AddSource("Alpha");
    int handled = 0;
    // The handler captures a local by reference, so it must not outlive the test; it is replaced
    // further down, and TearDown resets the manager.
    dsm().SetHandler(testhost::kOpenDs, [&handled](const Call& call, TW_IDENTITY* origin,
                                                   TW_IDENTITY*, TW_MEMREF data) {
        ++handled;
        EXPECT_EQ(call.triplet, testhost::kOpenDs);
        EXPECT_EQ(call.data, data);
        EXPECT_EQ(call.RecordAs<TW_IDENTITY>().Id, 1u);
        EXPECT_EQ(origin->Id, 7u);
        return TWRC_CHECKSTATUS;
    });
    dsm().QueueResult(testhost::kOpenDs, TWRC_CANCEL);
    dsm().QueueResult(testhost::kOpenDs, TWRC_SUCCESS);
    dsm().SetResult(testhost::kOpenDs, TWRC_FAILURE);
    // No MSG_OPENDSM is sent here, so the origin's Id is set by hand to a value the handler can
    // recognise.
    app.Id = 7;
    TW_IDENTITY alpha = Named(1);

    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_CANCEL);
    // The second queued code is TWRC_SUCCESS on purpose: even a scripted success bypasses the
    // default answer, so no source opens.
    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_SUCCESS);
    EXPECT_FALSE(dsm().SourceOpen()) << "a scripted code does nothing else";
    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_FAILURE);
    // Sent twice to show that a set code stays in force, whereas a queued code is used up by one
    // call.
    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_FAILURE);
    EXPECT_EQ(handled, 0);
    // The handler gets its turn only once the set code is gone.
    dsm().ClearResult(testhost::kOpenDs);
    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_CHECKSTATUS);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(dsm().SourceOpen());

    // A handler may pass the call on to DefaultAnswer, which then does the real work: the same
    // request now opens the source.
    dsm().SetHandler(testhost::kOpenDs, [](const Call& call, TW_IDENTITY* origin,
                                           TW_IDENTITY* dest, TW_MEMREF data) {
        return Dsm::Get().DefaultAnswer(call, origin, dest, data);
    });
    EXPECT_EQ(Send(testhost::kOpenDs, &alpha), TWRC_SUCCESS);
    EXPECT_TRUE(dsm().SourceOpen());

    std::vector<TW_UINT16> logged;
    for (const Call& call : dsm().Calls()) {
        logged.push_back(call.result);
    }
    // The log keeps the code that was returned, whichever level it came from.
    EXPECT_EQ(logged, (std::vector<TW_UINT16>{TWRC_CANCEL, TWRC_SUCCESS, TWRC_FAILURE, TWRC_FAILURE,
                                              TWRC_CHECKSTATUS, TWRC_SUCCESS}));
    EXPECT_EQ(dsm().CountOf(testhost::kOpenDs), 6u);
    EXPECT_EQ(dsm().CountOf(testhost::kCloseDs), 0u);
}

// Sends a null record with triplets that need one. The call must fail yet still be logged, with
// both record copies empty.
TEST_F(DsmScript, NullDataFailsWithoutCrashingAndLogsNoRecord) {
    const Triplet needRecords[] = {
        testhost::kOpenDsm,       testhost::kCloseDsm,    testhost::kGetFirst,
        testhost::kGetNext,       testhost::kUserSelect,  testhost::kOpenDs,
        testhost::kCloseDs,       testhost::kEnableDs,    testhost::kDisableDs,
        testhost::kProcessEvent,  testhost::kEndXfer,     testhost::kResetXfers,
        testhost::kCapGet,        testhost::kCapSet,      testhost::kSetupMemXfer,
        testhost::kImageMemXfer,  testhost::kImageInfo,   testhost::kImageLayoutGet,
        testhost::kPalette8,      testhost::kStatus,
    };
    // A source and an image are in place, so a failure below comes from the null record and not
    // from an empty script.
    dsm().AddSource("Alpha");
    dsm().SetImage({8, 8, 8, 0, TWCP_NONE});
    for (const Triplet& t : needRecords) {
        EXPECT_EQ(Send(t, nullptr), TWRC_FAILURE) << testhost::Name(t);
        const Call* call = dsm().Last(t);
        ASSERT_NE(call, nullptr);
        EXPECT_TRUE(call->record.empty());
        EXPECT_TRUE(call->recordAfter.empty());
    }
    HWND parent = nullptr;
    // The data is valid this time and the origin is null, which must fail too and be logged as
    // having no origin.
    EXPECT_EQ(Entry()(nullptr, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_FAILURE);
    EXPECT_FALSE(dsm().Last(testhost::kOpenDsm)->hasOrigin);
    // The event record is there but its message pointer is null. The log then holds the TW_EVENT
    // alone, without the MSG that follows it for a complete event.
    TW_EVENT noMessage{nullptr, 0};
    EXPECT_EQ(Send(testhost::kProcessEvent, &noMessage), TWRC_FAILURE);
    EXPECT_EQ(dsm().Last(testhost::kProcessEvent)->record.size(), sizeof(TW_EVENT));
    TW_UINT32 group = 0;
    EXPECT_EQ(Send({DG_CONTROL, DAT_XFERGROUP, MSG_GET}, &group), TWRC_FAILURE) << "unknown triplet";
}

// A window whose procedure offers every message to the source, as the
// library's event window does.
struct EventWindow {
    // A window procedure receives no object pointer, so the results are kept in a static shared by
    // all instances; the constructor empties it for the next test.
    static std::vector<TW_UINT16>& Results() {
        static std::vector<TW_UINT16> results;
        return results;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // Rebuilds a MSG from the procedure's arguments, because TW_EVENT carries a pointer to
        // one. The time and cursor position stay zero.
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        TW_EVENT event{&msg, MSG_NULL};
        TW_IDENTITY app{};
        const TW_UINT16 rc = Entry()(&app, nullptr, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        Results().push_back(rc);
        // A claimed message goes no further. The others need DefWindowProcA, without which window
        // creation itself would fail, since WM_NCCREATE must return TRUE.
        return rc == TWRC_DSEVENT ? 0 : DefWindowProcA(hwnd, message, wParam, lParam);
    }
    // Creating the window already runs Proc, which fills both the log and the results, so both are
    // cleared only once the window exists.
    EventWindow() : window("", Proc), hwnd(window.hwnd()) {
        Dsm::Get().ClearLog();  // whatever creation sent
        Results().clear();
    }
    // Must stay declared before `hwnd`: members are built in declaration order, and `hwnd` is read
    // from this one.
    testhost::HostWindow window;
    HWND hwnd;
};

TEST_F(DsmScript, EventsPostedFromAnyThreadAreClaimedWhenDispatched) {
    EXPECT_FALSE(dsm().PostEvent(MSG_XFERREADY)) << "no ENABLEDS yet";
    EXPECT_FALSE(dsm().PostEventTo(nullptr, MSG_XFERREADY));
    EventWindow window;
    ASSERT_NE(window.hwnd, nullptr);

    // Scripts the ModalUI value the source writes back. The caller's record changes to TRUE, while
    // the logged copy keeps the FALSE that was sent.
    dsm().SetModalUI(TRUE);
    TW_USERINTERFACE ui{TRUE, FALSE, window.hwnd};
    ASSERT_EQ(Send(testhost::kEnableDs, &ui), TWRC_SUCCESS);
    EXPECT_EQ(ui.ModalUI, TRUE);
    EXPECT_EQ(dsm().EnabledParent(), window.hwnd);
    EXPECT_EQ(dsm().Last(testhost::kEnableDs)->RecordAs<TW_USERINTERFACE>().ModalUI, FALSE);
    dsm().ClearLog();

    // Guards the pumping below; its destructor also takes back a WM_QUIT it posted, so later loops
    // are not cut short.
    testhost::PumpWatchdog watchdog;
    std::thread poster([] { EXPECT_TRUE(Dsm::Get().PostEvent(MSG_XFERREADY)); });
    // Joining before the WM_USER is posted fixes the queue order: the source's event first, the
    // ordinary message second. The expected results rely on it.
    poster.join();
    ASSERT_TRUE(PostMessageA(window.hwnd, WM_USER, 0, 0));
    testhost::PumpPending();

    ASSERT_EQ(EventWindow::Results(), (std::vector<TW_UINT16>{TWRC_DSEVENT, TWRC_NOTDSEVENT}));
    const std::vector<Call>& calls = dsm().Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The MSG is logged right behind the TW_EVENT, because the pointer inside the event leads to a
    // local of Proc that is gone by now.
    ASSERT_EQ(calls[0].record.size(), sizeof(TW_EVENT) + sizeof(MSG));
    MSG offered;
    std::memcpy(&offered, calls[0].record.data() + sizeof(TW_EVENT), sizeof(MSG));
    EXPECT_EQ(offered.hwnd, window.hwnd);
    EXPECT_EQ(offered.message, dsm().EventMessage());
    EXPECT_EQ(calls[0].RecordAfterAs<TW_EVENT>().TWMessage, MSG_XFERREADY);
    EXPECT_EQ(calls[1].RecordAfterAs<TW_EVENT>().TWMessage, MSG_NULL);

    // An event that follows an answer, as a source posts the next ready event.
    dsm().PostEventAfter(testhost::kEndXfer, MSG_CLOSEDSREQ);
    // The follow-up event is only armed so far; nothing is in the queue until an ENDXFER has been
    // answered.
    EXPECT_EQ(testhost::PumpPending(), 0);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(Send(testhost::kEndXfer, &pending), TWRC_SUCCESS);
    // The second ENDXFER must post nothing more, so the results grow from 2 to 3 and not to 4.
    ASSERT_EQ(Send(testhost::kEndXfer, &pending), TWRC_SUCCESS);
    testhost::PumpPending();
    EXPECT_EQ(EventWindow::Results().size(), 3u) << "one shot";
    EXPECT_EQ(dsm().Last(testhost::kProcessEvent)->RecordAfterAs<TW_EVENT>().TWMessage,
              MSG_CLOSEDSREQ);
    EXPECT_FALSE(watchdog.fired());
}

// Copies a container out through its handle. If the lock fails the result is zero bytes of the
// block's size, and the unlock leaves the lock count as it was found.
std::vector<unsigned char> ContainerBytes(HGLOBAL container) {
    std::vector<unsigned char> bytes(GlobalSize(container));
    const void* mem = GlobalLock(container);
    if (mem != nullptr) {
        std::memcpy(bytes.data(), mem, bytes.size());
        GlobalUnlock(container);
    }
    return bytes;
}

TEST_F(DsmScript, CapabilityContainersAreHandedOverAndCountedUntilFreed) {
    // The fraction counts in 65536ths, so {300, 0x8000} stands for 300.5.
    const auto resolution = testhost::OneValueBytes(TWTY_FIX32, testhost::Fix32Item({300, 0x8000}));
    dsm().SetCapabilityAnswer(ICAP_XRESOLUTION, MSG_GETCURRENT, TWRC_SUCCESS, TWON_ONEVALUE,
                              resolution);
    TW_CAPABILITY first{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
    TW_CAPABILITY second = first;
    ASSERT_EQ(Send(testhost::kCapGetCurrent, &first), TWRC_SUCCESS);
    ASSERT_EQ(Send(testhost::kCapGetCurrent, &second), TWRC_SUCCESS);
    EXPECT_EQ(first.ConType, TWON_ONEVALUE);
    ASSERT_NE(first.hContainer, nullptr);
    // Each of the two gets hands out its own block, so freeing one leaves the other valid.
    ASSERT_NE(second.hContainer, first.hContainer);
    EXPECT_EQ(GlobalFlags(first.hContainer) & GMEM_LOCKCOUNT, 0u) << "handed over unlocked";
    EXPECT_EQ(ContainerBytes(first.hContainer), resolution);
    TW_ONEVALUE value;
    std::memcpy(&value, resolution.data(), sizeof(value));
    EXPECT_EQ(value.ItemType, TWTY_FIX32);
    EXPECT_EQ(dsm().Last(testhost::kCapGetCurrent)->RecordAfterAs<TW_CAPABILITY>().hContainer,
              second.hContainer);
    EXPECT_EQ(dsm().LiveContainers(), 2);
    // A plain GlobalFree by the caller is enough to lower the count; the scripted manager needs no
    // extra call.
    EXPECT_EQ(GlobalFree(first.hContainer), nullptr);
    EXPECT_EQ(dsm().LiveContainers(), 1);
    EXPECT_EQ(GlobalFree(second.hContainer), nullptr);
    EXPECT_EQ(dsm().LiveContainers(), 0);

    // Unanswered and refused gets hand out nothing.
    dsm().SetCapabilityAnswer(ICAP_XRESOLUTION, MSG_GETDEFAULT, TWRC_CHECKSTATUS, TWON_ONEVALUE,
                              resolution);
    // MSG_GET and MSG_RESET have no answer and fail. MSG_GETDEFAULT has container bytes scripted,
    // but its code is not TWRC_SUCCESS, so they are not handed out and the record stays as sent.
    for (const Triplet& t : {testhost::kCapGet, testhost::kCapGetDefault, testhost::kCapReset}) {
        TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
        EXPECT_EQ(Send(t, &cap), t == testhost::kCapGetDefault ? TWRC_CHECKSTATUS : TWRC_FAILURE);
        EXPECT_EQ(cap.hContainer, nullptr);
        EXPECT_EQ(cap.ConType, TWON_DONTCARE16);
    }
    EXPECT_EQ(dsm().LiveContainers(), 0);
}

TEST_F(DsmScript, SetLogsTheContainerAsItCameAndLeavesItToTheCaller) {
    const auto memory = testhost::OneValueBytes(TWTY_UINT16, TWSX_MEMORY);
    // For GMEM_FIXED memory the handle is the pointer itself; locking it anyway keeps the code
    // right for either kind of block.
    HGLOBAL container = GlobalAlloc(GMEM_FIXED, memory.size());
    ASSERT_NE(container, nullptr);
    std::memcpy(GlobalLock(container), memory.data(), memory.size());
    GlobalUnlock(container);
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, container};
    // Unlike a get, a set with no scripted answer succeeds.
    EXPECT_EQ(Send(testhost::kCapSet, &cap), TWRC_SUCCESS);
    dsm().SetCapabilityAnswer(ICAP_XFERMECH, MSG_SET, TWRC_FAILURE, TWON_ONEVALUE, {});
    EXPECT_EQ(Send(testhost::kCapSet, &cap), TWRC_FAILURE);
    const Call* set = dsm().Last(testhost::kCapSet);
    ASSERT_NE(set, nullptr);
    // The container's bytes are logged for the refused set too, so a test can check what was asked
    // for.
    EXPECT_EQ(set->container, memory);
    EXPECT_EQ(set->RecordAfterAs<TW_CAPABILITY>().hContainer, container);
    EXPECT_EQ(dsm().LiveContainers(), 0) << "not the module's";
    EXPECT_EQ(GlobalFree(container), nullptr);
}

// Reset drops the count but does not free the memory, which may still be in the caller's hands.
// After a Reset the leak check in TearDown can no longer see such a block, so the test frees it
// itself.
TEST_F(DsmScript, ResetForgetsContainersItHandedOut) {
    dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, MSG_GET, TWRC_SUCCESS, TWON_ENUMERATION,
                              testhost::EnumerationBytes(TWTY_UINT16, {0, 1, 2}, 0, 0));
    TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
    ASSERT_EQ(Send(testhost::kCapGet, &cap), TWRC_SUCCESS);
    EXPECT_EQ(dsm().LiveContainers(), 1);
    dsm().Reset();
    EXPECT_EQ(dsm().LiveContainers(), 0);
    EXPECT_NE(GlobalFlags(cap.hContainer), static_cast<UINT>(GMEM_INVALID_HANDLE)) << "still alive";
    EXPECT_EQ(GlobalFree(cap.hContainer), nullptr);
}

#if !defined(_WIN32)
// Built only off Windows, where the Win32 layer's test header can make an allocation fail.
TEST_F(DsmScript, AContainerThatCannotBeAllocatedFailsTheGet) {
    dsm().SetCapabilityAnswer(ICAP_UNITS, MSG_GETCURRENT, TWRC_SUCCESS, TWON_ONEVALUE,
                              testhost::OneValueBytes(TWTY_UINT16, TWUN_INCHES));
    // Armed directly before the get, after the script is in place, so that the failure strikes the
    // container's allocation.
    win32layer::test::FailNext(win32layer::test::Op::GlobalAlloc);
    TW_CAPABILITY cap{ICAP_UNITS, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(Send(testhost::kCapGetCurrent, &cap), TWRC_FAILURE);
    EXPECT_EQ(cap.hContainer, nullptr);
    EXPECT_EQ(dsm().LiveContainers(), 0);
    // Drops a failure that is still armed, so it cannot hit an allocation in a later test.
    win32layer::test::ClearFailures();
}
#endif

// Fetches strips into a buffer of `length` bytes until the source says
// anything but TWRC_SUCCESS, placing each strip where YOffset says.
struct Fetched {
    // One entry for each strip served.
    std::vector<TW_UINT32> stripRows;
    // One entry for each call, including the one that ended the loop; after a failure or cancel it
    // is one longer than stripRows.
    std::vector<TW_UINT16> results;
    // The full size of the image from the start; rows that were never delivered stay zero.
    std::vector<unsigned char> image;
};

// Plays the application's side of a memory transfer and checks the fields of each strip on the
// way. The caller must have scripted the same image with SetImage.
Fetched FetchAll(const testhost::Image& image, TW_UINT32 length) {
    Fetched fetched;
    fetched.image.assign(static_cast<std::size_t>(image.rows) * image.bytesPerRow, 0);
    std::vector<unsigned char> buffer(length);
    TW_UINT32 expectedRow = 0;
    // The bound ends the loop even if the source never reports the last strip.
    for (int guard = 0; guard < 1000; ++guard) {
        TW_IMAGEMEMXFER block{};
        // Tells the source that the application owns the buffer and that TheMem is a plain
        // pointer, not a handle.
        block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block.Memory.Length = length;
        block.Memory.TheMem = buffer.data();
        const TW_UINT16 rc = Entry()(nullptr, nullptr, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        fetched.results.push_back(rc);
        // After any other code the block holds no strip, so its fields are neither checked nor
        // copied.
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            break;
        }
        EXPECT_EQ(block.YOffset, expectedRow);
        EXPECT_EQ(block.XOffset, 0u);
        EXPECT_EQ(block.Columns, image.columns);
        EXPECT_EQ(block.BytesPerRow, image.bytesPerRow);
        EXPECT_EQ(block.Compression, image.compression);
        EXPECT_EQ(block.BytesWritten, block.Rows * image.bytesPerRow);
        expectedRow += block.Rows;
        fetched.stripRows.push_back(block.Rows);
        // BytesWritten was checked against Rows, but these are non-fatal checks, and the copy uses
        // the block's own values.
        std::memcpy(fetched.image.data() + static_cast<std::size_t>(block.YOffset) * image.bytesPerRow,
                    buffer.data(), block.BytesWritten);
        if (rc == TWRC_XFERDONE) {
            break;
        }
    }
    return fetched;
}

// Builds the image row by row from ImageByte, in the same layout as Fetched::image, so the two can
// be compared directly.
std::vector<unsigned char> Expected(const testhost::Image& image) {
    std::vector<unsigned char> bytes;
    for (TW_UINT32 row = 0; row < image.rows; ++row) {
        for (TW_UINT32 offset = 0; offset < image.bytesPerRow; ++offset) {
            bytes.push_back(testhost::ImageByte(row, offset));
        }
    }
    return bytes;
}

TEST_F(DsmScript, StripsAssembleToTheImage) {
    struct Case {
        testhost::Image image;
        TW_UINT32 length;
        std::vector<TW_UINT32> stripRows;
    };
    // An image is given as columns, bytes per row, rows, a limit of rows per strip (0 for none)
    // and compression. In the first case 80 / 10 gives 8 rows a buffer, so 25 rows come as 8, 8, 8
    // and 1. The second caps a strip at 3 rows. In the fourth, 15 bytes hold one 10-byte row and
    // the rest stays unused.
    const Case cases[] = {
        {{10, 10, 25, 0, TWCP_NONE}, 80, {8, 8, 8, 1}},
        {{10, 10, 25, 3, TWCP_NONE}, 80, {3, 3, 3, 3, 3, 3, 3, 3, 1}},
        {{16, 16, 4, 0, TWCP_PACKBITS}, 64, {4}},
        {{5, 10, 3, 0, TWCP_NONE}, 15, {1, 1, 1}},
        {{300, 300, 2, 8, TWCP_NONE}, 1 << 16, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.rows << " rows of " << c.image.bytesPerRow
                                        << " bytes, " << c.length << " bytes a buffer");
        dsm().SetImage(c.image);
        const Fetched fetched = FetchAll(c.image, c.length);
        EXPECT_EQ(fetched.stripRows, c.stripRows);
        // Only the last strip reports TWRC_XFERDONE. The cases have at least one strip each, so
        // the subtraction cannot wrap.
        std::vector<TW_UINT16> results(c.stripRows.size() - 1, TWRC_SUCCESS);
        results.push_back(TWRC_XFERDONE);
        EXPECT_EQ(fetched.results, results);
        EXPECT_EQ(fetched.image, Expected(c.image));
    }
}

TEST_F(DsmScript, EndXferRewindsTheImageAndReportsThePendingCount) {
    const testhost::Image image{4, 4, 6, 0, TWCP_NONE};
    dsm().SetImage(image);
    dsm().SetPendingCount(2);
    // 16 bytes hold four 4-byte rows, so six rows arrive as 4 and 2.
    EXPECT_EQ(FetchAll(image, 16).stripRows, (std::vector<TW_UINT32>{4, 2}));
    EXPECT_EQ(FetchAll(image, 16).results, (std::vector<TW_UINT16>{TWRC_FAILURE}))
        << "nothing after the last strip";
    // Starts from a value unlike the scripted one, so the 2 must have been written by the answer.
    TW_PENDINGXFERS pending{0xAAAA, 0};
    ASSERT_EQ(Send(testhost::kEndXfer, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 2);
    // After ENDXFER the same image is served again from row 0, which stands for the next page.
    const Fetched again = FetchAll(image, 16);
    EXPECT_EQ(again.stripRows, (std::vector<TW_UINT32>{4, 2}));
    EXPECT_EQ(again.image, Expected(image));
    ASSERT_EQ(Send(testhost::kResetXfers, &pending), TWRC_SUCCESS);
    // A reset discards what is pending, so it reports 0 although 2 was scripted.
    EXPECT_EQ(pending.Count, 0);
}

TEST_F(DsmScript, StripsFailWithoutImageBufferOrRoomAndCancelWhereScripted) {
    std::vector<unsigned char> buffer(64);
    TW_IMAGEMEMXFER block{};
    block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    block.Memory.TheMem = buffer.data();
    EXPECT_EQ(Send(testhost::kImageMemXfer, &block), TWRC_FAILURE) << "no image";

    const testhost::Image image{8, 8, 10, 0, TWCP_NONE};
    dsm().SetImage(image);
    // One byte short of the 8-byte row.
    block.Memory.Length = 7;
    EXPECT_EQ(Send(testhost::kImageMemXfer, &block), TWRC_FAILURE) << "no row fits";
    EXPECT_FALSE(dsm().SawNullBuffer());
    // The length is ample again, so the null pointer alone makes this call fail and sets the flag.
    block.Memory.Length = 64;
    block.Memory.TheMem = nullptr;
    EXPECT_EQ(Send(testhost::kImageMemXfer, &block), TWRC_FAILURE);
    EXPECT_TRUE(dsm().SawNullBuffer());

    // Strips count from 1 here. 32 bytes hold four rows, so rows 0 to 3 arrive and the second
    // strip is cancelled; the failed calls above did not count as strips.
    dsm().SetCancelAtStrip(2);
    const Fetched fetched = FetchAll(image, 32);
    EXPECT_EQ(fetched.results, (std::vector<TW_UINT16>{TWRC_SUCCESS, TWRC_CANCEL}));
    // FetchAll used a block of its own, so this one is given a valid buffer again to carry on from
    // row 4.
    block.Memory.Length = 32;
    block.Memory.TheMem = buffer.data();
    EXPECT_EQ(Send(testhost::kImageMemXfer, &block), TWRC_SUCCESS);
    EXPECT_EQ(block.YOffset, 4u) << "the cancelled strip served no rows";
}

TEST_F(DsmScript, RecordAnswersAreCopiedOnlyOnSuccess) {
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(Send(testhost::kSetupMemXfer, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.MinBufSize, 1024u);
    EXPECT_EQ(setup.MaxBufSize, 1024u * 1024u);
    EXPECT_EQ(setup.Preferred, 64u * 1024u);
    dsm().SetSetupMemXfer(1, 2, 3, TWRC_FAILURE);
    // Cleared so that the 0 below proves the scripted 3 was not copied along with the failure.
    setup = TW_SETUPMEMXFER{};
    EXPECT_EQ(Send(testhost::kSetupMemXfer, &setup), TWRC_FAILURE);
    EXPECT_EQ(setup.Preferred, 0u);

    TW_IMAGEINFO info{};
    // Buffer sizes have a default answer, but image information fails until a test scripts it.
    EXPECT_EQ(Send(testhost::kImageInfo, &info), TWRC_FAILURE);
    TW_IMAGEINFO scriptedInfo{};
    scriptedInfo.ImageWidth = 850;
    scriptedInfo.ImageLength = 1100;
    scriptedInfo.BitsPerPixel = 24;
    dsm().SetImageInfo(scriptedInfo);
    ASSERT_EQ(Send(testhost::kImageInfo, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, 850);
    EXPECT_EQ(info.ImageLength, 1100);
    EXPECT_EQ(info.BitsPerPixel, 24);

    TW_IMAGELAYOUT layout{};
    layout.PageNumber = 4;
    dsm().SetImageLayout(layout);
    TW_IMAGELAYOUT got{};
    ASSERT_EQ(Send(testhost::kImageLayoutGet, &got), TWRC_SUCCESS);
    EXPECT_EQ(got.PageNumber, 4u);
    EXPECT_EQ(Send(testhost::kImageLayoutSet, &got), TWRC_FAILURE) << "a set is scripted apart";

    TW_PALETTE8 palette{};
    palette.NumColors = 2;
    // TWRC_CHECKSTATUS is not TWRC_SUCCESS, so the caller gets the code but not the palette.
    dsm().SetPalette8(palette, TWRC_CHECKSTATUS);
    TW_PALETTE8 gotPalette{};
    EXPECT_EQ(Send(testhost::kPalette8, &gotPalette), TWRC_CHECKSTATUS);
    EXPECT_EQ(gotPalette.NumColors, 0);

    dsm().SetConditionCode(TWCC_BADCAP);
    TW_STATUS status{};
    ASSERT_EQ(Send(testhost::kStatus, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_BADCAP);
}

// Uses no fixture, because naming a triplet needs no loaded manager.
TEST(DsmScriptNames, TripletsReadAsNames) {
    EXPECT_EQ(testhost::Name(testhost::kGetFirst), "CONTROL/IDENTITY/GETFIRST");
    EXPECT_EQ(testhost::Name(testhost::kResetXfers), "CONTROL/PENDINGXFERS/RESET");
    EXPECT_EQ(testhost::Name(testhost::kImageMemXfer), "IMAGE/IMAGEMEMXFER/GET");
    // Numbers without a known name are written as four-digit hex, part by part.
    EXPECT_EQ(testhost::Name({0x8, 0x0200, 0x0999}), "0x0008/0x0200/0x0999");
}

TEST(DsmScriptBytes, ContainersHaveTheLayoutOfTheirRecords) {
    // The value needs more than 16 bits although the item type is 16 bits wide, to show that a
    // one-value container keeps the full 32-bit Item.
    const auto one = testhost::OneValueBytes(TWTY_UINT16, 0x12345678);
    ASSERT_EQ(one.size(), sizeof(TW_ONEVALUE));
    TW_ONEVALUE value;
    std::memcpy(&value, one.data(), sizeof(value));
    EXPECT_EQ(value.ItemType, TWTY_UINT16);
    EXPECT_EQ(value.Item, 0x12345678u) << "the whole 32 bits";

    const auto enumeration = testhost::EnumerationBytes(TWTY_UINT16, {5, 6, 0x10007}, 2, 1);
    // The items are packed at their own width behind the header, here three of 2 bytes.
    ASSERT_EQ(enumeration.size(), offsetof(TW_ENUMERATION, ItemList) + 3 * sizeof(TW_UINT16));
    TW_ENUMERATION header;
    // Copies just the part ahead of ItemList; the items are read separately below.
    std::memcpy(&header, enumeration.data(), offsetof(TW_ENUMERATION, ItemList));
    EXPECT_EQ(header.NumItems, 3u);
    EXPECT_EQ(header.CurrentIndex, 2u);
    EXPECT_EQ(header.DefaultIndex, 1u);
    TW_UINT16 items[3];
    std::memcpy(items, enumeration.data() + offsetof(TW_ENUMERATION, ItemList), sizeof(items));
    // 0x10007 cut to 16 bits leaves 7.
    EXPECT_EQ(items[2], 7) << "items at their own width";

    // A negative whole part must survive the packing into 32 bits: {-2, 0xC000} is -2 + 0.75, or
    // -1.25.
    const auto array = testhost::ArrayBytes(TWTY_FIX32, {testhost::Fix32Item({-2, 0xC000})});
    ASSERT_EQ(array.size(), offsetof(TW_ARRAY, ItemList) + sizeof(TW_FIX32));
    TW_FIX32 fix;
    std::memcpy(&fix, array.data() + offsetof(TW_ARRAY, ItemList), sizeof(fix));
    EXPECT_EQ(fix.Whole, -2);
    EXPECT_EQ(fix.Frac, 0xC000);

    // The arguments run minimum, maximum, step, default, current. The five values all differ, so
    // two swapped fields would show.
    const auto range = testhost::RangeBytes(TWTY_UINT32, 1, 9, 2, 3, 5);
    ASSERT_EQ(range.size(), sizeof(TW_RANGE));
    TW_RANGE r;
    std::memcpy(&r, range.data(), sizeof(r));
    EXPECT_EQ(r.MinValue, 1u);
    EXPECT_EQ(r.MaxValue, 9u);
    EXPECT_EQ(r.StepSize, 2u);
    EXPECT_EQ(r.DefaultValue, 3u);
    EXPECT_EQ(r.CurrentValue, 5u);
}

}  // namespace
