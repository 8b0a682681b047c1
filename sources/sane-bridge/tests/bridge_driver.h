// Drives the SANE bridge through our Linux Data Source Manager
// (dist/twain_32.dll), as a host would, one triplet at a time: the test
// sees every return and condition code. SANE reads its configuration once
// per process, so each test runs in a process of its own (ctest does that).
#ifndef KORVANE_TESTS_SANE_BRIDGE_BRIDGE_DRIVER_H
#define KORVANE_TESTS_SANE_BRIDGE_BRIDGE_DRIVER_H

#include <windows.h>

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"
#include "host_window.h"
#include "sane_test_backend.h"

namespace testhost {

// What one transfer gave: the image information, the rows, and how it ended.
struct Transfer {
    TW_IMAGEINFO info{};
    std::vector<std::uint8_t> rows;  // every strip's rows, in order
    std::uint32_t bytesPerRow = 0;
    std::uint32_t rowCount = 0;
    int strips = 0;
    TW_UINT16 lastRc = TWRC_FAILURE;  // of the last DAT_IMAGEMEMXFER
    TW_UINT16 condition = TWCC_SUCCESS;  // after it
    bool wholeRowsInOrder = true;  // each strip full width, just below the last
};

class BridgeDriver {
public:
    // `sources` is the folder the manager finds the bridge in.
    explicit BridgeDriver(const TestBackend& backend, const char* sources = KORVANE_SANE_BRIDGE_DIR);
    // Whatever state the source is in, walks it back and closes the manager.
    ~BridgeDriver();
    BridgeDriver(const BridgeDriver&) = delete;
    BridgeDriver& operator=(const BridgeDriver&) = delete;

    TW_UINT16 Manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 Condition();

    TW_UINT16 Open(const char* product = kFirstDevice);
    TW_UINT16 Close();
    TW_UINT16 Set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item);
    TW_UINT16 SetFix(TW_UINT16 cap, double value);
    // MSG_GET (or another message) into `cap`; the caller frees nothing:
    // the container is copied into `bytes` and freed here.
    TW_UINT16 Get(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16& conType, std::vector<std::uint8_t>& bytes);
    // A one-value capability's current item (MSG_GETCURRENT), or 0xFFFF
    // when it is refused.
    TW_UINT32 Current(TW_UINT16 cap);
    TW_UINT16 Enable();
    TW_UINT16 Disable();
    // Offers the messages the source posts until it claims one; the
    // TWMessage, or 0xFFFF when nothing came within the watchdog's time.
    TW_UINT16 NextEvent();
    // DAT_IMAGEINFO, then strips into a buffer of `bufferBytes` until one
    // is not TWRC_SUCCESS.
    Transfer Take(std::uint32_t bufferBytes = 64 * 1024);
    TW_UINT16 EndXfer(TW_UINT16& count);
    TW_UINT16 ResetXfers();

    TW_IDENTITY& app() { return app_; }
    TW_IDENTITY& source() { return source_; }

private:
    testhost::HostWindow window_;
    HWND parent_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY source_{};
    bool managerOpen_ = false;
    bool sourceOpen_ = false;
};

// A TW_FIX32 as a double, and a container's items.
double FixValue(TW_FIX32 value);
TW_FIX32 ToFix(double value);

}  // namespace testhost

#endif  // KORVANE_TESTS_SANE_BRIDGE_BRIDGE_DRIVER_H
