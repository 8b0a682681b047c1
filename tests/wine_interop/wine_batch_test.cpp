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
    vstest::FiveSheetBatch(host.hwnd(), false);
}

TEST(WineBatch, FiveSheetsDuplex) {
    HostWindow host;
    vstest::FiveSheetBatch(host.hwnd(), true);
}

TEST(WineBatch, ATransferCountOfTwo) {
    HostWindow host;
    vstest::TransferCountOfTwo(host.hwnd(), false);
    vstest::TransferCountOfTwo(host.hwnd(), true);
}

TEST(WineBatch, AnEmptyFeeder) {
    HostWindow host;
    vstest::EmptyFeeder(host.hwnd());
}

TEST(WineBatch, AJamOnSheetThree) {
    HostWindow host;
    vstest::JamOnSheetThree(host.hwnd());
}

}  // namespace
