// The tool's acquisition against the scripted Data Source Manager,
// where what the manager received can be checked: the order of the
// requests, the condition code asked right after a failure, and on every
// way out the transfer ended and the source disabled and closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "acquisition.h"
#include "acquisition_run.h"
#include "collected_bytes.h"
#include "stream_encoder.h"
#include "decoded_image.h"
#include "row_pipeline.h"
#include "scratch_folder.h"
#include "test_host.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include "win32_test.h"
#endif

namespace scan {
namespace {

using testhost::Triplet;

// Scripts a scanner source in a simulated manager, runs whole acquisitions against it in-process,
// and checks the exit code, the message, the log of requests and the files left in a scratch
// folder. The fixture's SetUp prepares a small gray page and matching options; a test changes
// either and then calls Scan, which leaves the printed errors in the fixture. The log lives in the
// manager and grows until Script resets it, so a test that scans more than once scripts the source
// again in between. A wider page exercises the writer's buffers, scripted handlers send JPEG or
// cancel, and the tests built outside Windows also make window calls fail and send signals.
constexpr TW_UINT32 kColumns = 40;
constexpr TW_UINT32 kRows = 30;

// GoogleTest builds a new fixture for each test, so the options, the errors and the scratch folder
// start afresh. Within one test the folder keeps its files from scan to scan.
class ToolAcquisition : public testhost::DsmTest {
protected:
    void SetUp() override {
        testhost::DsmTest::SetUp();
        Script();
        // The source is chosen by the name that Script registers; the two must stay the same or no
        // source is found.
        options.sourceChoice = SourceChoice::kByName;
        options.sourceName = "Flatbed";
        options.dpi = 300;
        options.mode = Mode::kGray;
        options.outputPath = folder.File("page.pgm");
        options.outputFormat = FileType::kPgm;
        // Some tests compare the whole of the error output, so nothing but the failure itself may
        // be printed there.
        options.verbosity = Verbosity::kQuiet;
    }

    // One source with a gray image of 40 x 30 pixels in odd strips of
    // padded rows, ready as soon as it is enabled; or as JPEG.
    void Script(TW_UINT16 compression = TWCP_NONE) {
        // Clears the log and the earlier script, which lets a test call Script again between scans
        // and count only the requests of the next one.
        dsm().Reset();
        dsm().AddSource("Flatbed");
        // The ready event follows the enable by itself; without it the acquisition would wait
        // until the watchdog of RunAcquisition steps in.
        dsm().PostEventAfter(testhost::kEnableDs, MSG_XFERREADY);
        TW_IMAGEINFO info{};
        // A TW_FIX32 holds a whole part and a fraction, so this is 300.0.
        info.XResolution = {300, 0};
        info.YResolution = {300, 0};
        info.ImageWidth = kColumns;
        info.ImageLength = kRows;
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = 8;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        info.Compression = compression;
        dsm().SetImageInfo(info);
        testhost::Image image;
        image.columns = kColumns;
        // Eight bytes of padding follow the 40 pixels of a row. Code that took rows to be 40 bytes
        // apart would shift the second row by 8 pixels, and the comparison of pixels would show
        // it.
        image.bytesPerRow = 48;
        image.rows = kRows;
        // 30 is no multiple of 7, so the last strip is shorter than the others.
        image.rowsPerStrip = 7;
        dsm().SetImage(image);
    }

    // Runs the acquisition as main() does, and returns its exit code; what it
    // printed is in `errors`.
    ExitCode Scan() { return RunAcquisition(options, &errors); }

    // The log without the event traffic of the wait loop.
    std::vector<Triplet> Requests() const {
        std::vector<Triplet> requests = testhost::Dsm::Get().Triplets();
        // std::remove only moves the kept triplets forward; erase then cuts off the tail. Without
        // the event traffic, whose amount the script does not set, a log can be compared exactly.
        requests.erase(std::remove(requests.begin(), requests.end(), testhost::kProcessEvent), requests.end());
        return requests;
    }

    // The triplets that follow the first `first` in the log.
    std::vector<Triplet> After(const Triplet& first, std::size_t count) const {
        const std::vector<Triplet> requests = Requests();
        auto at = std::find(requests.begin(), requests.end(), first);
        // An absent triplet gives an empty result, which then fails the comparison with the
        // expected requests.
        if (at == requests.end()) {
            return {};
        }
        // The count is capped at what is left of the log, so a caller may ask for far more than
        // there is to get the whole rest.
        return std::vector<Triplet>(at + 1, at + 1 + std::min<std::ptrdiff_t>(count, requests.end() - at - 1));
    }

    // Lists the capabilities in the order they were set, refused ones included, with a repeated
    // one listed as often as it was sent.
    std::vector<TW_UINT16> CapabilitiesSet() const {
        std::vector<TW_UINT16> caps;
        for (const testhost::Call& call : testhost::Dsm::Get().Calls()) {
            if (call.triplet == testhost::kCapSet) {
                caps.push_back(call.RecordAs<TW_CAPABILITY>().Cap);
            }
        }
        return caps;
    }

    testhost::ScratchFolder folder;
    Options options;
    // Overwritten by each Scan, so it holds the output of the latest one alone.
    std::string errors;
};

TEST_F(ToolAcquisition, TheWholeAcquisitionInOrderPlacesEveryStrip) {
    // Asserted rather than expected, since the log and the file mean little after a failed scan;
    // the printed errors explain the failure.
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    using namespace testhost;
    // Of the five kCapSet, three come before the first kCapGetCurrent: transfer mechanism, pixel
    // type and bit depth. The two resolutions follow it. The list of capabilities checked further
    // down pins that order, which the triplets alone cannot show.
    std::vector<Triplet> expected = {kOpenDsm, kGetFirst, kGetNext, kGetFirst, kOpenDs, kCapSet, kCapSet, kCapSet,
                                     kCapGetCurrent, kCapSet, kCapSet, kEnableDs, kImageInfo, kCapGetCurrent,
                                     kSetupMemXfer};
    expected.insert(expected.end(), 5, kImageMemXfer);  // 7 + 7 + 7 + 7 + 2 rows
    // After the image, whether the feeder still holds paper: no page is
    // left behind without a word.
    for (const Triplet& t : {kEndXfer, kCapGetCurrent, kDisableDs, kCloseDs, kCloseDsm}) {
        expected.push_back(t);
    }
    // The whole log is compared, so an extra request fails the test as much as a missing or
    // misplaced one.
    EXPECT_EQ(Requests(), expected);
    // The triplet is the same for whatever capability is asked about; the record of the last call
    // shows that the question after the image was about the feeder.
    EXPECT_EQ(dsm().Last(kCapGetCurrent)->RecordAs<TW_CAPABILITY>().Cap, CAP_FEEDERLOADED);
    EXPECT_EQ(CapabilitiesSet(), (std::vector<TW_UINT16>{ICAP_XFERMECH, ICAP_PIXELTYPE, ICAP_BITDEPTH,
                                                         ICAP_XRESOLUTION, ICAP_YRESOLUTION}));

    const testhost::DecodedImage image = testhost::Decode(options.outputPath);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, kColumns);
    ASSERT_EQ(image.height, kRows);
    // Each pixel is compared with the value the scripted source gives that position, so a strip
    // placed at the wrong row or a padding byte taken for a pixel is named by its coordinates.
    for (TW_UINT32 y = 0; y < kRows; ++y) {
        for (TW_UINT32 x = 0; x < kColumns; ++x) {
            ASSERT_EQ(image.Row(y)[x], testhost::ImageByte(y, x)) << "at (" << x << ", " << y << ")";
        }
    }
    // The finished page is the sole entry; a temporary file left beside it would appear here as a
    // second one.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
}

TEST_F(ToolAcquisition, AFailedRequestIsFollowedByItsConditionCode) {
    // ICAP_XFERMECH is taken, the pixel type refused.
    dsm().QueueResult(testhost::kCapSet, TWRC_SUCCESS);
    // Queued results are used up in order by requests of the same triplet, so this one meets the
    // second kCapSet.
    dsm().QueueResult(testhost::kCapSet, TWRC_FAILURE);
    dsm().SetConditionCode(TWCC_BADVALUE);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_EQ(errors, "korvane-scan: the source refused 8-bit gray: the value is out of range "
                      "(TWRC_FAILURE, TWCC_BADVALUE)\n");
    const std::vector<Triplet> requests = Requests();
    // The first kCapSet is the one that succeeded; the one after it is the refused request.
    const auto refused = std::find(requests.begin(), requests.end(), testhost::kCapSet) + 1;
    // Keeps the four reads below inside the log, the furthest being refused + 3.
    ASSERT_LT(refused + 3, requests.end());
    EXPECT_EQ(*refused, testhost::kCapSet);
    EXPECT_EQ(*(refused + 1), testhost::kStatus) << "DAT_STATUS must come right after the failure";
    // Then what the source offers, to name it in the message.
    EXPECT_EQ(*(refused + 2), testhost::kCapGet);
    ASSERT_NE(dsm().Last(testhost::kCapGet), nullptr);
    EXPECT_EQ(dsm().Last(testhost::kCapGet)->RecordAs<TW_CAPABILITY>().Cap, ICAP_PIXELTYPE);
    EXPECT_EQ(*(refused + 3), testhost::kCloseDs);
    // Asked of the source, not of the manager.
    ASSERT_NE(dsm().Last(testhost::kStatus), nullptr);
    EXPECT_TRUE(dsm().Last(testhost::kStatus)->hasDest);
    // The refusal comes while the settings are still being made, so the source must be closed
    // without ever having been enabled.
    EXPECT_EQ(dsm().CountOf(testhost::kEnableDs), 0u);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(ToolAcquisition, ACancelMidImageEndsTheTransferAndSavesNothing) {
    // The third request is answered with the cancel. Two strips of 7 rows came before it, which
    // gives the 14 of 30 rows in the message and three kImageMemXfer in the log.
    dsm().SetCancelAtStrip(3);
    EXPECT_EQ(Scan(), kExitCancelled);
    EXPECT_NE(errors.find("cancelled in the source after 14 of 30 rows"), std::string::npos) << errors;
    // A cancelled transfer still has to be ended before the source is disabled, and the source
    // disabled before it is closed.
    EXPECT_EQ(After(testhost::kSetupMemXfer, 6),
              (std::vector<Triplet>{testhost::kImageMemXfer, testhost::kImageMemXfer, testhost::kImageMemXfer,
                                    testhost::kEndXfer, testhost::kDisableDs, testhost::kCloseDs}));
    EXPECT_TRUE(folder.Entries().empty());
}

// Pages of many of the writer thread's buffers: rows of 8 KiB in strips of
// 8 rows.
class ToolAcquisitionWidePages : public ToolAcquisition {
protected:
    // A strip is 8 x 8192 bytes, or 64 KiB, so a page of a few hundred rows fills several buffers.
    static constexpr TW_UINT32 kWide = 8192;
    static constexpr TW_UINT32 kRowsPerStrip = 8;

    // Replaces only the image and its description. The source, its ready event and the options
    // come from the fixture's SetUp and stay in force.
    void ScriptWideImage(TW_UINT32 rows) {
        TW_IMAGEINFO info{};
        info.XResolution = {300, 0};
        info.YResolution = {300, 0};
        info.ImageWidth = kWide;
        // ImageLength is signed because -1 stands for an unknown length; the heights used here are
        // far below its limit.
        info.ImageLength = static_cast<TW_INT32>(rows);
        info.SamplesPerPixel = 1;
        info.BitsPerSample[0] = 8;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        dsm().SetImageInfo(info);
        testhost::Image image;
        image.columns = kWide;
        // These rows have no padding, unlike those of the small page.
        image.bytesPerRow = kWide;
        image.rows = rows;
        image.rowsPerStrip = kRowsPerStrip;
        dsm().SetImage(image);
    }
};

TEST_F(ToolAcquisitionWidePages, APageOfManyBuffersIsWrittenWholeAndInOrder) {
    // Five buffers and a part of one.
    constexpr TW_UINT32 kHeight = 168;
    // 168 rows make 21 strips and 1344 KiB of pixels.
    ScriptWideImage(kHeight);
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    // 168 / 8 = 21 requests: each strip is asked for once, and none after the last.
    EXPECT_EQ(dsm().CountOf(testhost::kImageMemXfer), kHeight / kRowsPerStrip);
    const testhost::DecodedImage image = testhost::Decode(options.outputPath);
    ASSERT_EQ(image.error, "");
    ASSERT_EQ(image.width, kWide);
    ASSERT_EQ(image.height, kHeight);
    std::vector<std::uint8_t> expected(kWide);
    // One assertion covers a row of 8192 pixels, and a failure names the row. Rows lost or swapped
    // where one buffer follows another would be found here.
    for (TW_UINT32 y = 0; y < kHeight; ++y) {
        for (TW_UINT32 x = 0; x < kWide; ++x) {
            expected[x] = testhost::ImageByte(y, x);
        }
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), image.Row(y))) << "row " << y;
    }
}

TEST_F(ToolAcquisitionWidePages, AWriteFailingMidPageStopsTheTransferWithinTheRowsHeld) {
#if defined(_WIN32)
    GTEST_SKIP() << "no file size limit here";
#else
    // 500 strips into a disk that is full after 64 KiB: the writer's thread
    // fails on the first rows, and the source must not be read on for long
    // after: no further than the rows the tool holds.
    constexpr TW_UINT32 kStrips = 500;
    constexpr std::size_t kDiskBytes = 64 * 1024;
    // 4000 rows of 8 KiB, about 31 MiB, so the limit is met at the very start of the page and a
    // tool that read on to the end would stand out clearly.
    ScriptWideImage(kStrips * kRowsPerStrip);
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Only the soft limit is lowered. The hard limit stays, which lets an ordinary process raise
    // the soft one again afterwards.
    rlimit full = unlimited;
    full.rlim_cur = kDiskBytes;
    // By default SIGXFSZ ends the process. While it is ignored, a write past the limit fails with
    // EFBIG instead, and the tool gets an error it can report.
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const ExitCode code = Scan();
    // Both settings apply to the whole process, so they are put back before any check can leave
    // the test; otherwise later tests could not write larger files.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, xfsz);

    EXPECT_EQ(code, kExitOutputError);
    // "File too large" is the system's text for EFBIG, so the message must carry the error of the
    // failed write itself.
    EXPECT_NE(errors.find("File too large; nothing was saved"), std::string::npos) << errors;
    // The rows that fit into all the pipeline's buffers, and one more. It follows the pipeline's
    // own constants, so a change of the buffer sizes moves the bound along.
    const std::size_t held = RowPipeline::kDefaultBuffers * (RowPipeline::kDefaultBufferBytes / kWide) + 1;
    // To the rows held come the 64 KiB / 8 KiB = 8 rows that reached the disk; divided by 8 rows a
    // strip this gives strips. The division rounds down, which the + 2 more than covers.
    EXPECT_LE(dsm().CountOf(testhost::kImageMemXfer), (held + kDiskBytes / kWide) / kRowsPerStrip + 2);
    const std::vector<Triplet> requests = Requests();
    const auto lastStrip = std::find(requests.rbegin(), requests.rend(), testhost::kImageMemXfer);
    ASSERT_NE(lastStrip, requests.rend());
    // base() of a reverse iterator points just past the element found, so this range is everything
    // after the last strip: the transfer is ended and all is closed, with no question about the
    // feeder in between.
    EXPECT_EQ(std::vector<Triplet>(lastStrip.base(), requests.end()),
              (std::vector<Triplet>{testhost::kEndXfer, testhost::kDisableDs, testhost::kCloseDs,
                                    testhost::kCloseDsm}));
    EXPECT_TRUE(folder.Entries().empty());
#endif
}

TEST_F(ToolAcquisition, AnImageTheToolCannotSaveIsStillStartedAndEnded) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*spoil)(TW_IMAGEINFO&);
        const char* message;
    };
    const Case cases[] = {
        {"12-bit gray", [](TW_IMAGEINFO& i) { i.BitsPerPixel = 12; }, "12-bit TWPT_GRAY"},
        {"compressed", [](TW_IMAGEINFO& i) { i.Compression = TWCP_PACKBITS; }, "compressed"},
        // -1 is a length not known in advance; nothing else below 1 is a length.
        {"no length", [](TW_IMAGEINFO& i) { i.ImageLength = 0; }, "image of 40 x 0 pixels, which korvane-scan cannot"},
        {"negative length", [](TW_IMAGEINFO& i) { i.ImageLength = -2; }, "x -2 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh script, After would find the kImageInfo of the first case again and the
        // later cases would check nothing new.
        Script();
        TW_IMAGEINFO info{};
        info.ImageWidth = kColumns;
        info.ImageLength = kRows;
        info.SamplesPerPixel = 1;
        info.BitsPerPixel = 8;
        info.PixelType = TWPT_GRAY;
        // Each case changes a single field of the same description, so the message it expects can
        // be traced to that field.
        c.spoil(info);
        dsm().SetImageInfo(info);
        EXPECT_EQ(Scan(), kExitTwainFailure);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A ready transfer is taken to state 7 and ended, never left at 6.
        EXPECT_EQ(After(testhost::kImageInfo, 5),
                  (std::vector<Triplet>{testhost::kCapGetCurrent, testhost::kSetupMemXfer, testhost::kEndXfer,
                                        testhost::kDisableDs, testhost::kCloseDs}));
        // Setting up the transfer is as far as it goes: not one strip is asked for before the end.
        EXPECT_EQ(dsm().CountOf(testhost::kImageMemXfer), 0u);
        EXPECT_TRUE(folder.Entries().empty());
    }
}

// A batch into numbered files, as the command line makes it.
void MakeBatch(Options& options, const std::string& pattern, int count) {
    std::string why;
    // A failed ASSERT returns from this helper only; the calling test goes on and is still marked
    // as failed.
    ASSERT_TRUE(BatchNames::Parse(pattern, &options.batchNames, &why)) << why;
    options.batch = true;
    options.numberedFiles = true;
    // A count of -1 sets no limit: the tests that pass it take pages until the source reports none
    // left.
    options.batchCount = count;
}

TEST_F(ToolAcquisition, ABatchEndsEachPageWithEndXferAloneUntilTheSourceHoldsNoMore) {
    MakeBatch(options, folder.File("p%d.pgm"), -1);
    // Each MSG_ENDXFER answers with the next count: 2 pages pending after the first, 1 after the
    // second, and 0 after the third, which ends the batch.
    dsm().QueuePendingCounts({2, 1, 0});
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    using namespace testhost;
    // Three pages, each started, taken and ended; nothing discarded.
    EXPECT_EQ(dsm().CountOf(kSetupMemXfer), 3u);
    EXPECT_EQ(dsm().CountOf(kEndXfer), 3u);
    // A reset would throw away pages still waiting; with the count at 0 there are none, so it must
    // not be sent.
    EXPECT_EQ(dsm().CountOf(kResetXfers), 0u);
    EXPECT_EQ(dsm().CountOf(kEnableDs), 1u) << "one enable for the whole batch";
    // The feeder chosen and every page asked for, before the enable.
    const std::vector<TW_UINT16> caps = CapabilitiesSet();
    EXPECT_NE(std::find(caps.begin(), caps.end(), CAP_FEEDERENABLED), caps.end());
    EXPECT_NE(std::find(caps.begin(), caps.end(), CAP_XFERCOUNT), caps.end());
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"p1.pgm", "p2.pgm", "p3.pgm"}));
    for (const char* name : {"p1.pgm", "p2.pgm", "p3.pgm"}) {
        const testhost::DecodedImage image = testhost::Decode(folder.File(name));
        ASSERT_EQ(image.error, "") << name;
        ASSERT_EQ(image.height, kRows);
        // The bottom right pixel, at row 29 and column 39, comes with the last strip, so each file
        // holds its page to the end.
        EXPECT_EQ(image.Row(kRows - 1)[kColumns - 1], testhost::ImageByte(kRows - 1, kColumns - 1)) << name;
    }
    EXPECT_EQ(errors.find("warning"), std::string::npos) << errors;
}

TEST_F(ToolAcquisition, PagesBeyondTheCountAreDiscardedWithAWarning) {
    MakeBatch(options, folder.File("p%d.pgm"), 2);
    // The source ignores the count it was given.
    dsm().QueuePendingCounts({4, 3});
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    EXPECT_NE(errors.find("warning: the source held 3 more pages that were not scanned (--batch-count 2)"),
              std::string::npos)
        << errors;
    // The second page's MSG_ENDXFER, then MSG_RESET for the rest.
    EXPECT_EQ(After(testhost::kImageMemXfer, 100).back(), testhost::kCloseDsm);
    const std::vector<Triplet> requests = Requests();
    const auto reset = std::find(requests.begin(), requests.end(), testhost::kResetXfers);
    ASSERT_NE(reset, requests.end());
    EXPECT_EQ(*(reset - 1), testhost::kEndXfer);
    EXPECT_EQ(dsm().CountOf(testhost::kEndXfer), 2u);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"p1.pgm", "p2.pgm"}));
}

TEST_F(ToolAcquisition, ACancelOnTheSecondPageKeepsTheFirstAndEndsTheRest) {
    MakeBatch(options, folder.File("p%d.pgm"), -1);
    // The first answer belongs to the page that is kept, the second to the cancelled one. As one
    // page is still pending after that, a reset is needed too.
    dsm().QueuePendingCounts({2, 1});
    // The second page's first strip (the sixth asked for) is cancelled.
    int strips = 0;
    // The handler takes the place of the scripted answer for strips. Every call but the sixth is
    // passed on to DefaultAnswer, so the first page arrives as usual.
    dsm().SetHandler(testhost::kImageMemXfer, [&strips](const testhost::Call& call, TW_IDENTITY* origin,
                                                        TW_IDENTITY* dest, TW_MEMREF data) -> TW_UINT16 {
        return ++strips == 6 ? TW_UINT16{TWRC_CANCEL} : testhost::Dsm::Get().DefaultAnswer(call, origin, dest, data);
    });
    EXPECT_EQ(Scan(), kExitCancelled);
    EXPECT_NE(errors.find("of page 2; kept " + folder.File("p1.pgm")), std::string::npos) << errors;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"p1.pgm"});
    // The cancelled page is ended, and what the source still held reset.
    EXPECT_EQ(dsm().CountOf(testhost::kEndXfer), 2u);
    EXPECT_EQ(dsm().CountOf(testhost::kResetXfers), 1u);
    EXPECT_EQ(dsm().CountOf(testhost::kCloseDs), 1u);
}

// A stream of the tool's own JPEG encoder, for a scripted source to send.
std::vector<std::uint8_t> JpegOfTheImage() {
    RowLayout format;
    format.width = kColumns;
    format.height = kRows;
    format.pixelType = TWPT_GRAY;
    format.bitsPerPixel = 8;
    testhost::CollectedBytes out;
    std::unique_ptr<StreamEncoder> encoder = MakeJpegEncoder(90);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(encoder->Begin(format, out));
    std::vector<std::uint8_t> row(kColumns);
    for (TW_UINT32 y = 0; y < kRows; ++y) {
        for (TW_UINT32 x = 0; x < kColumns; ++x) {
            // The same pixel values as the uncompressed page; each row is encoded from one reused
            // buffer.
            row[x] = testhost::ImageByte(y, x);
        }
        EXPECT_TRUE(encoder->WriteRow(row.data()));
    }
    EXPECT_TRUE(encoder->Finish());
    return out.bytes;
}

// The source sends `stream` in strips of `strip` bytes; `spoil` makes a
// strip what a careless driver writes.
void ServeJpeg(const std::vector<std::uint8_t>& stream, std::size_t strip,
               void (*spoil)(TW_IMAGEMEMXFER&, std::size_t index)) {
    // The handler runs long after this function has returned, so it captures by value. The
    // counters sit behind shared pointers, since a lambda that is not mutable cannot change its
    // own copies but can change what they point to.
    auto sent = std::make_shared<std::size_t>(0);
    auto index = std::make_shared<std::size_t>(0);
    testhost::Dsm::Get().SetHandler(testhost::kImageMemXfer, [=](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*,
                                                                 TW_MEMREF data) -> TW_UINT16 {
        auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
        // The smallest of the strip size, the buffer the tool offered and the rest of the stream:
        // 250 bytes in strips of 100 would go out as 100, 100 and 50.
        const std::size_t bytes = std::min({strip, std::size_t{block.Memory.Length}, stream.size() - *sent});
        std::copy(stream.begin() + *sent, stream.begin() + *sent + bytes, static_cast<std::uint8_t*>(block.Memory.TheMem));
        *sent += bytes;
        block.Compression = TWCP_JPEG;
        // A strip of compressed bytes has no row length and no row position, so both are marked as
        // not to be relied on.
        block.BytesPerRow = TWON_DONTCARE32;
        block.Columns = kColumns;
        block.Rows = 0;
        block.XOffset = 0;
        block.YOffset = TWON_DONTCARE32;
        block.BytesWritten = static_cast<TW_UINT32>(bytes);
        // Runs after the block has been filled in, so it can overwrite any field. The index counts
        // from 0, and the progress in sent is not affected by it.
        spoil(block, (*index)++);
        // TWRC_XFERDONE comes with the last bytes themselves; no empty strip follows them.
        return *sent == stream.size() ? TWRC_XFERDONE : TWRC_SUCCESS;
    });
}

TEST_F(ToolAcquisition, AJpegPageIsTakenByItsBytesWhateverItsRowsSayAndKeptAsItCame) {
    Script(TWCP_JPEG);
    const std::vector<std::uint8_t> stream = JpegOfTheImage();
    // Rows that no strip's bytes could hold: only BytesWritten counts.
    ServeJpeg(stream, 100, [](TW_IMAGEMEMXFER& block, std::size_t index) {
        // Index 1 is the second strip. 65535 rows of 65535 bytes would be almost 4 GiB, against
        // the 100 bytes it carries.
        if (index == 1) {
            block.Rows = 0xFFFF;
            block.BytesPerRow = 0xFFFF;
        }
    });
    options.transferCompression = TransferCompression::kJpeg;
    options.outputPath = folder.File("page.jpg");
    options.outputFormat = FileType::kJpeg;
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    // Byte for byte the stream that was sent. JPEG is lossy, so decoding and encoding it again
    // would not be expected to give the same bytes.
    EXPECT_EQ(testhost::ReadAll(options.outputPath), stream);
    const std::vector<TW_UINT16> caps = CapabilitiesSet();
    ASSERT_NE(std::find(caps.begin(), caps.end(), ICAP_COMPRESSION), caps.end());
    const testhost::Call* compression = nullptr;
    for (const testhost::Call& call : dsm().Calls()) {
        if (call.triplet == testhost::kCapSet && call.RecordAs<TW_CAPABILITY>().Cap == ICAP_COMPRESSION) {
            compression = &call;
        }
    }
    ASSERT_NE(compression, nullptr);
    // The container is a TW_ONEVALUE: two bytes of item type, then the item with its low byte
    // first, so the value starts at index 2. A container too short yields 0xFF, which fails the
    // comparison.
    EXPECT_EQ(compression->container.size() >= 4 ? compression->container[2] : 0xFF, TWCP_JPEG);
    // Rounded up to whole strips: 250 bytes would give 349 / 100 = 3.
    EXPECT_EQ(dsm().CountOf(testhost::kImageMemXfer), (stream.size() + 99) / 100);
    EXPECT_EQ(dsm().CountOf(testhost::kEndXfer), 1u);
}

TEST_F(ToolAcquisition, AJpegStripPastItsBufferIsRefusedAndNothingSaved) {
    // The JPEG transfer is announced by the image description alone; the option that asks for one
    // is left at its default here.
    Script(TWCP_JPEG);
    ServeJpeg(JpegOfTheImage(), 100, [](TW_IMAGEMEMXFER& block, std::size_t index) {
        if (index == 2) {
            // One byte more than the buffer can hold. Taking the number at its word would read
            // past the end of the buffer.
            block.BytesWritten = block.Memory.Length + 1;
        }
    });
    options.outputPath = folder.File("page.jpg");
    options.outputFormat = FileType::kJpeg;
    EXPECT_EQ(Scan(), kExitTwainFailure);
    // Only the two strips before the refused one count, 2 x 100 bytes.
    EXPECT_NE(errors.find("the source failed after sending 200 bytes of JPEG"), std::string::npos) << errors;
    EXPECT_EQ(dsm().CountOf(testhost::kImageMemXfer), 3u);
    EXPECT_EQ(dsm().CountOf(testhost::kEndXfer), 1u);
    EXPECT_TRUE(folder.Entries().empty());
}

// Rows are what a source without ICAP_COMPRESSION sends anyway; JPEG it
// cannot send.
TEST_F(ToolAcquisition, TransferCompressionNoneOfASourceWithoutItScansAndJpegIsRefused) {
    // Only the MSG_SET of this one capability fails; the other settings are answered as before, so
    // the outcome depends on the compression alone.
    dsm().SetCapabilityAnswer(ICAP_COMPRESSION, MSG_SET, TWRC_FAILURE, TWON_ONEVALUE, {});
    dsm().SetConditionCode(TWCC_BADCAP);
    options.transferCompression = TransferCompression::kNone;
    EXPECT_EQ(Scan(), kExitSaved) << errors;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"page.pgm"});
    // The first scan enabled the source. Its log has to be gone before the count of enables below
    // can be 0.
    Script();
    dsm().SetCapabilityAnswer(ICAP_COMPRESSION, MSG_SET, TWRC_FAILURE, TWON_ONEVALUE, {});
    dsm().SetConditionCode(TWCC_BADCAP);
    options.transferCompression = TransferCompression::kJpeg;
    options.outputPath = folder.File("page.jpg");
    options.outputFormat = FileType::kJpeg;
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_NE(errors.find("the source refused JPEG transfers"), std::string::npos) << errors;
    EXPECT_EQ(dsm().CountOf(testhost::kEnableDs), 0u);
}

TEST_F(ToolAcquisition, SettingsBeyondModeAndResolutionAreSentBeforeTheEnable) {
    options.areaSet = true;
    // Left, top, width and height in millimetres, with 25.4 to the inch.
    options.area = ScanArea{25.4, 0, 50.8, 25.4, std::string()};
    options.brightnessSet = true;
    options.brightness = -250;
    options.contrastSet = true;
    options.contrast = 100;
    options.hideIndicators = true;
    using namespace testhost;
    dsm().QueueResult(Triplet{DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET}, TWRC_SUCCESS);
    ASSERT_EQ(Scan(), kExitSaved) << errors;
    // The frame in inches: one inch in, two wide, one high.
    const Call* layout = dsm().Last(Triplet{DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET});
    ASSERT_NE(layout, nullptr);
    const TW_FRAME frame = layout->RecordAs<TW_IMAGELAYOUT>().Frame;
    EXPECT_EQ(frame.Left.Whole, 1);
    EXPECT_EQ(frame.Top.Whole, 0);
    // Right and Bottom are edges and not sizes: the left edge at 1 inch plus 50.8 / 25.4 = 2
    // inches of width gives 3.
    EXPECT_EQ(frame.Right.Whole, 3);
    EXPECT_EQ(frame.Bottom.Whole, 1);
    const std::vector<TW_UINT16> caps = CapabilitiesSet();
    for (TW_UINT16 cap : {ICAP_BRIGHTNESS, ICAP_CONTRAST, CAP_INDICATORS}) {
        // Checks that each capability was sent, not the value that went with it.
        EXPECT_NE(std::find(caps.begin(), caps.end(), cap), caps.end()) << CapabilityName(cap);
    }
    // Every setting goes before the source is enabled.
    const std::vector<Triplet> requests = Requests();
    const auto enable = std::find(requests.begin(), requests.end(), kEnableDs);
    // The search starts at the enable, so it passes only if no capability is set from there on.
    EXPECT_EQ(std::find(enable, requests.end(), kCapSet), requests.end());
}

TEST_F(ToolAcquisition, ASourceWithoutAConditionCodeIsNotReportedAsSuccess) {
    dsm().QueueResult(testhost::kCapSet, TWRC_SUCCESS);
    dsm().QueueResult(testhost::kCapSet, TWRC_FAILURE);
    // The request fails while the status reports success. The message must then say that there is
    // no condition code, and the exit code still has to be that of a failure.
    dsm().SetConditionCode(TWCC_SUCCESS);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_EQ(errors, "korvane-scan: the source refused 8-bit gray (TWRC_FAILURE, no condition code)\n");
}

#if !defined(_WIN32)
TEST_F(ToolAcquisition, AFailedMessageLoopIsNotTakenForTheSourceStopping) {
    // GetMessage reports an error as -1, which a loop that only checks for zero would take for
    // another message.
    win32layer::test::FailNext(win32layer::test::Op::GetMessageA);
    EXPECT_EQ(Scan(), kExitTwainFailure);
    EXPECT_NE(errors.find("waiting for the image failed: the message loop ended (GetMessageA failed)"),
              std::string::npos)
        << errors;
    // The source was already enabled when the loop failed, so it must be disabled, and just once.
    EXPECT_EQ(dsm().CountOf(testhost::kDisableDs), 1u);
    EXPECT_TRUE(folder.Entries().empty());
}

TEST_F(ToolAcquisition, AFailedConnectionSaysWhatFailed) {
    struct Case {
        const char* what;
        void (*arrange)();
        const char* message;
    };
    const Case cases[] = {
        {"the event window", [] { win32layer::test::FailNext(win32layer::test::Op::CreateWindowExA); },
         "could not set up the hidden window that receives TWAIN's events"},
        {"its link", [] { win32layer::test::FailNext(win32layer::test::Op::SetWindowLongA); },
         "could not set up the hidden window that receives TWAIN's events"},
        {"MSG_OPENDSM", [] { testhost::Dsm::Get().QueueResult(testhost::kOpenDsm, TWRC_FAILURE); },
         "the TWAIN Data Source Manager refused the connection (DG_CONTROL / DAT_PARENT / MSG_OPENDSM)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script();
        HostWindow window("korvane-scan");
        ASSERT_NE(window.hwnd(), nullptr);
        // Arranged after the host window exists, so the failure strikes a window call of the
        // tool's connection and not the one that builds the test's own window.
        c.arrange();
        bool thrown = false;
        try {
            // The constructor is expected to throw, in which case there is no manager object to
            // close.
            ScanManager twain(window.hwnd());
        } catch (const CDSManagerConstructionError&) {
            thrown = true;
            EXPECT_NE(ConnectionFailure(window).find(c.message), std::string::npos) << ConnectionFailure(window);
        }
        // The catch block checks only the message; a round in which nothing was thrown is caught
        // here.
        EXPECT_TRUE(thrown);
        // An arranged failure that was not used up would otherwise hit the window of the next
        // round.
        win32layer::test::ClearFailures();
    }
}

TEST(InterruptWatchDeathTest, ASignalAfterTheWatchHasEndedLeavesTheExitStatusAlone) {
    // Once the outcome is decided (the image perhaps saved), a signal in the
    // tool's teardown once turned its exit status into a death by signal.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the signals cannot touch the test run. The inner
    // braces end the watch before either is sent. SIGTERM and SIGPIPE end a process by default,
    // and only a normal exit with status 0 passes.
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
