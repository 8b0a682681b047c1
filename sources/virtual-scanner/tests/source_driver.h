// Drives the virtual scanner directly through its DS_Entry, as a Data
// Source Manager would: one application identity, a host window for its
// events, and steps to each TWAIN state.
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_SOURCE_DRIVER_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_SOURCE_DRIVER_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "ds_entry.h"
#include "scoped_env.h"
#include "test_host.h"

namespace testhost {

class SourceDriver {
public:
    // `appId` tells applications apart, as a manager's Ids do.
    explicit SourceDriver(TW_UINT32 appId = 4711);
    // Walks the source back to closed, whatever state it is in.
    ~SourceDriver();
    SourceDriver(const SourceDriver&) = delete;
    SourceDriver& operator=(const SourceDriver&) = delete;

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data);
    // The condition code DAT_STATUS reports now.
    TW_UINT16 Condition();

    TW_UINT16 Open();
    TW_UINT16 Close();
    TW_UINT16 Enable(bool showUI = false);
    TW_UINT16 Disable();
    // Takes the next message the source posted to the window (waiting for
    // it, under a watchdog) and offers it with MSG_PROCESSEVENT; returns
    // the TWMessage claimed, or 0xFFFF when nothing came or nothing was
    // claimed.
    TW_UINT16 NextEvent();
    // Open, enabled, and the first page announced: state 6.
    void ToTransferReady();
    // One strip taken: state 7.
    void ToTransferring();
    TW_UINT16 EndXfer(TW_UINT16* count = nullptr);

    // The TWAIN state, learnt from which harmless calls the source allows.
    int ProbeState();

    TW_IDENTITY& app() { return app_; }
    HWND window() const { return window_.hwnd(); }
    DS_ENTRY_PROC entry() const { return entry_; }

private:
    void* module_ = nullptr;
    DS_ENTRY_PROC entry_ = nullptr;
    TW_IDENTITY app_{};
    testhost::HostWindow window_;
    std::vector<unsigned char> strip_;
};

// The registered message the source posts, as any process sees it.
UINT SourceEventMessage();

// A memory transfer block over `buffer`.
TW_IMAGEMEMXFER BlockOver(std::vector<unsigned char>& buffer);

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_SOURCE_DRIVER_H
