// The C interface at its boundary, against the scripted Data Source
// Manager: each function's triplets and status, the condition code one call
// away, the library's own codes for calls out of order and bad arguments,
// and exceptions of the classes turned into codes. The C++ suites prove the
// behaviour behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "c_manager_test.h"

namespace {

using testhost::Triplet;
using testhost::PumpPending;
using testhost::PumpWatchdog;

using testhost::kSource;
// The triplet that korvane_default_source sends. One test scripts an answer for it with
// SetHandler, and the DefaultSourceFails case leaves it unscripted and expects it as the single
// call in the log.
constexpr Triplet kGetDefault{DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT};

// Where a case starts: each state includes the ones before it.
enum class From { Connected, Open, Enabled, Ready, Transferring };

// Starts with a manager that is connected and has no source open, which is From::Connected; Reach
// takes it further. A test that destroys the manager itself sets the pointer to null afterwards,
// so that nothing later works on a handle that is gone.
class CInterface : public testhost::CManagerTest {
protected:
    void SetUp() override {
        CManagerTest::SetUp();
        Create();
    }

    // Walks through the states in the order of the enumerators, so that order is part of the
    // logic: From::Ready, for example, opens, enables and delivers the ready event but starts no
    // image. A step that fails records a fatal failure and leaves Reach at once, so the later
    // steps are not tried from a state that was not reached.
    void Reach(From state) {
        // Set before the source is opened, so that whichever state is asked for, the scripted
        // source already has this image to serve.
        dsm().SetImage(image);
        if (state >= From::Open) {
            ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
        }
        if (state >= From::Enabled) {
            ASSERT_EQ(korvane_enable(manager, 0), KORVANE_SUCCESS);
        }
        // Posting alone changes nothing: the message has to be pumped before the library hears of
        // it. The ready state comes from this pump and not from a korvane_wait_ready, so no wait
        // is needed to get here. Without it korvane_start_image would answer KORVANE_WRONG_STATE,
        // as the StartImageNotReady case shows.
        if (state >= From::Ready) {
            ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
            PumpPending();
        }
        // Starting the image also allocates the strip buffer from the sizes the source names, so a
        // case that begins here has memory to read into and a size to be checked against.
        if (state >= From::Transferring) {
            ASSERT_EQ(korvane_start_image(manager), KORVANE_SUCCESS);
        }
        // Forgets the calls made on the way, so that a case lists only what it causes itself:
        // DisableEndsTheImageFirst expects two triplets and not the open, enable and setup before
        // them.
        dsm().ClearLog();
    }

    // 30 rows in strips of at most 8 make 8 + 8 + 8 + 6, so the first strip of an unscripted read
    // is not the last one.
    testhost::Image image{100, 100, 30, 8};
};

// ---- The whole acquisition ----------------------------------------------

TEST_F(CInterface, AcquiresAnImageStripByStripWithEveryTripletInOrder) {
    // 10 rows in strips of 4 come as 4, 4 and 2. The short last strip is intended: it shows that
    // the row count is taken from the strip and not from the first one. It is also where the 3
    // strips and the three kImageMemXfer entries below come from.
    dsm().SetImage(testhost::Image{64, 64, 10, 4});
    // The event is queued once the enable call has been answered, so it is already waiting when
    // korvane_wait_ready begins, and no second thread is needed.
    dsm().PostEventAfter(testhost::kEnableDs, MSG_XFERREADY);
    TW_IMAGEINFO info{};
    info.ImageWidth = 64;
    info.ImageLength = 10;
    info.BitsPerPixel = 8;
    // 150 is a whole number and passes through the 16.16 fixed-point TW_FIX32 without rounding,
    // which is why the test can compare the double for equality below.
    info.XResolution = FloatToFIX32(150);
    dsm().SetImageInfo(info);

    ASSERT_EQ(korvane_open_source(manager, kSource), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_set_resolution(manager, 150, 150), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_set_pixel_type(manager, KORVANE_PIXEL_GRAY), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_enable(manager, 0), KORVANE_SUCCESS);
    {
        // A lost ready event would leave this wait with nothing to end it; the watchdog makes that
        // a failed test. The block ends its life before the transfer begins.
        PumpWatchdog guard;
        ASSERT_EQ(korvane_wait_ready(manager), KORVANE_SUCCESS);
        ASSERT_FALSE(guard.fired());
    }
    korvane_image_info got{};
    // Image information can be had from the ready event on; asked for while the source is merely
    // enabled, it is refused as out of order (see ImageInfoBeforeReady).
    ASSERT_EQ(korvane_get_image_info(manager, &got), KORVANE_SUCCESS);
    EXPECT_EQ(got.width, 64);
    EXPECT_EQ(got.length, 10);
    EXPECT_EQ(got.bits_per_pixel, 8);
    EXPECT_EQ(got.x_resolution, 150.0);

    ASSERT_EQ(korvane_start_image(manager), KORVANE_SUCCESS);
    korvane_strip strip{};
    korvane_status status = KORVANE_SUCCESS;
    // Counts the rows received so far, which is also the offset the next strip must carry: 0, then
    // 4, then 8. A strip that was skipped or delivered twice would break the comparison.
    korvane_uint32 rows = 0;
    int strips = 0;
    // The last strip arrives together with KORVANE_XFER_DONE and still carries data, so the body
    // checks the strip first and the loop looks at the status afterwards. Any other status stops
    // the test at the assertion, so the loop cannot go on after an error.
    while (status == KORVANE_SUCCESS) {
        status = korvane_read_strip(manager, &strip);
        ASSERT_TRUE(status == KORVANE_SUCCESS || status == KORVANE_XFER_DONE) << status;
        ++strips;
        ASSERT_EQ(strip.y_offset, rows);
        // Holds for the short strip too: 2 rows of 64 bytes are 128 bytes written. Rows are
        // therefore unpadded in this image, which the indexing below relies on.
        ASSERT_EQ(strip.bytes_written, strip.rows * strip.bytes_per_row);
        const auto* bytes = static_cast<const unsigned char*>(strip.data);
        for (korvane_uint32 r = 0; r < strip.rows; ++r) {
            for (korvane_uint32 x = 0; x < strip.bytes_per_row; ++x) {
                // The library reuses one buffer for every strip, so the index into the data starts
                // again at row 0 while the expected byte is taken at the absolute row. In the
                // third strip r = 0 stands for image row 8.
                ASSERT_EQ(bytes[r * strip.bytes_per_row + x], testhost::ImageByte(rows + r, x));
            }
        }
        // Added only after the strip has been compared, since both the offset check and the
        // expected bytes need the count of the rows before it.
        rows += strip.rows;
    }
    EXPECT_EQ(rows, 10u);
    EXPECT_EQ(strips, 3);
    // Once the image is complete the next read says so again, with nothing.
    EXPECT_EQ(korvane_read_strip(manager, &strip), KORVANE_XFER_DONE);
    // The record still held the third strip before this call, so a null pointer proves that it was
    // cleared. The source is not asked again: FetchData answers from its xferDone flag, and the
    // expected list below has no fourth kImageMemXfer.
    EXPECT_EQ(strip.data, nullptr);
    EXPECT_EQ(strip.bytes_written, 0u);

    ASSERT_EQ(korvane_end_image(manager), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_disable(manager), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_close_source(manager), KORVANE_SUCCESS);
    ASSERT_EQ(korvane_manager_destroy(manager), KORVANE_SUCCESS);
    // The destroy is made here, and not left to the fixture, so that kCloseDsm is in the log when
    // it is compared.
    manager = nullptr;

    // The four kCapSet entries are one for the memory transfer mechanism, set while the source is
    // opened, two for the horizontal and vertical resolution, and one for the pixel type.
    // kProcessEvent is the ready event passed through during the wait. There is no kResetXfers,
    // because after the single image the source reports none pending.
    const std::vector<Triplet> expected{
        testhost::kGetFirst,      testhost::kOpenDs,        testhost::kCapSet,
        testhost::kCapSet,        testhost::kCapSet,        testhost::kCapSet,
        testhost::kEnableDs,      testhost::kProcessEvent,  testhost::kImageInfo,
        testhost::kSetupMemXfer,  testhost::kImageMemXfer,  testhost::kImageMemXfer,
        testhost::kImageMemXfer,  testhost::kEndXfer,       testhost::kDisableDs,
        testhost::kCloseDs,       testhost::kCloseDsm};
    EXPECT_EQ(dsm().Triplets(), expected);
    EXPECT_EQ(dsm().CountOf(testhost::kStatus), 0u) << "no condition code was asked for";
}

// Nothing is ended by the host here: the destroy alone has to walk back through the states in
// reverse, from the image to the connection. EndImage sends a reset only for a nonzero pending
// count, so none is expected for this single image.
TEST_F(CInterface, DestroyEndsTheImageDisablesAndClosesTheSourceFirst) {
    Reach(From::Transferring);
    ASSERT_EQ(korvane_manager_destroy(manager), KORVANE_SUCCESS);
    manager = nullptr;
    EXPECT_EQ(dsm().Triplets(), (std::vector<Triplet>{testhost::kEndXfer, testhost::kDisableDs,
                                                      testhost::kCloseDs, testhost::kCloseDsm}));
    EXPECT_FALSE(dsm().SourceOpen());
}

TEST_F(CInterface, ListsTheSourcesAndNamesTheDefaultOne) {
    // Added after the source of the fixture, so it takes index 1 in the list and index 2 is the
    // first one out of range.
    dsm().AddSource("Second Scanner");
    dsm().SetHandler(kGetDefault, [](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
        auto* identity = static_cast<TW_IDENTITY*>(data);
        std::strcpy(identity->ProductName, "Second Scanner");
        identity->Id = 2;
        return TWRC_SUCCESS;
    });
    korvane_source_list* list = nullptr;
    ASSERT_EQ(korvane_list_sources(manager, &list), KORVANE_SUCCESS);
    korvane_uint32 count = 0;
    ASSERT_EQ(korvane_source_list_count(list, &count), KORVANE_SUCCESS);
    ASSERT_EQ(count, 2u);
    const char* name = nullptr;
    ASSERT_EQ(korvane_source_list_name(list, 1, &name), KORVANE_SUCCESS);
    EXPECT_STREQ(name, "Second Scanner");
    // The index equals the count: the nearest value that must be refused, where a comparison off
    // by one would let it pass.
    EXPECT_EQ(korvane_source_list_name(list, 2, &name), KORVANE_BAD_ARGUMENT);
    EXPECT_EQ(korvane_source_list_release(list), KORVANE_SUCCESS);
    // Two sources take three calls, as the last kGetNext is the one that answers that there are no
    // more. Counting, naming and releasing work on the finished list and add nothing to the log.
    EXPECT_EQ(dsm().Triplets(),
              (std::vector<Triplet>{testhost::kGetFirst, testhost::kGetNext, testhost::kGetNext}));

    char buffer[KORVANE_NAME_SIZE];
    ASSERT_EQ(korvane_default_source(manager, buffer, sizeof(buffer)), KORVANE_SUCCESS);
    EXPECT_STREQ(buffer, "Second Scanner");
    // A buffer too small for the name gets none of it.
    char small[6] = "xxxxx";
    // "Second Scanner" needs 15 bytes with its terminator and the buffer has 6. The x characters
    // put there beforehand make the result telling: an empty string means that the call wrote a
    // terminator at the start, and neither left the buffer alone nor cut the name to fit.
    EXPECT_EQ(korvane_default_source(manager, small, sizeof(small)), KORVANE_BAD_ARGUMENT);
    EXPECT_STREQ(small, "");
}

// ---- One call at a time -----------------------------------------------------

struct Case {
    // Also becomes the name of the test in GoogleTest, so it must be unique in the table and
    // consist of letters, digits and underscores.
    const char* name;
    // The state is reached before the script runs, so a scripted refusal hits the call under test
    // and not the steps that lead to it.
    From from;
    // Runs after the log was cleared, so whatever it causes by pumping messages is part of the
    // expected triplets, as in NextImageAfterACloseRequestEndsTheBatch.
    std::function<void(testhost::Dsm&)> script;
    // May make more than one library call and check results of its own. The status it returns is
    // compared with the field below, while the condition belongs to the last library call it made.
    std::function<korvane_status(korvane_manager*)> call;
    korvane_status status;
    std::vector<Triplet> sent;   // without the DAT_STATUS of the condition
    // What korvane_condition_code must report afterwards. When both flags below are false, the
    // library gives this code without asking anybody, such as TWCC_SEQERROR for a call out of
    // order or TWCC_BADVALUE for a bad argument.
    TW_UINT16 condition;
    // At most one of these two flags is true in a case. It is set when the failure was the answer
    // of the source itself, so that only the source can explain it.
    bool askedOfSource;          // DAT_STATUS sent, with the source as destination
    // Set when the failed request went to the Data Source Manager, such as opening, closing or
    // choosing a source. The test tells it from the flag above by the missing destination.
    bool askedOfManager;         // DAT_STATUS sent, with no destination
};

// GoogleTest finds this function by the type of its argument and uses it in failure messages;
// without it a case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// EachCall calls the script of every case without testing it, and calling an empty std::function
// throws, so a case with nothing to script names this one.
void NoScript(testhost::Dsm&) {}

// DAT_IMAGEMEMXFER answered with success and a strip of this geometry.
std::function<void(testhost::Dsm&)> ServeStrip(TW_UINT16 compression, TW_UINT32 bytesPerRow, TW_UINT32 rows,
                                               TW_UINT32 bytesWritten) {
    // Both lambdas capture by value, because the handler runs long after ServeStrip has returned:
    // the table is built when the program starts, and the strip is served when its test reads it.
    return [=](testhost::Dsm& d) {
        d.SetHandler(testhost::kImageMemXfer,
                     [=](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) -> TW_UINT16 {
                         // Only the description of the strip is written. The memory fields stay as
                         // they were lent, so FetchData does not refuse the block for a rewritten
                         // buffer, and the geometry alone decides whether the strip is accepted.
                         auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
                         // Selects the check. With TWCP_PACKBITS, 8 rows of 40000 bytes are
                         // accepted although 320000 bytes would not fit, because compressed data
                         // is judged by its byte count alone, and the host still gets the 8 rows
                         // as the source stated them.
                         block.Compression = compression;
                         block.BytesPerRow = bytesPerRow;
                         block.Columns = 1;
                         // For uncompressed rows the span must fit the 65536 bytes lent. Two rows
                         // of 40000 bytes span 80000 and are refused. 0x10000 rows of 0x10000
                         // bytes span 2^32, which in 32 bits would wrap to 0 and pass, hence the
                         // 64-bit product in UncompressedStripFits.
                         block.Rows = rows;
                         block.XOffset = 0;
                         block.YOffset = 0;
                         // Checked apart from the rows: 0x10000 bytes fill the buffer exactly and
                         // are accepted, 0x10001 are one too many. Fewer bytes than the rows span
                         // is no failure: 8 rows of 100 bytes with 250 written are handed out as
                         // the 2 rows that are complete.
                         block.BytesWritten = bytesWritten;
                         return TWRC_SUCCESS;
                     });
    };
}

// Reads one strip and checks the rows it describes.
korvane_status ReadStripOfRows(korvane_manager* m, korvane_uint32 rows) {
    // Filled with 0xAB before the call, so that an expected row count of 0 can only be met by a
    // call that cleared the record; an untouched one would read 0xABABABAB.
    korvane_strip strip;
    std::memset(&strip, 0xAB, sizeof(strip));
    const korvane_status status = korvane_read_strip(m, &strip);
    EXPECT_EQ(strip.rows, rows);
    return status;
}

korvane_status GetPixelType(korvane_manager* m, korvane_uint16 expected) {
    korvane_uint16 value = 0;
    const korvane_status status = korvane_get_pixel_type(m, &value);
    // After a failure the value must be 0 whatever the caller passed as expected, so a host that
    // overlooks the status does not pick up a stray pixel type.
    EXPECT_EQ(value, status == KORVANE_SUCCESS ? expected : 0);
    return status;
}

korvane_status GetCapability(korvane_manager* m, TW_UINT16 cap, korvane_uint16 type,
                             korvane_uint32 value) {
    // The starting values differ from every type and value the table expects on success, so a call
    // that reports success without writing its results fails here. After a failure the results are
    // not looked at, and such cases pass 0 for both.
    korvane_uint16 gotType = 0xFFFF;
    korvane_uint32 got = 0xDEADBEEF;
    const korvane_status status = korvane_get_capability(m, cap, &gotType, &got);
    if (status == KORVANE_SUCCESS) {
        EXPECT_EQ(gotType, type);
        EXPECT_EQ(got, value);
    }
    return status;
}

// Scripts the answer to MSG_GETCURRENT alone, which is the request the getters in the table send
// (kCapGetCurrent). The container kind and its bytes are given separately, so a case can also pair
// an unknown kind with well-formed bytes.
void Answer(testhost::Dsm& d, TW_UINT16 cap, TW_UINT16 conType, std::vector<unsigned char> bytes) {
    d.SetCapabilityAnswer(cap, MSG_GETCURRENT, TWRC_SUCCESS, conType, bytes);
}

// Each entry runs as a test of its own with a new fixture, so the order has no effect and no entry
// sees what another one scripted.
const Case kCases[] = {
    {"OpenByName", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_open_source(m, kSource); }, KORVANE_SUCCESS,
     {testhost::kGetFirst, testhost::kOpenDs, testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"OpenUnknownName", From::Connected, [](testhost::Dsm& d) { d.SetConditionCode(TWCC_NODS); },
     [](korvane_manager* m) { return korvane_open_source(m, "Nobody"); }, KORVANE_END_OF_LIST,
     {testhost::kGetFirst, testhost::kGetNext}, TWCC_NODS, false, true},
    {"OpenNullName", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_open_source(m, nullptr); }, KORVANE_BAD_ARGUMENT, {},
     TWCC_BADVALUE, false, false},
    {"OpenTwice", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_open_source(m, kSource); }, KORVANE_WRONG_STATE, {},
     TWCC_SEQERROR, false, false},
    {"OpenRefusingMemoryTransfer", From::Connected,
     [](testhost::Dsm& d) { d.SetResult(testhost::kCapSet, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_open_source(m, kSource); }, KORVANE_FAILURE,
     {testhost::kGetFirst, testhost::kOpenDs, testhost::kCapSet, testhost::kCloseDs}, TWCC_BADVALUE,
     false, false},
    {"OpenRefusingMemoryTransferAndItsClose", From::Connected,
     [](testhost::Dsm& d) {
         // The refusal is queued for one answer, while the refusal of the close stays in force.
         // The memory transfer mode is refused first, and then the source cannot be closed again
         // either. As the close was the last request and goes to the manager, the condition is
         // asked there; when the close succeeds, the library reports its own TWCC_BADVALUE
         // instead.
         d.QueueResult(testhost::kCapSet, TWRC_FAILURE);
         d.SetResult(testhost::kCloseDs, TWRC_FAILURE);
     },
     [](korvane_manager* m) {
         const korvane_status status = korvane_open_source(m, kSource);
         // Checked inside the call, because the table compares only triplets, status and condition
         // and would not notice which state was left behind.
         EXPECT_TRUE(testhost::Dsm::Get().SourceOpen()) << "still open, as the header says";
         return status;
     },
     KORVANE_FAILURE, {testhost::kGetFirst, testhost::kOpenDs, testhost::kCapSet, testhost::kCloseDs},
     TWCC_SUCCESS, false, true},
    {"OpenUnderIdZeroRefusingMemoryTransfer", From::Connected,
     [](testhost::Dsm& d) {
         // The source can be neither addressed nor closed: the caller's
         // order is not at fault.
         d.SetHandler(testhost::kOpenDs, [](const testhost::Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
             // The library takes an Id of 0 to mean that no source is open; PrepareImageBlock, for
             // one, refuses it as out of order. That is why the expected list ends without
             // kCloseDs, and why the status still has to be KORVANE_FAILURE and not
             // KORVANE_WRONG_STATE.
             static_cast<TW_IDENTITY*>(data)->Id = 0;
             return TW_UINT16{TWRC_SUCCESS};
         });
         d.SetResult(testhost::kCapSet, 0x101);
     },
     [](korvane_manager* m) { return korvane_open_source(m, kSource); }, KORVANE_FAILURE,
     {testhost::kGetFirst, testhost::kOpenDs, testhost::kCapSet}, TWCC_BADVALUE, false, false},
    {"ChooseInDialog", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_choose_source(m); }, KORVANE_SUCCESS,
     {testhost::kUserSelect, testhost::kOpenDs, testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"ChooseCancelled", From::Connected, [](testhost::Dsm& d) { d.SetUserSelect(TWRC_CANCEL); },
     [](korvane_manager* m) { return korvane_choose_source(m); }, KORVANE_CANCEL,
     {testhost::kUserSelect}, TWCC_SUCCESS, false, true},
    {"CloseWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_close_source(m); }, KORVANE_WRONG_STATE, {},
     TWCC_SEQERROR, false, false},
    {"CloseRefusedByTheManager", From::Open, [](testhost::Dsm& d) { d.SetResult(testhost::kCloseDs, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_close_source(m); }, KORVANE_FAILURE, {testhost::kCloseDs},
     TWCC_SUCCESS, false, true},
    {"CloseFailingToDisableAsksTheSource", From::Enabled,
     [](testhost::Dsm& d) { d.SetResult(testhost::kDisableDs, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_close_source(m); }, KORVANE_FAILURE, {testhost::kDisableDs},
     TWCC_SUCCESS, true, false},
    {"CloseFailingToEndTheImageAsksTheSource", From::Transferring,
     [](testhost::Dsm& d) { d.SetResult(testhost::kEndXfer, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_close_source(m); }, KORVANE_FAILURE, {testhost::kEndXfer},
     TWCC_SUCCESS, true, false},
    {"CloseEnabledSourceDisablesFirst", From::Enabled, NoScript,
     [](korvane_manager* m) { return korvane_close_source(m); }, KORVANE_SUCCESS,
     {testhost::kDisableDs, testhost::kCloseDs}, TWCC_SUCCESS, false, false},
    {"SourceNameWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) {
         char name[KORVANE_NAME_SIZE];
         return korvane_source_name(m, name, sizeof(name));
     },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"SourceName", From::Open, NoScript,
     [](korvane_manager* m) {
         char name[KORVANE_NAME_SIZE];
         const korvane_status status = korvane_source_name(m, name, sizeof(name));
         // The expected list is empty: the name is known from the opening, and asking for it sends
         // nothing to the source.
         EXPECT_STREQ(name, kSource);
         return status;
     },
     KORVANE_SUCCESS, {}, TWCC_SUCCESS, false, false},
    {"DefaultSourceFails", From::Connected, NoScript,
     [](korvane_manager* m) {
         char name[KORVANE_NAME_SIZE];
         // With no answer scripted for kGetDefault the request fails. No source takes part in it,
         // so the condition is asked without a destination.
         return korvane_default_source(m, name, sizeof(name));
     },
     KORVANE_FAILURE, {kGetDefault}, TWCC_SUCCESS, false, true},

    {"SetResolution", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_resolution(m, 300, 200); }, KORVANE_SUCCESS,
     {testhost::kCapSet, testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetResolutionTakenApproximately", From::Open,
     [](testhost::Dsm& d) { d.QueueResult(testhost::kCapSet, TWRC_CHECKSTATUS); },
     [](korvane_manager* m) { return korvane_set_resolution(m, 300, 300); }, KORVANE_CHECK_STATUS,
     {testhost::kCapSet, testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetResolutionRefused", From::Open,
     [](testhost::Dsm& d) {
         // Refuses every capability from now on, yet one kCapSet is expected: once the first
         // resolution is refused, the second is not tried. An approximate answer is different:
         // SetResolutionTakenApproximately sends both and reports KORVANE_CHECK_STATUS although
         // the second was taken as it is.
         d.SetResult(testhost::kCapSet, TWRC_FAILURE);
         d.SetConditionCode(TWCC_BADVALUE);
     },
     [](korvane_manager* m) { return korvane_set_resolution(m, 300, 300); }, KORVANE_FAILURE,
     {testhost::kCapSet}, TWCC_BADVALUE, true, false},
    {"SetResolutionNotANumber", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_resolution(m, std::nan(""), 300); },
     KORVANE_BAD_ARGUMENT, {}, TWCC_BADVALUE, false, false},
    {"SetResolutionBeyondFix32", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_resolution(m, 300, 40000); }, KORVANE_BAD_ARGUMENT,
     {}, TWCC_BADVALUE, false, false},
    {"SetResolutionWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_set_resolution(m, 300, 300); }, KORVANE_WRONG_STATE,
     {}, TWCC_SEQERROR, false, false},
    {"GetResolution", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, ICAP_XRESOLUTION, TWON_ONEVALUE,
                testhost::OneValueBytes(TWTY_FIX32, testhost::Fix32Item(FloatToFIX32(300))));
         // 150.5 has a fraction that 16.16 fixed point holds exactly, so equality can be tested,
         // and it shows that the fraction is not dropped. It differs from the other resolution, so
         // swapped axes would be noticed as well.
         Answer(d, ICAP_YRESOLUTION, TWON_ONEVALUE,
                testhost::OneValueBytes(TWTY_FIX32, testhost::Fix32Item(FloatToFIX32(150.5f))));
     },
     [](korvane_manager* m) {
         double x = 0;
         double y = 0;
         const korvane_status status = korvane_get_resolution(m, &x, &y);
         EXPECT_EQ(x, 300.0);
         EXPECT_EQ(y, 150.5);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent, testhost::kCapGetCurrent}, TWCC_SUCCESS, false,
     false},
    {"GetResolutionNullPointer", From::Open, NoScript,
     [](korvane_manager* m) {
         // One good pointer does not get half an answer: the null one is refused before either
         // resolution is asked for, so the log stays empty.
         double x = 0;
         return korvane_get_resolution(m, &x, nullptr);
     },
     KORVANE_BAD_ARGUMENT, {}, TWCC_BADVALUE, false, false},
    {"GetPixelType", From::Open,
     [](testhost::Dsm& d) {
         // A nonzero pixel type, since GetPixelType starts its variable at 0 and could not tell an
         // answer of 0 from none.
         Answer(d, ICAP_PIXELTYPE, TWON_ONEVALUE, testhost::OneValueBytes(TWTY_UINT16, TWPT_RGB));
     },
     [](korvane_manager* m) { return GetPixelType(m, TWPT_RGB); }, KORVANE_SUCCESS,
     {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetPixelTypeFails", From::Open, [](testhost::Dsm& d) { d.SetConditionCode(TWCC_BADCAP); },
     [](korvane_manager* m) { return GetPixelType(m, 0); }, KORVANE_FAILURE,
     {testhost::kCapGetCurrent}, TWCC_BADCAP, true, false},
    {"SetPixelType", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_pixel_type(m, KORVANE_PIXEL_BW); }, KORVANE_SUCCESS,
     {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"GetBitDepthFromEnumeration", From::Open,
     [](testhost::Dsm& d) {
         // The current index is 2 and the default index 1, so the right answer is the third item,
         // 24. Reading the default by mistake would give 8.
         Answer(d, ICAP_BITDEPTH, TWON_ENUMERATION,
                testhost::EnumerationBytes(TWTY_UINT16, {1, 8, 24}, 2, 1));
     },
     [](korvane_manager* m) {
         korvane_uint16 bits = 0;
         const korvane_status status = korvane_get_bit_depth(m, &bits);
         EXPECT_EQ(bits, 24);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"SetBitDepth", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_bit_depth(m, 8); }, KORVANE_SUCCESS,
     {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"GetBrightnessFromRange", From::Open,
     [](testhost::Dsm& d) {
         // The current value comes last, after minimum, maximum, step and default: -1 against a
         // default of 0. Being negative, it also tests the sign of the fixed-point conversion.
         Answer(d, ICAP_BRIGHTNESS, TWON_RANGE,
                testhost::RangeBytes(TWTY_FIX32, testhost::Fix32Item(FloatToFIX32(-1000)),
                                     testhost::Fix32Item(FloatToFIX32(1000)),
                                     testhost::Fix32Item(FloatToFIX32(1)), 0,
                                     testhost::Fix32Item(FloatToFIX32(-1))));
     },
     [](korvane_manager* m) {
         double value = 0;
         const korvane_status status = korvane_get_brightness(m, &value);
         EXPECT_EQ(value, -1.0) << "-1 is a brightness, not a failure";
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"SetContrast", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_contrast(m, 12.5); }, KORVANE_SUCCESS,
     {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetBrightnessInfinite", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_brightness(m, HUGE_VAL); }, KORVANE_BAD_ARGUMENT,
     {}, TWCC_BADVALUE, false, false},
    {"GetArea", From::Open,
     [](testhost::Dsm& d) {
         // Left and top stay 0. Both 8.5 and 11 can be held exactly in fixed point, so the doubles
         // below are compared for equality.
         TW_IMAGELAYOUT layout{};
         layout.Frame.Right = FloatToFIX32(8.5f);
         layout.Frame.Bottom = FloatToFIX32(11);
         d.SetImageLayout(layout);
     },
     [](korvane_manager* m) {
         korvane_area area{};
         const korvane_status status = korvane_get_area(m, &area);
         EXPECT_EQ(area.right, 8.5);
         EXPECT_EQ(area.bottom, 11.0);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kImageLayoutGet}, TWCC_SUCCESS, false, false},
    {"SetArea", From::Open, [](testhost::Dsm& d) { d.SetResult(testhost::kImageLayoutSet, TWRC_SUCCESS); },
     [](korvane_manager* m) {
         // The members are left, top, right and bottom. The library reads the present layout
         // before it sets the new one, so two triplets are expected for one call.
         const korvane_area area{1, 2, 3, 4.25};
         return korvane_set_area(m, &area);
     },
     KORVANE_SUCCESS, {testhost::kImageLayoutGet, testhost::kImageLayoutSet}, TWCC_SUCCESS, false,
     false},
    {"SetAreaUpsideDown", From::Open, NoScript,
     [](korvane_manager* m) {
         // The top edge, 4, lies below the bottom edge, 2. The area is judged before the layout is
         // read, so nothing is sent.
         const korvane_area area{1, 4, 3, 2};
         return korvane_set_area(m, &area);
     },
     KORVANE_BAD_ARGUMENT, {}, TWCC_BADVALUE, false, false},

    {"GetCapabilitySignedOneValue", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, CAP_XFERCOUNT, TWON_ONEVALUE, testhost::OneValueBytes(TWTY_INT16, 0xFFFF));
     },
     [](korvane_manager* m) {
         // The 16-bit item 0xFFFF is -1 and has to be widened with its sign to 0xFFFFFFFF; widened
         // as an unsigned value it would arrive as 65535.
         return GetCapability(m, CAP_XFERCOUNT, KORVANE_ITEM_INT16, 0xFFFFFFFFu);
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetCapabilityEnumeration", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, ICAP_UNITS, TWON_ENUMERATION, testhost::EnumerationBytes(TWTY_UINT16, {0, 1, 2}, 1, 0));
     },
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, KORVANE_ITEM_UINT16, 1); },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetCapabilitySignedEnumeration", From::Open,
     [](testhost::Dsm& d) {
         // The same widening, for an item inside an enumeration: current index 1 selects 0xFFFF,
         // which must arrive as -1 and not as 65535.
         Answer(d, CAP_XFERCOUNT, TWON_ENUMERATION, testhost::EnumerationBytes(TWTY_INT16, {1, 0xFFFF}, 1, 0));
     },
     [](korvane_manager* m) { return GetCapability(m, CAP_XFERCOUNT, KORVANE_ITEM_INT16, 0xFFFFFFFFu); },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetCapabilitySignedRange", From::Open,
     [](testhost::Dsm& d) { Answer(d, ICAP_UNITS, TWON_RANGE, testhost::RangeBytes(TWTY_INT8, 0x80, 0x7F, 1, 0, 0xFE)); },
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, KORVANE_ITEM_INT8, 0xFFFFFFFEu); },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetCapabilityInt32Enumeration", From::Open,
     [](testhost::Dsm& d) {
         // Already 32 bits wide, so the bits of -16 must pass through unchanged.
         Answer(d, ICAP_UNITS, TWON_ENUMERATION, testhost::EnumerationBytes(TWTY_INT32, {0xFFFFFFF0u}, 0, 0));
     },
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, KORVANE_ITEM_INT32, 0xFFFFFFF0u); },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetCapabilityArrayHasNoCurrentValue", From::Open,
     [](testhost::Dsm& d) { Answer(d, ICAP_UNITS, TWON_ARRAY, testhost::ArrayBytes(TWTY_UINT16, {0, 1})); },
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, 0, 0); }, KORVANE_FAILURE,
     {testhost::kCapGetCurrent}, TWCC_BADVALUE, false, false},
    {"GetCapabilityOfUnknownContainerKind", From::Open,
     [](testhost::Dsm& d) { Answer(d, ICAP_UNITS, 0x0099, testhost::OneValueBytes(TWTY_UINT16, 1)); },
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, 0, 0); }, KORVANE_FAILURE,
     {testhost::kCapGetCurrent}, TWCC_BADCAP, false, false},
    {"SetCapability", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_capability(m, CAP_XFERCOUNT, KORVANE_ITEM_INT16, 0xFFFF); },
     KORVANE_SUCCESS, {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetCapabilityOfNoScalarItemType", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_capability(m, ICAP_UNITS, TWTY_FRAME, 0); },
     KORVANE_BAD_ARGUMENT, {}, TWCC_BADVALUE, false, false},
    {"GetCapabilityWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) { return GetCapability(m, ICAP_UNITS, 0, 0); }, KORVANE_WRONG_STATE, {},
     TWCC_SEQERROR, false, false},

    {"EnableWithItsDialog", From::Open, NoScript,
     [](korvane_manager* m) {
         const korvane_status status = korvane_enable(m, 1);
         // The status would be the same with the dialog hidden, so the record the source received
         // is read back from the log.
         EXPECT_EQ(testhost::Dsm::Get().Last(testhost::kEnableDs)->RecordAs<TW_USERINTERFACE>().ShowUI, 1);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kEnableDs}, TWCC_SUCCESS, false, false},
    {"EnableRefused", From::Open,
     [](testhost::Dsm& d) {
         d.SetResult(testhost::kEnableDs, TWRC_FAILURE);
         d.SetConditionCode(TWCC_OPERATIONERROR);
     },
     [](korvane_manager* m) { return korvane_enable(m, 0); }, KORVANE_FAILURE, {testhost::kEnableDs},
     TWCC_OPERATIONERROR, true, false},
    // An answer in the library's own block would read as one of its codes.
    {"EnableAnsweredInTheLibrarysOwnBlock", From::Open,
     [](testhost::Dsm& d) {
         // Passed on unchanged, this answer would tell the host that it had called out of order.
         // It becomes KORVANE_FAILURE, and the source is still asked for its condition, which does
         // not happen for a real KORVANE_WRONG_STATE.
         d.SetResult(testhost::kEnableDs, KORVANE_WRONG_STATE);
         d.SetConditionCode(TWCC_OPERATIONERROR);
     },
     [](korvane_manager* m) { return korvane_enable(m, 0); }, KORVANE_FAILURE, {testhost::kEnableDs},
     TWCC_OPERATIONERROR, true, false},
    {"EnableWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_enable(m, 0); }, KORVANE_WRONG_STATE, {}, TWCC_SEQERROR,
     false, false},
    {"EnableTwice", From::Enabled, NoScript, [](korvane_manager* m) { return korvane_enable(m, 0); },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"WaitWhenNotEnabled", From::Open, NoScript, [](korvane_manager* m) { return korvane_wait_ready(m); },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"WaitEndsOnCloseRequest", From::Enabled,
     [](testhost::Dsm& d) { d.PostEvent(MSG_CLOSEDSREQ); },
     [](korvane_manager* m) {
         PumpWatchdog guard;
         // The close request is already in the queue when the wait begins, so the expected
         // kProcessEvent comes from the pumping of the wait itself.
         const korvane_status status = korvane_wait_ready(m);
         EXPECT_FALSE(guard.fired()) << "the close request did not end the wait";
         return status;
     },
     KORVANE_CANCEL, {testhost::kProcessEvent}, TWCC_SUCCESS, false, false},
    {"DisableWhenNotEnabled", From::Open, NoScript, [](korvane_manager* m) { return korvane_disable(m); },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"DisableEndsTheImageFirst", From::Transferring, NoScript,
     [](korvane_manager* m) { return korvane_disable(m); }, KORVANE_SUCCESS,
     {testhost::kEndXfer, testhost::kDisableDs}, TWCC_SUCCESS, false, false},
    {"ImageInfoWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) {
         korvane_image_info info;
         return korvane_get_image_info(m, &info);
     },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"ImageInfoBeforeReady", From::Enabled, NoScript,
     [](korvane_manager* m) {
         korvane_image_info info;
         return korvane_get_image_info(m, &info);
     },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"ImageInfoRefused", From::Ready, NoScript,
     [](korvane_manager* m) {
         korvane_image_info info;
         // No image information was scripted for this source, so it refuses the request although
         // the state is right. That makes it a failure of the source, whose condition is asked,
         // and not a call out of order.
         return korvane_get_image_info(m, &info);
     },
     KORVANE_FAILURE, {testhost::kImageInfo}, TWCC_SUCCESS, true, false},
    {"StartImageNotReady", From::Enabled, NoScript,
     [](korvane_manager* m) { return korvane_start_image(m); }, KORVANE_WRONG_STATE, {}, TWCC_SEQERROR,
     false, false},
    {"StartImageSetupRefused", From::Ready,
     [](testhost::Dsm& d) { d.SetSetupMemXfer(0, 0, 0, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_start_image(m); }, KORVANE_FAILURE,
     {testhost::kSetupMemXfer}, TWCC_SUCCESS, true, false},
    {"ReadStripBeforeStart", From::Ready, NoScript,
     [](korvane_manager* m) {
         korvane_strip strip;
         // The image is ready but not started, so there is no buffer yet. FetchData stops before
         // the source is called, which would otherwise be handed a block without memory.
         return korvane_read_strip(m, &strip);
     },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"ReadStripCancelledBySource", From::Transferring, [](testhost::Dsm& d) { d.SetCancelAtStrip(1); },
     [](korvane_manager* m) {
         korvane_strip strip;
         std::memset(&strip, 0xAB, sizeof(strip));
         // A cancel keeps its own status, and the source is asked for the condition. A strip
         // refused by the library's own check is treated differently: KORVANE_FAILURE with
         // TWCC_BADVALUE and no question to the source.
         const korvane_status status = korvane_read_strip(m, &strip);
         EXPECT_EQ(strip.data, nullptr) << "a strip that was not read is zeroed";
         return status;
     },
     KORVANE_CANCEL, {testhost::kImageMemXfer}, TWCC_SUCCESS, true, false},
    // The buffer is the scripted source's preferred 64 KiB.
    {"ReadStripRowsPastTheBuffer", From::Transferring, ServeStrip(TWCP_NONE, 40000, 2, 100),
     [](korvane_manager* m) { return ReadStripOfRows(m, 0); }, KORVANE_FAILURE, {testhost::kImageMemXfer},
     TWCC_BADVALUE, false, false},
    {"ReadStripRowsWrappingIn32Bits", From::Transferring, ServeStrip(TWCP_NONE, 0x10000, 0x10000, 100),
     [](korvane_manager* m) { return ReadStripOfRows(m, 0); }, KORVANE_FAILURE, {testhost::kImageMemXfer},
     TWCC_BADVALUE, false, false},
    {"ReadStripBytesPastTheBuffer", From::Transferring, ServeStrip(TWCP_NONE, 1, 1, 0x10001),
     [](korvane_manager* m) { return ReadStripOfRows(m, 0); }, KORVANE_FAILURE, {testhost::kImageMemXfer},
     TWCC_BADVALUE, false, false},
    {"ReadStripOfRowsItsBytesDoNotCoverGivesTheWrittenRows", From::Transferring,
     ServeStrip(TWCP_NONE, 100, 8, 250), [](korvane_manager* m) { return ReadStripOfRows(m, 2); },
     KORVANE_SUCCESS, {testhost::kImageMemXfer}, TWCC_SUCCESS, false, false},
    {"ReadStripCompressedKeepsItsRows", From::Transferring, ServeStrip(TWCP_PACKBITS, 40000, 8, 250),
     [](korvane_manager* m) { return ReadStripOfRows(m, 8); }, KORVANE_SUCCESS, {testhost::kImageMemXfer},
     TWCC_SUCCESS, false, false},
    // A JPEG stream cut at the buffer's end: its rows cannot be told.
    {"ReadStripJpegOfUnknownRowsFillingTheBuffer", From::Transferring,
     ServeStrip(TWCP_JPEG, TWON_DONTCARE32, TWON_DONTCARE32, 0x10000),
     [](korvane_manager* m) { return ReadStripOfRows(m, TWON_DONTCARE32); }, KORVANE_SUCCESS,
     {testhost::kImageMemXfer}, TWCC_SUCCESS, false, false},
    {"ReadStripJpegBytesPastTheBuffer", From::Transferring,
     ServeStrip(TWCP_JPEG, TWON_DONTCARE32, TWON_DONTCARE32, 0x10001),
     [](korvane_manager* m) { return ReadStripOfRows(m, 0); }, KORVANE_FAILURE, {testhost::kImageMemXfer},
     TWCC_BADVALUE, false, false},
    {"ReadStripNullRecord", From::Transferring, NoScript,
     [](korvane_manager* m) { return korvane_read_strip(m, nullptr); }, KORVANE_BAD_ARGUMENT, {},
     TWCC_BADVALUE, false, false},
    {"EndImageWithoutOne", From::Enabled, NoScript, [](korvane_manager* m) { return korvane_end_image(m); },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"EndImageDiscardsPendingOnes", From::Transferring,
     [](testhost::Dsm& d) { d.SetPendingCount(2); },
     [](korvane_manager* m) { return korvane_end_image(m); }, KORVANE_SUCCESS,
     {testhost::kEndXfer, testhost::kResetXfers}, TWCC_SUCCESS, false, false},

    {"GetFeederEnabled", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, CAP_FEEDERENABLED, TWON_ONEVALUE, testhost::OneValueBytes(TWTY_BOOL, 7));
     },
     [](korvane_manager* m) {
         // Starts at -1, which is neither of the two possible answers, so a value that was not
         // written is noticed. The scripted 7 must come back as 1, so that a host may compare with
         // 1.
         korvane_int32 enabled = -1;
         const korvane_status status = korvane_get_feeder_enabled(m, &enabled);
         EXPECT_EQ(enabled, 1) << "any nonzero answer is 1";
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"GetFeederLoadedFails", From::Open, [](testhost::Dsm& d) { d.SetConditionCode(TWCC_BADCAP); },
     [](korvane_manager* m) {
         korvane_int32 loaded = 0;
         return korvane_get_feeder_loaded(m, &loaded);
     },
     KORVANE_FAILURE, {testhost::kCapGetCurrent}, TWCC_BADCAP, true, false},
    {"GetDuplex", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, CAP_DUPLEX, TWON_ONEVALUE, testhost::OneValueBytes(TWTY_UINT16, TWDX_1PASSDUPLEX));
     },
     [](korvane_manager* m) {
         korvane_uint16 duplex = 0;
         const korvane_status status = korvane_get_duplex(m, &duplex);
         EXPECT_EQ(duplex, KORVANE_DUPLEX_ONE_PASS);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"SetDuplexEnabled", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_duplex_enabled(m, 5); }, KORVANE_SUCCESS,
     {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetFeederEnabledWithoutSource", From::Connected, NoScript,
     [](korvane_manager* m) { return korvane_set_feeder_enabled(m, 1); }, KORVANE_WRONG_STATE, {},
     TWCC_SEQERROR, false, false},
    {"GetXferCountAll", From::Open,
     [](testhost::Dsm& d) {
         Answer(d, CAP_XFERCOUNT, TWON_ONEVALUE, testhost::OneValueBytes(TWTY_INT16, 0xFFFF));
     },
     [](korvane_manager* m) {
         korvane_int32 count = 0;
         const korvane_status status = korvane_get_xfer_count(m, &count);
         // TWAIN uses -1 for as many pages as there are. The 16-bit 0xFFFF must therefore keep its
         // sign when it becomes a 32-bit count and not turn into 65535 pages.
         EXPECT_EQ(count, -1);
         return status;
     },
     KORVANE_SUCCESS, {testhost::kCapGetCurrent}, TWCC_SUCCESS, false, false},
    {"SetXferCount", From::Open, NoScript, [](korvane_manager* m) { return korvane_set_xfer_count(m, 3); },
     KORVANE_SUCCESS, {testhost::kCapSet}, TWCC_SUCCESS, false, false},
    {"SetXferCountZero", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_set_xfer_count(m, 0); }, KORVANE_BAD_ARGUMENT, {},
     TWCC_BADVALUE, false, false},
    {"WaitForRunsOut", From::Enabled, NoScript,
     [](korvane_manager* m) { return korvane_wait_ready_for(m, 0); }, KORVANE_TIMED_OUT, {},
     TWCC_SUCCESS, false, false},
    {"WaitForAReadyPage", From::Enabled, [](testhost::Dsm& d) { d.PostEvent(MSG_XFERREADY); },
     [](korvane_manager* m) {
         PumpWatchdog guard;
         // The event is queued before the wait starts, so the limit is not used up; the result has
         // to be success and not the KORVANE_TIMED_OUT that a limit of 0 gives in WaitForRunsOut.
         return korvane_wait_ready_for(m, 10000);
     },
     KORVANE_SUCCESS, {testhost::kProcessEvent}, TWCC_SUCCESS, false, false},
    {"WaitForWhenNotEnabled", From::Open, NoScript,
     [](korvane_manager* m) { return korvane_wait_ready_for(m, 0); }, KORVANE_WRONG_STATE, {},
     TWCC_SEQERROR, false, false},
    {"NextImageOfABatch", From::Transferring, [](testhost::Dsm& d) { d.SetPendingCount(2); },
     [](korvane_manager* m) {
         // With two pages pending, ending this one sends no reset, since a reset would discard
         // them. The next page can be started without a new ready event, and starting it asks the
         // source for its buffer sizes again. The status returned is that of the step to the next
         // page; the start is checked here.
         const korvane_status status = korvane_next_image(m);
         EXPECT_EQ(korvane_start_image(m), KORVANE_SUCCESS) << "ready again without a wait";
         return status;
     },
     KORVANE_SUCCESS, {testhost::kEndXfer, testhost::kSetupMemXfer}, TWCC_SUCCESS, false, false},
    {"ReadStripOfTheNextPageBeforeItsStart", From::Transferring, [](testhost::Dsm& d) { d.SetPendingCount(2); },
     [](korvane_manager* m) {
         // Between this call and the start of the next page the kept buffer still holds the page
         // before. FetchData refuses to read in that gap, so kEndXfer stays the only triplet.
         EXPECT_EQ(korvane_next_image(m), KORVANE_SUCCESS);
         return ReadStripOfRows(m, 0);
     },
     KORVANE_WRONG_STATE, {testhost::kEndXfer}, TWCC_SEQERROR, false, false},
    {"NextImageAfterACloseRequestEndsTheBatch", From::Transferring,
     [](testhost::Dsm& d) {
         d.SetPendingCount(2);
         d.PostEvent(MSG_CLOSEDSREQ);
         // Delivers the close request before the next page is asked for, which is why
         // kProcessEvent opens the expected list. The two pages still pending are then discarded
         // with a reset, and the host is told of a cancel and not of a next page.
         PumpPending();
     },
     [](korvane_manager* m) { return korvane_next_image(m); }, KORVANE_CANCEL,
     {testhost::kProcessEvent, testhost::kEndXfer, testhost::kResetXfers}, TWCC_SUCCESS, false, false},
    {"NextImageAfterTheLast", From::Transferring, NoScript,
     [](korvane_manager* m) { return korvane_next_image(m); }, KORVANE_END_OF_LIST,
     {testhost::kEndXfer}, TWCC_SUCCESS, false, false},
    {"NextImageWithoutOne", From::Enabled, NoScript, [](korvane_manager* m) { return korvane_next_image(m); },
     KORVANE_WRONG_STATE, {}, TWCC_SEQERROR, false, false},
    {"NextImageRefused", From::Transferring,
     [](testhost::Dsm& d) { d.SetResult(testhost::kEndXfer, TWRC_FAILURE); },
     [](korvane_manager* m) { return korvane_next_image(m); }, KORVANE_FAILURE, {testhost::kEndXfer},
     TWCC_SUCCESS, true, false},
};

// Joins the fixture that can reach a state with the table entry to be run from it.
class EachCall : public CInterface, public ::testing::WithParamInterface<Case> {};

TEST_P(EachCall, SendsItsTripletsAndReportsItsStatusAndCondition) {
    const Case& c = GetParam();
    // Must come before the script. SetResolutionRefused, for example, refuses every kCapSet, and
    // opening the source needs one for its transfer mode, so with the order reversed the source
    // could not be opened at all.
    Reach(c.from);
    c.script(dsm());
    EXPECT_EQ(c.call(manager), c.status);
    // Compared before the condition is asked for, as that question may itself send a DAT_STATUS.
    EXPECT_EQ(dsm().Triplets(), c.sent);
    EXPECT_EQ(Condition(), c.condition);
    const testhost::Call* asked = dsm().Last(testhost::kStatus);
    // The log has an entry here only if the library had to ask; a condition it already knows sends
    // nothing. This is how the table tells the library's own codes from those of the source or the
    // manager, even when the values are equal.
    EXPECT_EQ(asked != nullptr, c.askedOfSource || c.askedOfManager);
    if (asked != nullptr) {
        EXPECT_EQ(asked->hasDest, c.askedOfSource);
    }
    // Asked once: TWAIN answers DAT_STATUS about the request before it.
    EXPECT_EQ(Condition(), c.condition);
    // The second answer has to come from what the library kept. The count is 0 for conditions
    // nobody was asked about, hence at most one and not exactly one.
    EXPECT_LE(dsm().CountOf(testhost::kStatus), 1u);
}

// Names each test after its case, so that a failure or a filter shows the name and not an index.
INSTANTIATE_TEST_SUITE_P(CInterface, EachCall, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// ---- Bad arguments and construction ---------------------------------------

TEST(CInterfaceArguments, EveryFunctionRefusesANullManagerOrRecord) {
    double d = 0;
    korvane_uint16 u16 = 0;
    korvane_uint32 u32 = 0;
    korvane_int32 i32 = 0;
    char name[KORVANE_NAME_SIZE];
    korvane_area area{};
    korvane_image_info info{};
    korvane_strip strip{};
    korvane_source_list* list = nullptr;
    const char* text = nullptr;
    // Every pointer except the null one is valid, so nothing else can cause the refusal. Most
    // entries pass a null manager, the last ones a null place for the result. The two release
    // functions are left out because they accept null. The lambdas refer to the variables above,
    // so they have to be run within this test.
    const std::vector<std::function<korvane_status()>> calls{
        [&] { return korvane_manager_create(nullptr, nullptr); },
        [&] { return korvane_condition_code(nullptr, &u16); },
        [&] { return korvane_list_sources(nullptr, &list); },
        [&] { return korvane_source_list_count(nullptr, &u32); },
        [&] { return korvane_source_list_name(nullptr, 0, &text); },
        [&] { return korvane_default_source(nullptr, name, sizeof(name)); },
        [&] { return korvane_open_source(nullptr, kSource); },
        [&] { return korvane_choose_source(nullptr); },
        [&] { return korvane_source_name(nullptr, name, sizeof(name)); },
        [&] { return korvane_close_source(nullptr); },
        [&] { return korvane_get_resolution(nullptr, &d, &d); },
        [&] { return korvane_set_resolution(nullptr, 100, 100); },
        [&] { return korvane_get_pixel_type(nullptr, &u16); },
        [&] { return korvane_set_pixel_type(nullptr, 0); },
        [&] { return korvane_get_bit_depth(nullptr, &u16); },
        [&] { return korvane_set_bit_depth(nullptr, 8); },
        [&] { return korvane_get_area(nullptr, &area); },
        [&] { return korvane_set_area(nullptr, &area); },
        [&] { return korvane_get_brightness(nullptr, &d); },
        [&] { return korvane_set_brightness(nullptr, 0); },
        [&] { return korvane_get_contrast(nullptr, &d); },
        [&] { return korvane_set_contrast(nullptr, 0); },
        [&] { return korvane_get_capability(nullptr, ICAP_UNITS, &u16, &u32); },
        [&] { return korvane_set_capability(nullptr, ICAP_UNITS, KORVANE_ITEM_UINT16, 0); },
        [&] { return korvane_enable(nullptr, 0); },
        [&] { return korvane_wait_ready(nullptr); },
        [&] { return korvane_disable(nullptr); },
        [&] { return korvane_get_image_info(nullptr, &info); },
        [&] { return korvane_start_image(nullptr); },
        [&] { return korvane_read_strip(nullptr, &strip); },
        [&] { return korvane_end_image(nullptr); },
        [&] { return korvane_get_feeder_enabled(nullptr, &i32); },
        [&] { return korvane_set_feeder_enabled(nullptr, 1); },
        [&] { return korvane_get_feeder_loaded(nullptr, &i32); },
        [&] { return korvane_get_duplex(nullptr, &u16); },
        [&] { return korvane_get_duplex_enabled(nullptr, &i32); },
        [&] { return korvane_set_duplex_enabled(nullptr, 1); },
        [&] { return korvane_get_xfer_count(nullptr, &i32); },
        [&] { return korvane_set_xfer_count(nullptr, 1); },
        [&] { return korvane_wait_ready_for(nullptr, 0); },
        [&] { return korvane_next_image(nullptr); },
        [&] { return korvane_version(nullptr, &u32, &u32); },
        [&] { return korvane_status_text(KORVANE_SUCCESS, nullptr); },
        [&] { return korvane_condition_text(0, nullptr); },
        [&] { return korvane_host_window_create("x", nullptr); },
        [&] { return korvane_host_window_destroy(nullptr); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The entries have no names, so the message gives the position in the list, counted from
        // 0.
        EXPECT_EQ(calls[i](), KORVANE_BAD_ARGUMENT) << "call " << i;
    }
    // Releasing nothing is no error, as free(NULL) is none.
    EXPECT_EQ(korvane_manager_destroy(nullptr), KORVANE_SUCCESS);
    EXPECT_EQ(korvane_source_list_release(nullptr), KORVANE_SUCCESS);
}

TEST(CInterfaceArguments, AStripOfANullManagerIsZeroedAsOnEveryFailure) {
    korvane_strip strip;
    std::memset(&strip, 0xAB, sizeof(strip));
    // Even without a manager the caller's record has to be cleared, so a host that overlooks the
    // status finds no data and no rows instead of the 0xAB filling.
    EXPECT_EQ(korvane_read_strip(nullptr, &strip), KORVANE_BAD_ARGUMENT);
    EXPECT_EQ(strip.data, nullptr);
    EXPECT_EQ(strip.rows, 0u);
    EXPECT_EQ(strip.bytes_written, 0u);
}

// Creates no manager, unlike CInterface, so that a test can script the connection before it is
// made.
class CInterfaceConstruction : public testhost::DsmTest {
protected:
    testhost::HostWindow host{"C Host"};
};

TEST_F(CInterfaceConstruction, ARefusedConnectionIsAFailureAndHandsOutNoManager) {
    dsm().SetResult(testhost::kOpenDsm, TWRC_FAILURE);
    // Starts as a non-null address that is not used as a manager, so that the null found
    // afterwards was certainly written by the failed call.
    korvane_manager* manager = reinterpret_cast<korvane_manager*>(&host);
    EXPECT_EQ(korvane_manager_create(host.hwnd(), &manager), KORVANE_FAILURE);
    EXPECT_EQ(manager, nullptr);
    // A connection that was refused has nothing to close, so no kCloseDsm may follow.
    EXPECT_EQ(dsm().Triplets(), std::vector<Triplet>{testhost::kOpenDsm});
    EXPECT_EQ(korvane_manager_create(nullptr, &manager), KORVANE_BAD_ARGUMENT);
}

TEST_F(CInterfaceConstruction, AHostWindowOfTheLibrarysOwnCarriesTheTitleToTwain) {
    void* window = nullptr;
    ASSERT_EQ(korvane_host_window_create("Script Host", &window), KORVANE_SUCCESS);
    korvane_manager* manager = nullptr;
    ASSERT_EQ(korvane_manager_create(window, &manager), KORVANE_SUCCESS);
    // The title given to the library's window has to arrive as the product name by which the
    // application introduces itself when the connection is opened.
    EXPECT_STREQ(dsm().Last(testhost::kOpenDsm)->origin.ProductName, "Script Host");
    // The manager goes first, as it was created on this window.
    EXPECT_EQ(korvane_manager_destroy(manager), KORVANE_SUCCESS);
    EXPECT_EQ(korvane_host_window_destroy(window), KORVANE_SUCCESS);
}

// ---- Texts and version ------------------------------------------------------

TEST(CInterfaceTexts, EveryStatusAndConditionHasItsOwnText) {
    const korvane_status statuses[] = {
        KORVANE_SUCCESS,      KORVANE_FAILURE,     KORVANE_CHECK_STATUS, KORVANE_CANCEL,
        KORVANE_DS_EVENT,     KORVANE_NOT_DS_EVENT, KORVANE_XFER_DONE,   KORVANE_END_OF_LIST,
        KORVANE_BAD_ARGUMENT, KORVANE_WRONG_STATE, KORVANE_NO_MEMORY,    KORVANE_NO_MANAGER,
        KORVANE_TIMED_OUT};
    const char* unknown = nullptr;
    // An unknown code is no error: it gets a general text, which then serves as the mark of a code
    // without an entry. The loop fails for any listed status that still gets it.
    ASSERT_EQ(korvane_status_text(0x7777, &unknown), KORVANE_SUCCESS);
    std::vector<std::string> seen;
    for (korvane_status status : statuses) {
        const char* text = nullptr;
        ASSERT_EQ(korvane_status_text(status, &text), KORVANE_SUCCESS);
        EXPECT_STRNE(text, unknown) << status;
        // Copied into a std::string, so that the sorting and comparing below look at the
        // characters and not at the addresses.
        seen.emplace_back(text);
    }
    const TW_UINT16 conditions[] = {TWCC_SUCCESS,        TWCC_BUMMER, TWCC_LOWMEMORY,   TWCC_NODS,
                                    TWCC_MAXCONNECTIONS, TWCC_OPERATIONERROR, TWCC_BADCAP,
                                    TWCC_BADPROTOCOL,    TWCC_BADVALUE, TWCC_SEQERROR, TWCC_BADDEST};
    // Fetched again, because conditions have a general text of their own and the one for statuses
    // would be the wrong measure here.
    ASSERT_EQ(korvane_condition_text(0x7777, &unknown), KORVANE_SUCCESS);
    for (TW_UINT16 condition : conditions) {
        const char* text = nullptr;
        ASSERT_EQ(korvane_condition_text(condition, &text), KORVANE_SUCCESS);
        EXPECT_STRNE(text, unknown) << condition;
    }
    std::sort(seen.begin(), seen.end());
    // adjacent_find sees only neighbours, so the sorting before it is what brings two equal texts
    // together.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two statuses share a text";
}

TEST(CInterfaceTexts, TheLibrarysVersionIsTheHeaders) {
    // 99 is a starting value that shows whether each of the three numbers was written.
    korvane_uint32 major = 99;
    korvane_uint32 minor = 99;
    korvane_uint32 patch = 99;
    ASSERT_EQ(korvane_version(&major, &minor, &patch), KORVANE_SUCCESS);
    // The macros are fixed when the test is compiled and the function answers from the library, so
    // this fails when the header and the library do not belong together.
    EXPECT_EQ(major, static_cast<korvane_uint32>(KORVANE_VERSION_MAJOR));
    EXPECT_EQ(minor, static_cast<korvane_uint32>(KORVANE_VERSION_MINOR));
    EXPECT_EQ(patch, static_cast<korvane_uint32>(KORVANE_VERSION_PATCH));
}

}  // namespace
