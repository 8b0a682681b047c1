/*
 * Loads the virtual scanner as a library, looks up its DS_Entry and sends it TWAIN operations with
 * app_ as their origin. The way up is Open, Enable, then NextEvent, because the source announces a
 * page through a message posted to window_; ToTransferReady and ToTransferring bundle these steps.
 * The destructor takes the way down, asking ProbeState before each step where the source stands,
 * and unloads the library last.
 */
#include "source_driver.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <cstring>

namespace testhost {

// Windows gives the same number to everyone who registers the same string, so this text has to
// match the source's own exactly.
UINT SourceEventMessage() { return RegisterWindowMessageA("Korvane Virtual Scanner Event"); }

// The fields the source fills start as "don't care", so one it leaves alone can be recognised. The
// block points into `buffer`, which must not be resized or destroyed while the block is in use.
TW_IMAGEMEMXFER BlockOver(std::vector<unsigned char>& buffer) {
    TW_IMAGEMEMXFER block{};
    block.Compression = TWON_DONTCARE16;
    block.BytesPerRow = block.Columns = block.Rows = TWON_DONTCARE32;
    block.XOffset = block.YOffset = block.BytesWritten = TWON_DONTCARE32;
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    block.Memory.TheMem = buffer.data();
    return block;
}

SourceDriver::SourceDriver(TW_UINT32 appId) {
#if defined(_WIN32)
    module_ = LoadLibraryA(KORVANE_VS_MODULE_PATH);
    if (module_ != nullptr) {
        // The step through a plain function pointer type keeps compilers from warning about a cast
        // between unrelated function types.
        entry_ = reinterpret_cast<DS_ENTRY_PROC>(
            reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(module_), "DS_Entry")));
    }
#else
    module_ = dlopen(KORVANE_VS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module_ != nullptr) {
        entry_ = reinterpret_cast<DS_ENTRY_PROC>(dlsym(module_, "DS_Entry"));
    }
#endif
    // ADD_FAILURE does not leave the constructor. The object stays usable, and Call answers
    // TWRC_FAILURE for want of an entry point.
    if (entry_ == nullptr) {
        ADD_FAILURE() << "cannot load " << KORVANE_VS_MODULE_PATH;
    }
    app_.Id = appId;
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 6;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.ProductName, "Source Driver");
}

SourceDriver::~SourceDriver() {
    if (entry_ != nullptr) {
        // Each pass goes down one stage. From state 7 with two more pages waiting, MSG_ENDXFER
        // leaves a count of 2, MSG_RESET drops those pages, and later passes disable and close.
        // The bound keeps a source that never moves from hanging the test.
        for (int guard = 0; guard < 100; ++guard) {
            const int state = ProbeState();
            if (state == 7 || state == 6) {
                TW_PENDINGXFERS pending{};
                if (Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS &&
                    pending.Count > 0) {
                    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
                }
            } else if (state == 5) {
                Disable();
            } else if (state == 4) {
                Close();
            } else {
                break;
            }
        }
    }
    // Has to come before unloading, while code that a queued message may lead into is still
    // mapped.
    testhost::PumpPending();
    if (module_ != nullptr) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(module_));
#else
        dlclose(module_);
#endif
    }
}

TW_UINT16 SourceDriver::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return entry_ != nullptr ? entry_(&app_, dg, dat, msg, data) : TWRC_FAILURE;
}

TW_UINT16 SourceDriver::Condition() {
    TW_STATUS status{};
    // Preset so that a status the source never filled in is not mistaken for TWCC_SUCCESS, which
    // is 0.
    status.ConditionCode = 0xffff;
    EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
}

TW_UINT16 SourceDriver::Open() {
    TW_IDENTITY identity{};
    identity.Id = 99;
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
}

TW_UINT16 SourceDriver::Close() {
    TW_IDENTITY identity{};
    // Must be the Id given in Open, since it names the same source.
    identity.Id = 99;
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
}

TW_UINT16 SourceDriver::Enable(bool showUI) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI ? 1 : 0;
    ui.ModalUI = 7;
    ui.hParent = window();
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

TW_UINT16 SourceDriver::Disable() {
    TW_USERINTERFACE ui{};
    ui.ShowUI = TWON_DONTCARE8;
    ui.hParent = window();
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

TW_UINT16 SourceDriver::NextEvent() {
    MSG msg{};
    // Looks for the source's message alone, leaving others in the queue. Only if it is not there
    // yet does the loop below wait, dispatching everything else so that work driven by messages
    // goes on.
    bool found = PeekMessageA(&msg, window(), SourceEventMessage(), SourceEventMessage(), PM_REMOVE) != FALSE;
    if (!found) {
        testhost::PumpWatchdog watchdog(5000);
        while (!found && GetMessageA(&msg, nullptr, 0, 0)) {
            found = msg.message == SourceEventMessage();
            if (!found) {
                DispatchMessageA(&msg);
            }
        }
    }
    if (!found) {
        return 0xffff;
    }
    TW_EVENT event{};
    event.pEvent = &msg;
    // Tells a source that claims the event without writing a message (0xeeee) from one that does
    // not claim it (0xffff).
    event.TWMessage = 0xeeee;
    return Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT ? event.TWMessage : 0xffff;
}

void SourceDriver::ToTransferReady() {
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    ASSERT_EQ(NextEvent(), MSG_XFERREADY);
}

void SourceDriver::ToTransferring() {
    ToTransferReady();
    TW_SETUPMEMXFER sizes{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes), TWRC_SUCCESS);
    // Kept in a member, so the memory handed to the source outlives this call.
    strip_.assign(sizes.Preferred, 0);
    TW_IMAGEMEMXFER block = BlockOver(strip_);
    // TWRC_SUCCESS means more strips follow; a page that fits in one strip would answer
    // TWRC_XFERDONE and fail here.
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block), TWRC_SUCCESS);
}

TW_UINT16 SourceDriver::EndXfer(TW_UINT16* count) {
    TW_PENDINGXFERS pending{};
    // A recognisable preset: a caller that sees 0xeeee knows the source did not write the count.
    pending.Count = 0xeeee;
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (count != nullptr) {
        *count = pending.Count;
    }
    return rc;
}

int SourceDriver::ProbeState() {
    // State 4 alone takes MSG_SET: set CAP_INDICATORS to what it is.
    TW_CAPABILITY cap{CAP_INDICATORS, TWON_DONTCARE16, nullptr};
    // Reading a capability works in every open state, so failure here means closed. The container
    // obtained is handed straight back below, which keeps the probe from changing the value.
    if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap) == TWRC_SUCCESS) {
        const TW_UINT16 set = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
        GlobalFree(cap.hContainer);
        if (set == TWRC_SUCCESS) {
            return 4;
        }
    } else {
        return 3;
    }
    // A message that is not the source's own must be declined; any other answer fits no known
    // state and gives -1.
    MSG foreign{};
    foreign.hwnd = window();
    foreign.message = WM_NULL;
    TW_EVENT event{&foreign, 0};
    if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_NOTDSEVENT) {
        return -1;
    }
    // Image information is available from state 6 on, so a refusal means 5. The buffer sizes can
    // be asked for in 6 but no longer in 7, which separates the last two.
    TW_IMAGEINFO info{};
    if (Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) {
        return 5;
    }
    TW_SETUPMEMXFER sizes{};
    return Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes) == TWRC_SUCCESS ? 6 : 7;
}

}  // namespace testhost
