// The tool's acquisition road against the scripted Data Source Manager,
// where what the manager received can be checked: the order of the
// requests, the condition code asked right after a failure, and on every
// way out the transfer ended and the source disabled and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "acquisition.h"
#include "decoded_image.h"
#include "scratch_folder.h"
#include "test_host.h"

#if !defined(_WIN32)
#include <unistd.h>

#include "win32_test.h"
#endif

namespace scan {
namespace {

using scripted::Triplet;

// Pixels are one byte each here, so a row carries 40 bytes of image, less than the 48 bytes per
// row that Script() sets.
constexpr TW_UINT32 kColumns = 40;
constexpr TW_UINT32 kRows = 30;

// Every test starts from a script that succeeds, changes one part of it or of the options, and
// runs Scan(). Scan() itself checks that no wait hung and that the source was closed, so these two
// hold for each test that goes through it, whatever else the test expects.
class AcquisitionRoad : public testhost::DsmTest {
protected:
    // The base fixture is set up first because Script() already works on dsm().
    void SetUp() override {
        testhost::DsmTest::SetUp();
        Script();
        options.sourceChoice = SourceChoice::kByName;
        options.sourceName = "Flatbed";
        options.dpi = 300;
        options.mode = Mode::kGray;
        options.outputPath = folder.File("page.pgm");
        // No command line is parsed here, so the format has to be given beside the path and kept
        // in step with its extension by hand.
        options.outputFormat = OutputFormat::kPgm;
        options.verbosity = Verbosity::kQuiet;
    }

    // One source with a gray image of 40 x 30 pixels in odd strips of
    // padded rows, ready as soon as it is enabled.
    void Script() {
        // Starting from a reset lets a test call Script() again for each case of a table without
        // carrying over what the case before it had set.
        dsm().Reset();
        dsm().AddSource("Flatbed");
        // The tool waits for this event once the source is enabled; without it the wait would have
        // nothing to end it but the watchdog.
        dsm().PostEventAfter(scripted::kEnableDs, MSG_XFERREADY);
        TW_IMAGEINFO info{};
        info.XResolution = {300, 0};
        info.YResolution = {300, 0};
        info.ImageWidth = kColumns;
        info.ImageLength = kRows;
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = 8;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        info.Compression = TWCP_NONE;
        dsm().SetImageInfo(info);
        scripted::Image image;
        image.columns = kColumns;
        // Eight bytes more than the 40 pixels need. A reader that stepped by the width instead of
        // this stride would shift each row after the first of a strip.
        image.bytesPerRow = 48;
        image.rows = kRows;
        // 30 rows in strips of 7 make four full strips and a last one of 2 rows, so the short
        // final strip is covered too.
        image.rowsPerStrip = 7;
        dsm().SetImage(image);
    }

    // Runs the road as main() does, and returns its exit code; what it
    // printed is in `errors`.
    ExitCode Scan() {
        // The window is declared before the manager that uses its handle. Locals are destroyed in
        // reverse order, so the handle stays valid until the manager is gone.
        testhost::HostWindow window("korvane-scan");
        testhost::PumpWatchdog watchdog;
        const Console console(options.verbosity);
        InterruptWatch interrupt;
        ScanManager twain(window.hwnd());
        ::testing::internal::CaptureStderr();
        // The Acquisition is a temporary and is destroyed at the end of this statement. Whatever
        // its destructor prints or closes is therefore included in the captured text and in the
        // SourceOpen() check below.
        const ExitCode code = Acquisition(twain, options, console, interrupt).Run();
        errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(watchdog.fired()) << "a wait never ended";
        // Only the source is checked, as `twain` is still alive at this point and goes when the
        // function returns.
        EXPECT_FALSE(dsm().SourceOpen()) << "the source was left open";
        return code;
    }

    // The log without the event traffic of the wait loop.
    std::vector<Triplet> Requests() const {
        // How many events pass through the wait loop depends on the message queue, not on the
        // tool, so they are taken out before an exact comparison.
        std::vector<Triplet> requests = scripted::Dsm::Get().Triplets();
        requests.erase(std::remove(requests.begin(), requests.end(), scripted::kProcessEvent), requests.end());
        return requests;
    }

    // The triplets that follow the first `first` in the log.
    std::vector<Triplet> After(const Triplet& first, std::size_t count) const {
        // The search stops at the first match, and the result is shorter than `count` when the log
        // ends early. With 24 requests and the match at index 14, a count of 12 is cut to 24 - 14
        // - 1 = 9. A triplet that is not in the log gives an empty list, which fails the
        // comparison in the caller.
        const std::vector<Triplet> requests = Requests();
        auto at = std::find(requests.begin(), requests.end(), first);
        if (at == requests.end()) {
            return {};
        }
        return std::vector<Triplet>(at + 1, at + 1 + std::min<std::ptrdiff_t>(count, requests.end() - at - 1));
    }

    // In the log of triplets all kCapSet requests look alike; the capability is read from the
    // record kept with each call, in the order the calls came.
    std::vector<TW_UINT16> CapabilitiesSet() const {
        std::vector<TW_UINT16> caps;
        for (const scripted::Call& call : scripted::Dsm::Get().Calls()) {
            if (call.triplet == scripted::kCapSet) {
                caps.push_back(call.RecordAs<TW_CAPABILITY>().Cap);
            }
        }
        return caps;
    }

    scantest::ScratchFolder folder;
    Options options;
    std::string errors;
};

TEST_F(AcquisitionRoad, TheWholeRoadInOrderPlacesEveryStrip) {
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    using namespace scripted;
    // The first three kCapSet requests are the transfer mechanism, the pixel type and the bit
    // depth, and the two after kCapGetCurrent are the resolutions. The image information is asked
    // for only after the source is enabled, and the memory transfer is set up only after that.
    std::vector<Triplet> expected = {kOpenDsm, kGetFirst, kGetNext, kGetFirst, kOpenDs, kCapSet, kCapSet, kCapSet,
                                     kCapGetCurrent, kCapSet, kCapSet, kEnableDs, kImageInfo, kCapGetCurrent,
                                     kSetupMemXfer};
    expected.insert(expected.end(), 5, kImageMemXfer);  // 7 + 7 + 7 + 7 + 2 rows
    for (const Triplet& t : {kEndXfer, kDisableDs, kCloseDs, kCloseDsm}) {
        expected.push_back(t);
    }
    EXPECT_EQ(Requests(), expected);
    // The list above would still match if two of the settings changed places; this check pins down
    // which capability each one set.
    EXPECT_EQ(CapabilitiesSet(), (std::vector<TW_UINT16>{ICAP_XFERMECH, ICAP_PIXELTYPE, ICAP_BITDEPTH,
                                                         ICAP_XRESOLUTION, ICAP_YRESOLUTION}));

    const scantest::DecodedImage image = scantest::Decode(options.outputPath);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, kColumns);
    ASSERT_EQ(image.height, kRows);
    // Each pixel is compared with the byte the script generated for its place, so padding taken
    // for pixels or a strip put at the wrong row shows up with its coordinates.
    for (TW_UINT32 y = 0; y < kRows; ++y) {
        for (TW_UINT32 x = 0; x < kColumns; ++x) {
            ASSERT_EQ(image.Row(y)[x], scripted::ImageByte(y, x)) << "at (" << x << ", " << y << ")";
        }
    }
    // A temporary file left beside the finished image would appear here as a second entry.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
}

TEST_F(AcquisitionRoad, AFailedRequestIsFollowedByItsConditionCode) {
    // ICAP_XFERMECH is taken, the pixel type refused.
    dsm().QueueResult(scripted::kCapSet, TWRC_SUCCESS);
    // Queued results are used up one per request, so the first kCapSet succeeds and this failure
    // falls on the second.
    dsm().QueueResult(scripted::kCapSet, TWRC_FAILURE);
    dsm().SetConditionCode(TWCC_BADVALUE);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_EQ(errors, "korvane-scan: the source refused 8-bit gray: the value is out of range "
                      "(TWRC_FAILURE, TWCC_BADVALUE)\n");
    const std::vector<Triplet> requests = Requests();
    // The first kCapSet is the accepted transfer mechanism; one step further is the refused pixel
    // type. The assertion below makes sure that the two requests after it exist before they are
    // read.
    const auto refused = std::find(requests.begin(), requests.end(), scripted::kCapSet) + 1;
    ASSERT_LT(refused + 2, requests.end());
    EXPECT_EQ(*refused, scripted::kCapSet);
    EXPECT_EQ(*(refused + 1), scripted::kStatus) << "DAT_STATUS must come right after the failure";
    EXPECT_EQ(*(refused + 2), scripted::kCloseDs);
    // Asked of the source, not of the manager.
    ASSERT_NE(dsm().Last(scripted::kStatus), nullptr);
    EXPECT_TRUE(dsm().Last(scripted::kStatus)->hasDest);
    // The source was never enabled, which is why kCloseDs follows the status request with no
    // kDisableDs between them.
    EXPECT_EQ(dsm().CountOf(scripted::kEnableDs), 0u);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(AcquisitionRoad, ACancelMidImageEndsTheTransferAndSavesNothing) {
    // Strips count from 1, so two of them arrive before the cancel: 2 x 7 = 14 rows, the number in
    // the message.
    dsm().SetCancelAtStrip(3);
    EXPECT_EQ(Scan(), kExitCancelled);
    EXPECT_NE(errors.find("cancelled in the source after 14 of 30 rows"), std::string::npos) << errors;
    // The third kImageMemXfer is the one that reports the cancel. The transfer still has to be
    // ended before the source is disabled and closed.
    EXPECT_EQ(After(scripted::kSetupMemXfer, 6),
              (std::vector<Triplet>{scripted::kImageMemXfer, scripted::kImageMemXfer, scripted::kImageMemXfer,
                                    scripted::kEndXfer, scripted::kDisableDs, scripted::kCloseDs}));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(AcquisitionRoad, AnImageTheToolCannotSaveIsStillStartedAndEnded) {
    struct Case {
        const char* what;
        void (*spoil)(TW_IMAGEINFO&);
        const char* message;
    };
    // Each lambda captures nothing and so converts to the plain function pointer in Case. It
    // changes a single field, which ties the expected message to that field.
    const Case cases[] = {
        {"12-bit gray", [](TW_IMAGEINFO& i) { i.BitsPerPixel = 12; }, "12-bit TWPT_GRAY"},
        {"compressed", [](TW_IMAGEINFO& i) { i.Compression = TWCP_PACKBITS; }, "compressed"},
        // -1 is a length not known in advance; nothing else below 1 is a length.
        {"no length", [](TW_IMAGEINFO& i) { i.ImageLength = 0; }, "image of 40 x 0 pixels, which korvane-scan cannot"},
        {"negative length", [](TW_IMAGEINFO& i) { i.ImageLength = -2; }, "x -2 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script();
        TW_IMAGEINFO info{};
        info.ImageWidth = kColumns;
        info.ImageLength = kRows;
        info.SamplesPerPixel = 1;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        c.spoil(info);
        dsm().SetImageInfo(info);
        EXPECT_EQ(Scan(), kExitTwainFailure);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A ready transfer is taken to state 7 and ended, never left at 6.
        EXPECT_EQ(After(scripted::kImageInfo, 5),
                  (std::vector<Triplet>{scripted::kCapGetCurrent, scripted::kSetupMemXfer, scripted::kEndXfer,
                                        scripted::kDisableDs, scripted::kCloseDs}));
        // The transfer is set up and ended without a strip being asked for, so no image data is
        // fetched for an image that cannot be saved.
        EXPECT_EQ(dsm().CountOf(scripted::kImageMemXfer), 0u);
        EXPECT_TRUE(folder.Entries().empty());
    }
}

TEST_F(AcquisitionRoad, ASourceWithoutAConditionCodeIsNotReportedAsSuccess) {
    dsm().QueueResult(scripted::kCapSet, TWRC_SUCCESS);
    dsm().QueueResult(scripted::kCapSet, TWRC_FAILURE);
    // A failure with TWCC_SUCCESS as its condition explains nothing, and printing that name would
    // put success into an error message. The text says that there is no condition code instead.
    dsm().SetConditionCode(TWCC_SUCCESS);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_EQ(errors, "korvane-scan: the source refused 8-bit gray (TWRC_FAILURE, no condition code)\n");
}

#if !defined(_WIN32)
TEST_F(AcquisitionRoad, AFailedMessageLoopIsNotTakenForTheSourceStopping) {
    // GetMessage returns -1 on an error, which is neither the 0 of WM_QUIT nor a message; the tool
    // has to tell this apart from a wait that ended normally.
    win32test::FailNext(win32test::Op::GetMessageA);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_NE(errors.find("waiting for the image failed: the message loop ended (GetMessageA failed)"),
              std::string::npos)
        << errors;
    // The source was already enabled when the loop failed, so it must still be disabled, and just
    // once.
    EXPECT_EQ(dsm().CountOf(scripted::kDisableDs), 1u);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(AcquisitionRoad, AFailedConnectionSaysWhatFailed) {
    struct Case {
        const char* what;
        void (*arrange)();
        const char* message;
    };
    const Case cases[] = {
        {"the event window", [] { win32test::FailNext(win32test::Op::CreateWindowExA); },
         "could not set up the hidden window that receives TWAIN's events"},
        {"its link", [] { win32test::FailNext(win32test::Op::SetWindowLongA); },
         "could not set up the hidden window that receives TWAIN's events"},
        {"MSG_OPENDSM", [] { scripted::Dsm::Get().QueueResult(scripted::kOpenDsm, TWRC_FAILURE); },
         "the TWAIN Data Source Manager refused the connection (DG_CONTROL / DAT_PARENT / MSG_OPENDSM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script();
        // The host window is created before arrange(), or its own creation would use up the
        // failure meant for the event window. Scan() is not used here because the exception comes
        // from the ScanManager constructor.
        HostWindow window("korvane-scan");
        ASSERT_NE(window.hwnd(), nullptr);
        c.arrange();
        bool thrown = false;
        try {
            ScanManager twain(window.hwnd());
        } catch (const CDSManagerConstructionError&) {
            thrown = true;
            EXPECT_NE(ConnectionFailure(window).find(c.message), std::string::npos) << ConnectionFailure(window);
        }
        // Without this flag a constructor that succeeded would skip the handler and its check, and
        // the case would pass unnoticed.
        EXPECT_TRUE(thrown);
        // A failure that was arranged but not used up would otherwise hit the next case.
        win32test::ClearFailures();
    }
}

TEST(InterruptWatchDeathTest, ASignalAfterTheWatchHasEndedLeavesTheExitStatusAlone) {
    // Once the outcome is decided (the image perhaps saved), a signal in the
    // tool's teardown once turned its exit status into a death by signal.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner braces end the watch before the signals are sent. By default either signal kills
    // the process, so reaching exit(0) shows that both were harmless. It runs in a child process,
    // as a death would take the test program with it.
    EXPECT_EXIT(
        {
            { InterruptWatch watch; }
            kill(getpid(), SIGTERM);
            kill(getpid(), SIGPIPE);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace scan
