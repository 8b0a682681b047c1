// How the virtual scanner announces transfers: a registered message posted
// to the hParent of MSG_ENABLEDS and claimed again in MSG_PROCESSEVENT.
#include <gtest/gtest.h>

#include <cstring>

#include "source_driver.h"

namespace {

using testhost::ScopedEnv;
using testhost::SourceDriver;

// Does by hand what a host's message loop does: take the posted message off the queue, hand it to
// MSG_PROCESSEVENT, and read what it announced from TWMessage.
TEST(SourceEvents, EnableWithoutUiPostsToTheParentAndClaimsItAsXferReady) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    MSG msg{};
    // PeekMessageA does not wait, so the message must already be queued when the enable returns.
    ASSERT_TRUE(PeekMessageA(&msg, source.window(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, testhost::SourceEventMessage());
    // Numbers from RegisterWindowMessage start at 0xC000, above WM_USER and WM_APP, so the message
    // cannot collide with one the host's window defines for itself.
    EXPECT_GE(msg.message, 0xC000u);

    // TWMessage starts as 0xeeee, so a MSG_XFERREADY found there afterwards was written by the
    // call.
    TW_EVENT event{&msg, 0xeeee};
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    // Claiming the message moves the source from 5 to 6; posting it does not.
    EXPECT_EQ(source.ProbeState(), 6);
}

TEST(SourceEvents, OtherMessagesAreNotTheSources) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    testhost::HostWindow other;
    // Each of the two matches only half of the source's own message: the first has the right
    // window with another number, the second the right number at another window.
    MSG foreign[] = {{source.window(), WM_USER, 0, 0, 0, {0, 0}},
                     {other.hwnd(), testhost::SourceEventMessage(), 1, 1, 0, {0, 0}}};
    for (MSG& msg : foreign) {
        TW_EVENT event{&msg, 0xeeee};
        EXPECT_EQ(source.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
        EXPECT_EQ(event.TWMessage, MSG_NULL);
    }
    TW_EVENT noMessage{nullptr, 0};
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &noMessage), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(source.ProbeState(), 5);
}

// Where the source has no dialog (Linux), or the settings press Scan.
TEST(SourceEvents, WithUiTheSourceScansAtOnceAndSaysItIsNotModal) {
    ScopedEnv env;
    env.Set("KORVANE_VS_UI_SCAN", "1");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // The record is passed directly, not through Enable, because ModalUI is read back: it goes in
    // as 7 and must come out as 0.
    TW_USERINTERFACE ui{1, 7, source.window()};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(ui.ModalUI, 0);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
}

TEST(SourceEvents, CancelInTheUiAsksToBeClosed) {
    ScopedEnv env;
    env.Set("KORVANE_VS_UI_CANCEL", "1");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(true), TWRC_SUCCESS);
    EXPECT_EQ(source.NextEvent(), MSG_CLOSEDSREQ);
    // Asking to be closed changes no state: the source stays enabled until the host disables it,
    // which the next step does.
    EXPECT_EQ(source.ProbeState(), 5);
    // Without its user interface there is nobody to press Cancel.
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(false), TWRC_SUCCESS);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
}

TEST(SourceEvents, EnableWithoutParentFails) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{0, 0, nullptr};
    EXPECT_EQ(source.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(source.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(source.ProbeState(), 4);
}

// A message posted before a disable and offered after the next enable is
// the source's, but announces nothing: only the new enable's does.
TEST(SourceEvents, AMessageOfAnEarlierEnableIsConsumedSilently) {
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    // The queue now holds two messages in posting order. The first is from the enable that was
    // ended, so it is claimed with MSG_NULL and the state stays at 5; the second moves it on.
    EXPECT_EQ(source.NextEvent(), MSG_NULL);
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
}

TEST(SourceEvents, MorePagesPendingPostTheNextAnnouncement) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "2");
    SourceDriver source;
    source.ToTransferReady();
    TW_UINT16 count = 0;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    ASSERT_EQ(count, 0);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, source.window(), 0, 0, PM_NOREMOVE)) << "nothing more is announced";
}

// A host that discards the batch after each image (as Korvane does) still
// gets every sheet of the feeder, one announcement each.
TEST(SourceEvents, AfterResetTheNextSheetIsAnnouncedAgain) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "2");
    SourceDriver source;
    source.ToTransferReady();
    TW_UINT16 count = 0;
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    ASSERT_EQ(count, 1);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(source.ProbeState(), 5);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(source.ProbeState(), 6);
    ASSERT_EQ(source.EndXfer(&count), TWRC_SUCCESS);
    // Two sheets went in and each MSG_ENDXFER used one, so 0 are left. Had the reset put sheet 1
    // back, this would be 1.
    EXPECT_EQ(count, 0);
}

TEST(SourceEvents, XferCountLimitsTheBatch) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    // GHND gives movable, zeroed memory, so the container must be locked to write to and unlocked
    // before the source gets it. It stays the application's and is freed after the set.
    TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_ONEVALUE, GlobalAlloc(GHND, sizeof(TW_ONEVALUE))};
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
    one->ItemType = TWTY_INT16;
    const TW_INT16 two = 2;
    // Item is 32 bits wide and the value 16, so only its first two bytes are written; the rest
    // keep the zeros of GHND.
    std::memcpy(&one->Item, &two, sizeof two);
    GlobalUnlock(cap.hContainer);
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    GlobalFree(cap.hContainer);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(source.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 2);
}

TEST(SourceEvents, ASlowScanAnnouncesLater) {
    ScopedEnv env;
    env.Set("KORVANE_VS_READY_DELAY_MS", "50");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    // NextEvent waits for the message (under a watchdog).
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
}

TEST(SourceEvents, ADisableCancelsADelayedAnnouncement) {
    ScopedEnv env;
    env.Set("KORVANE_VS_READY_DELAY_MS", "60000");
    SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);  // returns without waiting out the delay
    MSG msg;
    // The queue is read right after the disable, so this also shows that disabling does not flush
    // the waiting announcement out early.
    EXPECT_FALSE(PeekMessageA(&msg, source.window(), 0, 0, PM_NOREMOVE));
}

}  // namespace

#if defined(_WIN32)
namespace {

constexpr int kModeCombo = 101;
constexpr int kResolutionCombo = 102;

// This thread's dialog only: FindWindowA searches the whole session, where
// tests running beside this one have dialogs of their own.
BOOL CALLBACK PickDialog(HWND hwnd, LPARAM found) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof(name));
    if (lstrcmpA(name, "KorvaneVirtualScannerDialog") == 0) {
        *reinterpret_cast<HWND*>(found) = hwnd;
        // FALSE ends the enumeration, so the first match wins; TRUE goes on to the next window.
        return FALSE;
    }
    return TRUE;
}

// EnumThreadWindows returns only after the last callback, so the address of a local can be passed.
// Null means this thread has no such dialog, which the tests use to prove it gone.
HWND Dialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), PickDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// SendMessageA returns after the dialog has handled the click, so its effect can be checked on the
// next line.
void Press(HWND dialog, int button) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

// On Windows, enabled with its user interface, the source shows its dialog
// and waits: Scan announces a page with the choices made there.
TEST(SourceDialog, ScanInTheDialogAnnouncesAPageWithItsChoices) {
    testhost::SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(true), TWRC_SUCCESS);
    const HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), source.window());
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, source.window(), testhost::SourceEventMessage(), testhost::SourceEventMessage(),
                              PM_NOREMOVE))
        << "nothing before Scan";

    const HWND mode = GetDlgItem(dialog, kModeCombo);
    const HWND resolution = GetDlgItem(dialog, kResolutionCombo);
    // A search from -1 starts at the top of the list and returns the index to select. CB_SETCURSEL
    // sends the dialog no CBN_SELCHANGE, so the source cannot learn of the choice from that
    // notification.
    SendMessageA(mode, CB_SETCURSEL, SendMessageA(mode, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>("Gray")), 0);
    SendMessageA(resolution, CB_SETCURSEL, SendMessageA(resolution, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                        reinterpret_cast<LPARAM>("150 dpi")), 0);
    Press(dialog, IDOK);
    ASSERT_EQ(source.NextEvent(), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    ASSERT_EQ(source.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // The source's defaults are RGB at 100 dpi, so gray at 150 must come from the combo boxes.
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.XResolution.Whole, 150);
    EXPECT_EQ(info.YResolution.Whole, 150);

    // The page ended, the dialog is still there for the next scan.
    ASSERT_EQ(source.EndXfer(), TWRC_SUCCESS);
    ASSERT_TRUE(IsWindow(dialog));
    Press(dialog, IDOK);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
    ASSERT_EQ(source.EndXfer(), TWRC_SUCCESS);
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
    // Only the disable takes the dialog down; ending a transfer left it open above.
    EXPECT_FALSE(IsWindow(dialog));
}

TEST(SourceDialog, CancelInTheDialogAsksToBeClosed) {
    testhost::SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(true), TWRC_SUCCESS);
    const HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, IDCANCEL);
    EXPECT_EQ(source.NextEvent(), MSG_CLOSEDSREQ);
    ASSERT_EQ(source.Disable(), TWRC_SUCCESS);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(Dialog(), nullptr);
}

TEST(SourceDialog, TheSettingsCanPressScanForTheUser) {
    testhost::ScopedEnv env;
    env.Set("KORVANE_VS_UI_SCAN", "1");
    testhost::SourceDriver source;
    ASSERT_EQ(source.Open(), TWRC_SUCCESS);
    ASSERT_EQ(source.Enable(true), TWRC_SUCCESS);
    // With this setting no dialog is created at all, so a run without a user does not block on
    // one.
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(source.NextEvent(), MSG_XFERREADY);
}

}  // namespace
#endif
