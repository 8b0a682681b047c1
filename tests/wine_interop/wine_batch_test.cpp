// Feeder batches through Wine's own Data Source Manager, with the virtual
// scanner installed as its source: the same scenarios, and the same
// answers, as through our Linux manager. Each page is taken with NextImage,
// so Wine's manager must pass MSG_ENDXFER and the pending count through
// while the source stays ready between pages.
#include <gtest/gtest.h>

#include "batch_check.h"
#include "host_window.h"

namespace {

using testhost::HostWindow;

TEST(WineBatch, FiveSheetsSimplex) {
    HostWindow host;
    testhost::FiveSheetBatch(host.hwnd(), false);
}

TEST(WineBatch, FiveSheetsDuplex) {
    HostWindow host;
    testhost::FiveSheetBatch(host.hwnd(), true);
}

TEST(WineBatch, ATransferCountOfTwo) {
    HostWindow host;
    testhost::TransferCountOfTwo(host.hwnd(), false);
    testhost::TransferCountOfTwo(host.hwnd(), true);
}

TEST(WineBatch, AnEmptyFeeder) {
    HostWindow host;
    testhost::EmptyFeeder(host.hwnd());
}

TEST(WineBatch, AJamOnSheetThree) {
    HostWindow host;
    testhost::JamOnSheetThree(host.hwnd());
}

}  // namespace
