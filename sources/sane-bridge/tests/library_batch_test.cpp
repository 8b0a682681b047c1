// The library against the SANE bridge, as a host uses it: a feeder batch of
// the test backend's ten sheets page by page with NextImage, and a hand
// scanner's page of unknown length. This test runs from the product folder,
// where the library loads dist/twain_32.dll and the manager finds the
// bridge in dist/twain_32/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Korvane.h"
#include "sane_test_backend.h"
#include "scratch_folder.h"
#include "test_host.h"

namespace {

using testhost::TestBackend;

// What the library reported about one page, kept so that the tests can check it after the whole
// batch is over.
struct Page {
    TW_IMAGEINFO info{};
    std::vector<std::uint8_t> rows;
    TW_UINT16 statusAfterData = 0xFFFF;
    BOOL more = FALSE;
    TW_UINT16 pendingAfterNext = 0;
};

// Takes pages until NextImage says the batch is over (at most `limit`).
std::vector<Page> TakeBatch(CMemBufDSManager& twain, std::size_t limit) {
    std::vector<Page> pages;
    // EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed
    // wait the loop still runs, and StartImage reports what follows.
    EXPECT_EQ(twain.WaitTillDSReadyFor(10000), KORVANE_WAIT_DONE);
    while (pages.size() < limit) {
        Page page;
        EXPECT_TRUE(twain.GetImageInfo(page.info));
        // A page that does not start is not added, so the caller's check of the page count fails
        // as well.
        if (!twain.StartImage()) {
            ADD_FAILURE() << "StartImage of page " << pages.size() + 1 << ": status " << twain.GetTWStatus();
            break;
        }
        // A null strip ends the page whether it was finished or failed. Only the status read after
        // the loop tells which.
        while (TW_IMAGEMEMXFER* strip = twain.FetchData()) {
            const auto* data = static_cast<const std::uint8_t*>(strip->Memory.TheMem);
            // BytesWritten is the part of the buffer that was filled, which may be less than its
            // size.
            page.rows.insert(page.rows.end(), data, data + strip->BytesWritten);
        }
        // Read before NextImage, which can change the status.
        page.statusAfterData = twain.GetTWStatus();
        page.more = twain.NextImage();
        // Asked after NextImage, so it counts the pages that follow this one.
        page.pendingAfterNext = twain.GetPendingCount();
        pages.push_back(page);
        if (!page.more) {
            break;
        }
    }
    return pages;
}

class SaneLibrary : public ::testing::Test {
protected:
    // Runs before each test, so neither the caller's environment nor an earlier test decides which
    // sources are found.
    void SetUp() override {
        // Only the sources beside this executable.
        unsetenv("KORVANE_TWAIN_PATH");
        unsetenv("KORVANE_TWAIN_SELECT");
    }
    // The test's own CMemBufDSManager is gone by now but the window still exists, so messages left
    // in the queue are handled before the next test.
    void TearDown() override { testhost::PumpPending(); }

    // Being a member, the window is made before the test's manager and outlives it, so the handle
    // given to the manager stays valid.
    testhost::HostWindow window;
};

TEST_F(SaneLibrary, TenSheetsFromTheFeederPageByPageWithNextImage) {
    const TestBackend backend;
    // Comes before OpenDS because the library runs the bridge inside this process, while scanimage
    // is handed the backend directly.
    backend.UseInThisProcess();
    testhost::ScratchFolder folder;
    // One scan serves as the reference for all ten sheets, since the test backend gives the same
    // picture each time.
    const testhost::ScanimageRun run = testhost::Scanimage(backend, {"--mode", "Gray"}, folder.File("sheet.pgm"));
    ASSERT_TRUE(run.ok) << run.why;
    const testhost::Pnm sheet = testhost::ReadPnm(folder.File("sheet.pgm"));

    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(testhost::kFirstDevice)) << "status " << twain.GetTWStatus();
    // The feeder is chosen while the source is open but before the transfer starts, as the batch
    // depends on it.
    ASSERT_TRUE(twain.SetFeederEnabled(TRUE)) << "status " << twain.GetTWStatus();
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    const std::vector<Page> pages = TakeBatch(twain, 12);
    ASSERT_EQ(pages.size(), 10u) << "the test backend's feeder empties after ten sheets";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("sheet " + std::to_string(i + 1));
        EXPECT_EQ(pages[i].statusAfterData, TWRC_XFERDONE);
        EXPECT_TRUE(pages[i].rows == sheet.data) << "the samples differ from scanimage's";
        // Sheets one to nine report more with an unknown count, and the tenth reports no more and
        // 0.
        const bool last = i + 1 == pages.size();
        EXPECT_EQ(pages[i].more, last ? FALSE : TRUE);
        EXPECT_EQ(pages[i].pendingAfterNext, last ? 0 : 0xFFFF) << "SANE cannot count the sheets left";
    }
    EXPECT_FALSE(twain.DSIsReady());
    EXPECT_TRUE(twain.CloseDS()) << "status " << twain.GetTWStatus();
}

TEST_F(SaneLibrary, AHandScannersPageArrivesWhole) {
    const TestBackend backend(testhost::Settings{{"hand-scanner", "true"}});
    backend.UseInThisProcess();
    testhost::ScratchFolder folder;
    const testhost::ScanimageRun run = testhost::Scanimage(backend, {"--mode", "Gray"}, folder.File("page.pgm"));
    ASSERT_TRUE(run.ok) << run.why;
    const testhost::Pnm reference = testhost::ReadPnm(folder.File("page.pgm"));

    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(testhost::kFirstDevice)) << "status " << twain.GetTWStatus();
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    // The limit is one above the page expected, so a second page would show in the count.
    const std::vector<Page> pages = TakeBatch(twain, 2);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].info.ImageLength, -1);
    EXPECT_EQ(pages[0].statusAfterData, TWRC_XFERDONE);
    EXPECT_TRUE(pages[0].rows == reference.data) << "the samples differ from scanimage's";
    EXPECT_TRUE(twain.CloseDS()) << "status " << twain.GetTWStatus();
}

}  // namespace
