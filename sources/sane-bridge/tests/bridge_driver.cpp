/*
 * Plays the host's side of TWAIN for the tests: loads the manager, opens a source, negotiates
 * capabilities, waits for events and collects strips. Requests go through Manager, which addresses
 * the manager itself, or Call, which addresses the opened source; the other methods build the
 * records for these two. The expected order is Open, Set, Enable, NextEvent, Take, EndXfer,
 * Disable, Close. The driver hands refusals back as return codes, so that a test can provoke them
 * on purpose.
 */
#include "bridge_driver.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>

#include "test_host.h"

namespace testhost {
namespace {

// The load is tried once; if it fails, null is kept and later calls get null again without another
// try.
DSMENTRYPROC ManagerEntry() {
    // Kept for the process, as a host keeps its manager.
    static void* module = dlopen(KORVANE_LINUX_DSM_PATH, RTLD_NOW | RTLD_LOCAL);
    return module != nullptr ? reinterpret_cast<DSMENTRYPROC>(dlsym(module, "DSM_Entry")) : nullptr;
}

}  // namespace

// The fraction is unsigned and always adds: -0.5 is stored as Whole -1 and Frac 32768, and -1 +
// 0.5 gives it back.
double FixValue(TW_FIX32 value) { return value.Whole + value.Frac / 65536.0; }

// The inverse of FixValue: -0.5 becomes raw -32768, whose high half is -1 and low half 32768.
// Values must fit the signed 16-bit whole part.
TW_FIX32 ToFix(double value) {
    const auto raw = static_cast<std::int32_t>(std::lround(value * 65536));
    TW_FIX32 fix;
    fix.Whole = static_cast<TW_INT16>(raw >> 16);
    fix.Frac = static_cast<TW_UINT16>(raw & 0xffff);
    return fix;
}

BridgeDriver::BridgeDriver(const TestBackend& backend, const char* sources) {
    // The backend's and the manager's environment must be in place before ManagerEntry first loads
    // the manager.
    backend.UseInThisProcess();
    setenv("KORVANE_TWAIN_PATH", sources, 1);
    unsetenv("KORVANE_TWAIN_SELECT");
    parent_ = window_.hwnd();
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 6;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.ProductName, "SANE bridge test");
    if (ManagerEntry() != nullptr) {
        managerOpen_ = Manager(DAT_PARENT, MSG_OPENDSM, &parent_) == TWRC_SUCCESS;
    }
    EXPECT_TRUE(managerOpen_) << "cannot open " << KORVANE_LINUX_DSM_PATH;
}

BridgeDriver::~BridgeDriver() {
    // Steps down one state at a time and ignores the answers, since a step that does not fit the
    // current state is simply refused. Ending a transfer may start the next sheet of a feeder
    // batch, which the reset then drops.
    if (sourceOpen_) {
        TW_PENDINGXFERS pending{};
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        Disable();
        Close();
    }
    if (managerOpen_) {
        Manager(DAT_PARENT, MSG_CLOSEDSM, &parent_);
    }
    testhost::PumpPending();
}

// A null destination means that the manager itself is to answer.
TW_UINT16 BridgeDriver::Manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    DSMENTRYPROC entry = ManagerEntry();
    return entry != nullptr ? entry(&app_, nullptr, DG_CONTROL, dat, msg, data) : TWRC_FAILURE;
}

TW_UINT16 BridgeDriver::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    DSMENTRYPROC entry = ManagerEntry();
    return entry != nullptr ? entry(&app_, &source_, dg, dat, msg, data) : TWRC_FAILURE;
}

// Ask right after the failing call, before another operation can replace the condition. 0xFFFF
// means that the status itself could not be read.
TW_UINT16 BridgeDriver::Condition() {
    TW_STATUS status{};
    return Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS ? status.ConditionCode : 0xFFFF;
}

TW_UINT16 BridgeDriver::Open(const char* product) {
    source_ = TW_IDENTITY{};
    // The record was just zeroed and its last byte is left out of the copy, so a name that is too
    // long is cut but stays terminated.
    std::strncpy(source_.ProductName, product, sizeof source_.ProductName - 1);
    const TW_UINT16 rc = Manager(DAT_IDENTITY, MSG_OPENDS, &source_);
    sourceOpen_ = rc == TWRC_SUCCESS;
    return rc;
}

TW_UINT16 BridgeDriver::Close() {
    const TW_UINT16 rc = Manager(DAT_IDENTITY, MSG_CLOSEDS, &source_);
    // A refused close leaves the source marked open, so the destructor still walks it back.
    sourceOpen_ = sourceOpen_ && rc != TWRC_SUCCESS;
    return rc;
}

TW_UINT16 BridgeDriver::Set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item) {
    HGLOBAL handle = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(handle));
    one->ItemType = itemType;
    one->Item = item;
    GlobalUnlock(handle);
    TW_CAPABILITY record{cap, TWON_ONEVALUE, handle};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &record);
    // The container belongs to the caller in a MSG_SET, so it is freed here whether or not the
    // value was accepted.
    GlobalFree(handle);
    return rc;
}

TW_UINT16 BridgeDriver::SetFix(TW_UINT16 cap, double value) {
    const TW_FIX32 fix = ToFix(value);
    TW_UINT32 item = 0;
    // The one-value item is 32 bits wide, and a TW_FIX32 travels in it as its raw bits, not as a
    // converted number.
    std::memcpy(&item, &fix, sizeof fix);
    return Set(cap, TWTY_FIX32, item);
}

TW_UINT16 BridgeDriver::Get(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16& conType, std::vector<std::uint8_t>& bytes) {
    TW_CAPABILITY record{cap, TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &record);
    bytes.clear();
    if (rc == TWRC_SUCCESS && record.hContainer != nullptr) {
        conType = record.ConType;
        const auto* at = static_cast<const std::uint8_t*>(GlobalLock(record.hContainer));
        // Takes the size of the memory block, which may be larger than the container in it. On
        // failure `bytes` is empty and conType keeps its old value.
        bytes.assign(at, at + GlobalSize(record.hContainer));
        GlobalUnlock(record.hContainer);
        GlobalFree(record.hContainer);
    }
    return rc;
}

TW_UINT32 BridgeDriver::Current(TW_UINT16 cap) {
    TW_UINT16 conType = 0;
    std::vector<std::uint8_t> bytes;
    TW_ONEVALUE value{};
    // Another container type or a block that is too short also gives 0xFFFF, so a capability whose
    // real value is 0xFFFF cannot be told from a refusal.
    if (Get(cap, MSG_GETCURRENT, conType, bytes) != TWRC_SUCCESS || conType != TWON_ONEVALUE ||
        bytes.size() < sizeof value) {
        return 0xFFFF;
    }
    std::memcpy(&value, bytes.data(), sizeof value);
    return value.Item;
}

TW_UINT16 BridgeDriver::Enable() {
    TW_USERINTERFACE ui{FALSE, FALSE, parent_};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

TW_UINT16 BridgeDriver::Disable() {
    TW_USERINTERFACE ui{FALSE, FALSE, parent_};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

TW_UINT16 BridgeDriver::NextEvent() {
    testhost::PumpWatchdog watchdog(10000);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TW_EVENT event{&msg, MSG_NULL};
        // An event can be claimed without carrying a message; the loop then goes on waiting.
        if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT && event.TWMessage != MSG_NULL) {
            return event.TWMessage;
        }
        DispatchMessageA(&msg);
    }
    return 0xFFFF;
}

Transfer BridgeDriver::Take(std::uint32_t bufferBytes) {
    Transfer t;
    if (Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.info) != TWRC_SUCCESS) {
        t.condition = Condition();
        return t;
    }
    std::vector<std::uint8_t> buffer(bufferBytes);
    // The bound ends the loop even if the source never reports the end of the image.
    for (int guard = 0; guard < 1000000; ++guard) {
        TW_IMAGEMEMXFER block{};
        block.Compression = TWON_DONTCARE16;
        // Filled with "don't care" values, so that a field the source forgets to write shows up in
        // the checks below.
        block.BytesPerRow = block.Columns = block.Rows = TWON_DONTCARE32;
        block.XOffset = block.YOffset = block.BytesWritten = TWON_DONTCARE32;
        block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block.Memory.Length = bufferBytes;
        block.Memory.TheMem = buffer.data();
        t.lastRc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        if (t.lastRc != TWRC_SUCCESS && t.lastRc != TWRC_XFERDONE) {
            t.condition = Condition();
            return t;
        }
        ++t.strips;
        t.bytesPerRow = block.BytesPerRow;
        // Compared before rowCount grows: after a first strip of 10 rows, the second must start at
        // YOffset 10.
        t.wholeRowsInOrder = t.wholeRowsInOrder && block.XOffset == 0 && block.YOffset == t.rowCount &&
                             block.Columns == static_cast<TW_UINT32>(t.info.ImageWidth) &&
                             block.BytesWritten == block.Rows * block.BytesPerRow;
        // Takes the bytes written, not the buffer's size; the rest of the buffer may hold an
        // earlier strip.
        t.rows.insert(t.rows.end(), buffer.begin(), buffer.begin() + block.BytesWritten);
        t.rowCount += block.Rows;
        if (t.lastRc == TWRC_XFERDONE) {
            return t;
        }
    }
    return t;
}

TW_UINT16 BridgeDriver::EndXfer(TW_UINT16& count) {
    TW_PENDINGXFERS pending{};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    // Zero when the call failed without writing a count, so check the return code first.
    count = pending.Count;
    return rc;
}

TW_UINT16 BridgeDriver::ResetXfers() {
    TW_PENDINGXFERS pending{};
    return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

}  // namespace testhost
