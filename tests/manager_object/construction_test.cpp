// Constructing and destroying a manager against the scripted Data Source
// Manager: the identity it presents, the event window, the connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "manager_fixture.h"

using testhost::Dsm;
using testhost::HostWindow;
using testhost::Probe;

namespace {

// Constructs managers on a host window and reads the scripted Data Source Manager's log for the
// triplets sent, the identities passed and the data behind them. Probe is used where a test reads
// members such as hEventWnd or dsIdentity. Tests of destruction keep the manager in an inner scope
// and clear the log just before its end, so what remains in the log is the destructor's work.
class Construction : public testhost::DsmTest {};

TEST_F(Construction, PresentsTheFixedIdentityWithTheHostTitleAndOpensWithTheEventWindow) {
    HostWindow host("Imaging Host");
    Probe<CDSManager> manager(host.hwnd());

    // Construction sends this one triplet and no other. The check is an ASSERT because front() on
    // an empty log would be undefined.
    ASSERT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kOpenDsm}));
    const testhost::Call& open = dsm().Calls().front();
    ASSERT_TRUE(open.hasOrigin);
    // MSG_OPENDSM is addressed to the Data Source Manager itself, so no source identity goes with
    // it.
    EXPECT_FALSE(open.hasDest);
    const TW_IDENTITY& id = open.origin;
    // The Data Source Manager assigns the application's Id while it opens, so the identity goes
    // out with 0.
    EXPECT_EQ(id.Id, 0u);
    EXPECT_EQ(id.Version.MajorNum, 1);
    EXPECT_EQ(id.Version.MinorNum, 0);
    EXPECT_EQ(id.Version.Language, TWLG_USA);
    EXPECT_EQ(id.Version.Country, TWCY_USA);
    EXPECT_STREQ(id.Version.Info, "1.0");
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 6);
    EXPECT_EQ(id.SupportedGroups, DG_CONTROL | DG_IMAGE);
    EXPECT_STREQ(id.Manufacturer, "Zuvio Systems Incorporated");
    EXPECT_STREQ(id.ProductFamily, "Zuvio Brellan Products");
    EXPECT_STREQ(id.ProductName, "Imaging Host");

    // TWAIN passes the address of the parent handle, which is the event
    // window's, not the host's.
    EXPECT_EQ(open.data, static_cast<void*>(&manager.hEventWnd));
    EXPECT_EQ(open.RecordAs<HWND>(), manager.hEventWnd);
    EXPECT_NE(manager.hEventWnd, host.hwnd());
    EXPECT_TRUE(IsWindow(manager.hEventWnd));
    // GetParent also answers null for an overlapped window that has an owner, so this only rules
    // out a child window. The ownership itself shows in
    // HostWindowDestroyedFirstTakesTheEventWindowWithIt.
    EXPECT_EQ(GetParent(manager.hEventWnd), nullptr) << "owned, not a child";
    char title[64] = {};
    GetWindowTextA(manager.hEventWnd, title, sizeof(title));
    EXPECT_STREQ(title, "Korvane Event Handler");
}

TEST_F(Construction, CutsTheTitleTo31CharactersAndTakesAnEmptyOne) {
    // A 40-character title loses its last 9 characters, one of 31 passes whole, and an empty title
    // is no error.
    struct Case {
        std::string title;
        std::string productName;
    } cases[] = {
        {std::string(40, 'T'), std::string(31, 'T')},
        {std::string(31, 'x'), std::string(31, 'x')},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The previous pass's destructor logged a close, and front() below has to be this
        // manager's open.
        dsm().ClearLog();
        HostWindow host(c.title.c_str());
        CDSManager manager(host.hwnd());
        ASSERT_EQ(dsm().CountOf(testhost::kOpenDsm), 1u);
        EXPECT_EQ(std::string(dsm().Calls().front().origin.ProductName), c.productName)
            << "title of " << c.title.size() << " characters";
    }
}

TEST_F(Construction, StartsWithNothingSetAndNoSource) {
    HostWindow host;
    Probe<CDSManager> manager(host.hwnd());
    EXPECT_EQ(manager.GetTWStatus(), TWRC_SUCCESS);
    EXPECT_EQ(manager.GetNotificationProc(), nullptr);
    EXPECT_EQ(manager.GetUserData(), nullptr);
    EXPECT_FALSE(manager.DSIsOpen());
    EXPECT_FALSE(manager.IsDSUIModal());
    EXPECT_FALSE(manager.DSIsReady());
    EXPECT_EQ(manager.dsIdentity.Id, 0u);
    EXPECT_STREQ(manager.dsIdentity.ProductName, "");
    EXPECT_FALSE(manager.dsEnabled || manager.xferActive || manager.xferDone || manager.waiting);
    EXPECT_EQ(manager.hParentWnd, static_cast<void*>(host.hwnd()));
}

TEST_F(Construction, AccessorsStoreAndReturnTheirMember) {
    HostWindow host;
    CDSManager manager(host.hwnd());
    int anything = 0;
    manager.SetUserData(&anything);
    EXPECT_EQ(manager.GetUserData(), &anything);
    // A lambda without captures converts to the plain function pointer that NotificationProc is.
    NotificationProc proc = [](CDSManager*, TW_UINT16) -> TW_UINT16 { return 0; };
    manager.SetNotificationProc(proc);
    EXPECT_EQ(manager.GetNotificationProc(), proc);
    manager.SetNotificationProc(nullptr);
    EXPECT_EQ(manager.GetNotificationProc(), nullptr);
    // The one call is the constructor's MSG_OPENDSM.
    EXPECT_EQ(dsm().Calls().size(), 1u) << "accessors make no TWAIN call";
}

TEST_F(Construction, RefusedOpenThrowsAndLeavesNoWindowAndNoClose) {
    HostWindow host;
    // TWRC_CHECKSTATUS stands for partial success in other TWAIN operations; for the open it
    // counts as a refusal like the rest.
    for (TW_UINT16 refusal : {TWRC_FAILURE, TWRC_CHECKSTATUS, TWRC_CANCEL}) {
        dsm().ClearLog();
        dsm().QueueResult(testhost::kOpenDsm, refusal);
        EXPECT_THROW(CDSManager manager(host.hwnd()), CDSManagerConstructionError);
        EXPECT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kOpenDsm}))
            << "no MSG_CLOSEDSM after a refused MSG_OPENDSM";
        // The constructor threw, so there is no manager to ask for its window; the handle is
        // recovered from the logged call.
        HWND eventWindow = dsm().Calls().front().RecordAs<HWND>();
        EXPECT_FALSE(IsWindow(eventWindow)) << "the event window is destroyed";
    }
}

TEST_F(Construction, NullHostWindowThrowsWithoutOpening) {
    EXPECT_THROW(CDSManager manager(nullptr), CDSManagerConstructionError);
    // The null handle stops the constructor before any triplet is sent.
    EXPECT_TRUE(dsm().Calls().empty());
    EXPECT_TRUE(CDSManager::LoadTwainLib()) << "the Data Source Manager was loaded all the same";
}

TEST_F(Construction, SecondManagerGetsItsOwnWindowAndConnection) {
    HostWindow host;
    HostWindow otherHost("Other");
    // Two managers share one host and a third has another. The log keeps construction order, so
    // Calls()[1] is the second manager's open and Calls()[2] the third's.
    Probe<CDSManager> first(host.hwnd());
    Probe<CDSManager> second(host.hwnd());
    Probe<CDSManager> third(otherHost.hwnd());
    ASSERT_EQ(dsm().CountOf(testhost::kOpenDsm), 3u);
    EXPECT_NE(first.hEventWnd, second.hEventWnd);
    EXPECT_NE(second.hEventWnd, third.hEventWnd);
    EXPECT_EQ(dsm().Calls()[1].RecordAs<HWND>(), second.hEventWnd);
    EXPECT_EQ(dsm().Calls()[2].RecordAs<HWND>(), third.hEventWnd);
    EXPECT_STREQ(dsm().Calls()[2].origin.ProductName, "Other");
}

TEST_F(Construction, DestructionClosesTheConnectionAndTheWindowButNotTheSource) {
    HostWindow host;
    dsm().AddSource(testhost::kSourceName);
    HWND eventWindow = nullptr;
    {
        Probe<CDSManager> manager(host.hwnd());
        eventWindow = manager.hEventWnd;
        // The source is left open on purpose: the destructor sends no MSG_CLOSEDS, so a host that
        // wants the source closed in order must call CloseDS first.
        ASSERT_TRUE(manager.OpenDS(testhost::kSourceName));
        dsm().ClearLog();
        dsm().QueueResult(testhost::kCloseDsm, TWRC_FAILURE);  // ignored
    }
    ASSERT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kCloseDsm}));
    const testhost::Call& close = dsm().Calls().front();
    EXPECT_FALSE(close.hasDest);
    // Compared with the handle saved earlier, since the manager is gone by now.
    EXPECT_EQ(close.RecordAs<HWND>(), eventWindow);
    EXPECT_FALSE(IsWindow(eventWindow));
}

TEST_F(Construction, HostWindowDestroyedFirstTakesTheEventWindowWithIt) {
    // Held by pointer so that the host window can be destroyed while the manager still lives.
    auto host = std::make_unique<HostWindow>();
    HWND eventWindow = nullptr;
    {
        Probe<CDSManager> manager(host->hwnd());
        eventWindow = manager.hEventWnd;
        // Destroying an owner window destroys the windows it owns. The manager now holds a dead
        // handle, and its destructor must still close the connection.
        host.reset();
        EXPECT_FALSE(IsWindow(eventWindow));
        dsm().ClearLog();
    }
    EXPECT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kCloseDsm}));
}

TEST_F(Construction, ForwardingEntryPassesArgumentsAndStoresNothing) {
    HostWindow host;
    Probe<CDSManager> manager(host.hwnd());
    dsm().ClearLog();
    dsm().QueueResult(testhost::kStatus, TWRC_CHECKSTATUS);
    TW_STATUS status{};
    EXPECT_EQ(manager.DSM_Entry(&manager.appIdentity, &manager.dsIdentity, DG_CONTROL, DAT_STATUS,
                                MSG_GET, &status),
              TWRC_CHECKSTATUS);
    // TWRC_CHECKSTATUS reaches the caller only as the return value; GetTWStatus still gives the
    // code from construction.
    EXPECT_EQ(manager.GetTWStatus(), TWRC_SUCCESS) << "the forwarding member stores no code";
    ASSERT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kStatus}));
    // The caller's pointer arrives unchanged, so the answer is written straight into status.
    EXPECT_EQ(dsm().Calls().front().data, static_cast<void*>(&status));
}

TEST_F(Construction, FailureCarriesNoDataButCanBeCaughtAsStdException) {
    try {
        // A null host makes the constructor throw without any scripted refusal.
        CDSManager manager(nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_NE(dynamic_cast<const CDSManagerConstructionError*>(&e), nullptr);
    }
}

}  // namespace

namespace {

// At namespace scope because the notification procedure is a plain function pointer and cannot
// carry a capture.
int notificationsDuringDestruction = 0;

TW_UINT16 CountNotification(CDSManager*, TW_UINT16) {
    ++notificationsDuringDestruction;
    return 0;
}

class DestructionWhileEnabled : public testhost::DsmTest {};

TEST_F(DestructionWhileEnabled, TheDyingWindowsMessagesReachNeitherSourceNorHost) {
    HostWindow host;
    dsm().AddSource(testhost::kSourceName);
    // A source that claims every message it is offered.
    dsm().SetHandler(testhost::kProcessEvent,
                     [](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
                         static_cast<TW_EVENT*>(data)->TWMessage = MSG_NULL;
                         // If the dying window's messages were still offered to the source, they
                         // would be claimed here and kProcessEvent would appear in the log.
                         return TWRC_DSEVENT;
                     });
    {
        CDSManager manager(host.hwnd());
        ASSERT_TRUE(manager.OpenDS(testhost::kSourceName));
        // The source is enabled, the state in which window messages are offered to it, and stays
        // so until the destructor runs.
        ASSERT_TRUE(manager.StartTransfer(FALSE));
        manager.SetNotificationProc(CountNotification);
        // Zeroed last, together with the log, so that only what happens during destruction is
        // counted.
        notificationsDuringDestruction = 0;
        dsm().ClearLog();
    }
    EXPECT_EQ(dsm().Triplets(), (std::vector<testhost::Triplet>{testhost::kCloseDsm}))
        << "nothing after the connection is closed";
    EXPECT_EQ(notificationsDuringDestruction, 0);
}

}  // namespace
