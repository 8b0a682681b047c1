// The library end to end against the Korvane Virtual Scanner through our
// Linux Data Source Manager: this test runs from the product folder, where
// the library loads dist/twain_32.dll and the manager finds the scanner in
// dist/twain_32/. Every byte of every image is checked against the chart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Korvane.h"
#include "batch_check.h"
#include "image_check.h"
#include "source_driver.h"
#include "test_host.h"

namespace {

using testhost::ChartOf;
using testhost::ScopedEnv;
using testhost::Strip;

constexpr const char* kScanner = "Korvane Virtual Scanner";

// 0xffff stays in `statusAfterData` when `Take` stops before its strip loop ends, so a caller's
// comparison with TWRC_XFERDONE fails instead of passing on a half-taken image.
struct Image {
    TW_IMAGEINFO info{};
    std::vector<Strip> strips;
    TW_UINT16 statusAfterData = 0xffff;
};

// The fixture supplies the host window, but each test builds its own manager on it, so no library
// state carries over from test to test. `TakeOn` is public because the two-thread test is a plain
// TEST and cannot reach the protected `Take`.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the scanner beside this executable, with its defaults.
        unsetenv("KORVANE_TWAIN_PATH");
        unsetenv("KORVANE_TWAIN_SELECT");
        unsetenv("KORVANE_VS_SETTINGS");
    }
    // TearDown runs before the fixture's members are destroyed, so messages still queued are
    // handled while `window` exists.
    void TearDown() override { testhost::PumpPending(); }

public:
    // Waits for the ready transfer and takes the image strip by strip.
    static void TakeOn(CMemBufDSManager& twain, Image& image) { Take(twain, image); }

protected:
    // An ASSERT in here returns from `Take` only, and the calling test carries on. Callers
    // therefore check `statusAfterData` themselves. The image is finished with EndImage, not
    // NextImage, so a further page needs another full `Take` with its own wait.
    static void Take(CMemBufDSManager& twain, Image& image) {
        {
            // This wait takes no time limit of its own, unlike WaitTillDSReadyFor in the batch
            // scenarios. The inner block ends the watchdog before any data is fetched, so it
            // covers the wait alone.
            testhost::PumpWatchdog watchdog;
            ASSERT_TRUE(twain.WaitTillDSReady());
            ASSERT_FALSE(watchdog.fired());
        }
        // Checked straight after the wait, before the calls below can leave a status of their own.
        EXPECT_EQ(twain.GetTWStatus(), TWRC_DSEVENT);
        ASSERT_TRUE(twain.GetImageInfo(image.info));
        ASSERT_TRUE(twain.StartImage());
        // A null strip means only that no more data comes. Completion and cancel both end the loop
        // this way, and the status read after it tells them apart.
        while (TW_IMAGEMEMXFER* strip = twain.FetchData()) {
            const auto* data = static_cast<const unsigned char*>(strip->Memory.TheMem);
            // Copied to locals because the assertion macros take references, which fields of the
            // packed record cannot bind to.
            const TW_UINT32 written = strip->BytesWritten;
            const TW_UINT32 length = strip->Memory.Length;
            // Has to come before the copy: a source claiming more bytes than the buffer's length
            // would otherwise have the next line read past its end.
            ASSERT_LE(written, length);
            image.strips.push_back(Strip{*strip, std::vector<unsigned char>(data, data + strip->BytesWritten)});
        }
        // Read before EndImage, so that it is the status the last FetchData left.
        image.statusAfterData = twain.GetTWStatus();
        EXPECT_TRUE(twain.EndImage());
    }

    testhost::HostWindow window{"Korvane End To End"};
};

TEST_F(EndToEnd, AnA4PageAt300DpiRgbArrivesByteExact) {
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(300)));
    ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(300)));
    ASSERT_TRUE(twain.SetImagePixelType(TWPT_RGB));
    EXPECT_EQ(twain.GetImageXRes().Whole, 300);
    EXPECT_EQ(twain.GetImagePixelType(), TWPT_RGB);
    EXPECT_TRUE(twain.IsDSUIControllable());
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    EXPECT_FALSE(twain.IsDSUIModal());

    Image image;
    Take(twain, image);
    EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE);
    // A4 is 210 x 297 mm: 210 / 25.4 * 300 is about 2480.3 and 297 / 25.4 * 300 about 3507.9. The
    // size is checked here because ChartOf builds its chart from whatever size the source reports.
    EXPECT_EQ(image.info.ImageWidth, 2480);
    EXPECT_EQ(image.info.ImageLength, 3508);
    EXPECT_EQ(image.info.BitsPerPixel, 24);
    EXPECT_GT(image.strips.size(), 1u);
    EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, 1)));
    EXPECT_FALSE(twain.DSIsReady());

    EXPECT_TRUE(twain.EndTransfer());
    EXPECT_TRUE(twain.CloseDS());
    EXPECT_FALSE(twain.DSIsOpen());
}

TEST_F(EndToEnd, GrayAndBlackAndWhiteAtLowResolution) {
    for (TW_UINT16 pixelType : {TWPT_GRAY, TWPT_BW}) {
        CMemBufDSManager twain(window.hwnd());
        ASSERT_TRUE(twain.OpenDS(kScanner));
        ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(72)));
        ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(96)));
        ASSERT_TRUE(twain.SetImagePixelType(pixelType));
        ASSERT_TRUE(twain.StartTransfer(FALSE));
        Image image;
        Take(twain, image);
        EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE);
        EXPECT_EQ(image.info.PixelType, pixelType);
        EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, 1)))
            << "pixel type " << pixelType;
        // There is no EndTransfer before this, so CloseDS is also tried on a source that is still
        // enabled.
        EXPECT_TRUE(twain.CloseDS());
    }
}

TEST_F(EndToEnd, ASecondPageComesWithItsOwnAnnouncement) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "2");
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(50)));
    ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(50)));
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    // The chart depends on the page number, so a source that sent page 1 twice would fail on the
    // second round. `Image` is new for each page because `Take` appends to its strips.
    for (std::uint32_t page = 1; page <= 2; ++page) {
        Image image;
        Take(twain, image);
        EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE) << "page " << page;
        EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, page)))
            << "page " << page;
    }
    // The feeder is empty: nothing more is announced.
    testhost::PumpPending();
    // The pump above matters: an announcement still waiting in the queue would otherwise go
    // unnoticed here.
    EXPECT_FALSE(twain.DSIsReady());
    EXPECT_TRUE(twain.EndTransfer());
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, ACancelInTheMiddleOfAnImage) {
    ScopedEnv env;
    env.Set("KORVANE_VS_CANCEL_AFTER_STRIPS", "3");
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    Image image;
    Take(twain, image);
    // The three strips delivered before the cancel are kept, and `Take` still expects EndImage to
    // succeed after it.
    EXPECT_EQ(image.statusAfterData, TWRC_CANCEL);
    EXPECT_EQ(image.strips.size(), 3u);
    EXPECT_FALSE(twain.DSIsReady());
    EXPECT_TRUE(twain.EndTransfer());
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, ASourceThatRefusesMemoryTransferIsClosedAgain) {
    ScopedEnv env;
    env.Set("KORVANE_VS_REFUSE_CAP", "ICAP_XFERMECH");
    CMemBufDSManager twain(window.hwnd());
    EXPECT_FALSE(twain.OpenDS(kScanner));
    EXPECT_FALSE(twain.DSIsOpen());
    // OpenDS returns FALSE, yet the status reads as success, because closing the source again was
    // the last operation. A host must go by the return value here.
    EXPECT_EQ(twain.GetTWStatus(), TWRC_SUCCESS) << "the status of the close";
    env.Set("KORVANE_VS_REFUSE_CAP", "");
    EXPECT_TRUE(twain.OpenDS(kScanner)) << "the manager is usable afterwards";
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, TheSelectionPicksTheScannerAndItsInterfaceScansAtOnce) {
    CMemBufDSManager twain(window.hwnd());
    // No name is passed, so the manager's selection decides; SetUp has cleared the variables that
    // could steer it elsewhere.
    ASSERT_TRUE(twain.OpenDS(nullptr));
    ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(50)));
    ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(50)));
    ASSERT_TRUE(twain.StartTransfer(TRUE));
    Image image;
    Take(twain, image);
    EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE);
    EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, 1)));
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, OddStripsAndPaddedRows) {
    ScopedEnv env;
    env.Set("KORVANE_VS_ROW_ALIGN", "4");
    env.Set("KORVANE_VS_STRIP_ROWS", "7");
    env.Set("KORVANE_VS_VARY_STRIPS", "1");
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(63)));
    ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(50)));
    ASSERT_TRUE(twain.SetImagePixelType(TWPT_GRAY));
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    Image image;
    Take(twain, image);
    EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE);
    // Stops the test before strips[6] is read from a shorter list.
    ASSERT_GT(image.strips.size(), 7u);
    EXPECT_EQ(image.strips[0].rows(), 1u);
    EXPECT_EQ(image.strips[6].rows(), 7u);
    EXPECT_EQ(image.strips[0].bytesPerRow() % 4, 0u);
    // A packed gray row has one byte per pixel, so equality would mean no padding was added. A
    // width of 521, say, is padded to 524, while 520 is already a multiple of 4 and would fail
    // this check.
    EXPECT_NE(image.strips[0].bytesPerRow(), static_cast<TW_UINT32>(image.info.ImageWidth));
    EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, 1)));
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, AFailingSetupMemXferLeavesTheTransferToEnd) {
    ScopedEnv env;
    env.Set("KORVANE_VS_FAIL_SETUPMEMXFER", "1");
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    {
        testhost::PumpWatchdog watchdog;
        ASSERT_TRUE(twain.WaitTillDSReady());
    }
    // The failed start does not use up the announced transfer: the source stays ready, and
    // EndImage is still needed to finish it. `Take` is not used because it asserts that StartImage
    // succeeds.
    EXPECT_FALSE(twain.StartImage());
    EXPECT_EQ(twain.GetTWStatus(), TWRC_FAILURE);
    EXPECT_TRUE(twain.DSIsReady());
    EXPECT_TRUE(twain.EndImage());
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, ClosingInTheMiddleOfAnImageEndsItFirst) {
    CMemBufDSManager twain(window.hwnd());
    ASSERT_TRUE(twain.OpenDS(kScanner));
    ASSERT_TRUE(twain.StartTransfer(FALSE));
    {
        testhost::PumpWatchdog watchdog;
        ASSERT_TRUE(twain.WaitTillDSReady());
    }
    ASSERT_TRUE(twain.StartImage());
    ASSERT_NE(twain.FetchData(), nullptr);
    // One strip has been fetched and neither EndImage nor EndTransfer was called, so CloseDS has
    // to unwind both steps itself.
    EXPECT_TRUE(twain.CloseDS());
    EXPECT_FALSE(twain.DSIsOpen());
    // The source is closed for real: it opens again at once.
    EXPECT_TRUE(twain.OpenDS(kScanner));
    EXPECT_TRUE(twain.CloseDS());
}

TEST_F(EndToEnd, NamesMatchWholeAndWithCase) {
    CMemBufDSManager twain(window.hwnd());
    EXPECT_FALSE(twain.OpenDS("korvane virtual scanner"));
    // The search reached the end of the source list without a match. Nothing was opened, so there
    // is nothing to close.
    EXPECT_EQ(twain.GetTWStatus(), TWRC_ENDOFLIST);
    EXPECT_FALSE(twain.OpenDS("Korvane Virtual"));
    EXPECT_EQ(twain.GetTWStatus(), TWRC_ENDOFLIST);
}

// Feeder batches, page by page with NextImage (the scenarios are shared
// with the tests under Wine's own manager).
TEST_F(EndToEnd, FiveSheetsSimplex) { testhost::FiveSheetBatch(window.hwnd(), false); }
// Ten pages, the front and then the back of each sheet.
TEST_F(EndToEnd, FiveSheetsDuplex) { testhost::FiveSheetBatch(window.hwnd(), true); }
TEST_F(EndToEnd, ATransferCountOfTwoSimplex) { testhost::TransferCountOfTwo(window.hwnd(), false); }
// The count is in pages, not sheets: two pages are the front and back of sheet 1.
TEST_F(EndToEnd, ATransferCountOfTwoDuplex) { testhost::TransferCountOfTwo(window.hwnd(), true); }
TEST_F(EndToEnd, AnEmptyFeeder) { testhost::EmptyFeeder(window.hwnd()); }
// With 584 rows the middle is row 292. Four strips of 64 cover rows 0 to 255, and the fifth would
// cover 256 to 319, so four arrive.
TEST_F(EndToEnd, AJamOnSheetThree) { testhost::JamOnSheetThree(window.hwnd()); }

}  // namespace

// Two hosts on two threads of one process, each with its own window and
// manager, scan at the same time through the one Data Source Manager and
// the one scanner module: each gets its own page, byte exact, at its own
// resolution. The ThreadSanitizer build runs this too.
TEST(EndToEndThreads, TwoManagersOnTwoThreadsEachTakeTheirOwnPage) {
    // No fixture runs SetUp here. The environment belongs to the whole process, so it is changed
    // before any thread starts.
    unsetenv("KORVANE_TWAIN_PATH");
    unsetenv("KORVANE_VS_SETTINGS");
    struct Result {
        // `done` stays false when an ASSERT leaves the thread's lambda early. An ASSERT inside
        // `Take` does not leave the lambda, so `done` can still become true; the 0xffff status
        // shows that case.
        Image image;
        bool done = false;
    };
    Result results[2];
    const int dpis[2] = {50, 72};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // `t` is captured by value because the loop changes it while threads run. The arrays may
        // go by reference: they outlive the joined threads, and each thread writes only its own
        // element.
        threads.emplace_back([t, &results, &dpis] {
            // Created inside the thread because Windows delivers a window's messages to the thread
            // that created it, and that thread does the waiting.
            testhost::HostWindow host("Korvane Thread Host");
            CMemBufDSManager twain(host.hwnd());
            ASSERT_TRUE(twain.OpenDS(kScanner));
            ASSERT_TRUE(twain.SetImageXRes(FloatToFIX32(static_cast<float>(dpis[t]))));
            ASSERT_TRUE(twain.SetImageYRes(FloatToFIX32(static_cast<float>(dpis[t]))));
            ASSERT_TRUE(twain.SetImagePixelType(TWPT_GRAY));
            ASSERT_TRUE(twain.StartTransfer(FALSE));
            EndToEnd::TakeOn(twain, results[t].image);
            EXPECT_TRUE(twain.EndTransfer());
            EXPECT_TRUE(twain.CloseDS());
            testhost::PumpPending();
            results[t].done = true;
        });
    }
    for (std::thread& thread : threads) {
        // The results are read only after both joins, so they need no lock.
        thread.join();
    }
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_TRUE(results[t].done);
        const Image& image = results[t].image;
        EXPECT_EQ(image.statusAfterData, TWRC_XFERDONE);
        // Ties the image to this thread's own setting. The chart comparison alone would accept the
        // other thread's resolution, since it takes its size from the image info.
        EXPECT_EQ(image.info.XResolution.Whole, dpis[t]);
        EXPECT_TRUE(testhost::StripsMatchChart(image.strips, ChartOf(image.info, TWPF_CHOCOLATE, 1)));
    }
}
