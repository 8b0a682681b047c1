// The SANE bridge as a TWAIN source, through our Linux manager, against
// SANE's test backend: its identities, the answers built from SANE's
// constraints, feeder batches, pages of unknown length, tiny reads and
// every status the backend can inject.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bridge_driver.h"
#include "sane_test_backend.h"
#include "scratch_folder.h"

namespace {

using testhost::BridgeDriver;
using testhost::TestBackend;
using testhost::Transfer;

// Copies instead of casting, so the bytes need no particular alignment. A container shorter than
// the record leaves the remaining fields zero.
template <typename Record>
Record As(const std::vector<std::uint8_t>& bytes) {
    Record record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

// The items of an enumeration of TW_UINT16.
std::vector<TW_UINT16> Items16(const std::vector<std::uint8_t>& bytes) {
    // The header gives the number of items, and the items start at ItemList, two bytes apiece. The
    // caller must first have checked that the container is an enumeration.
    const auto e = As<TW_ENUMERATION>(bytes);
    std::vector<TW_UINT16> items(e.NumItems);
    std::memcpy(items.data(), bytes.data() + offsetof(TW_ENUMERATION, ItemList), e.NumItems * 2);
    return items;
}

// The counterpart of BridgeDriver::SetFix: the same 32 bits, read as a TW_FIX32 again.
TW_FIX32 FixItem(TW_UINT32 item) {
    TW_FIX32 fix;
    std::memcpy(&fix, &item, sizeof fix);
    return fix;
}

// A failed ASSERT leaves this helper but not the test that called it, so the test's later checks
// may then fail too.
void ToTransferReady(BridgeDriver& driver) {
    ASSERT_EQ(driver.Open(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS) << driver.Condition();
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
}

// What scanimage writes for the same settings, to compare with.
testhost::Pnm Reference(const TestBackend& backend, const std::vector<std::string>& args) {
    // The folder is a local of this function, so the image is read into memory before returning.
    testhost::ScratchFolder folder;
    const testhost::ScanimageRun run = testhost::Scanimage(backend, args, folder.File("reference.pnm"));
    EXPECT_TRUE(run.ok) << run.why;
    return testhost::ReadPnm(folder.File("reference.pnm"));
}

// Walks the manager's list first, then opens the second device by name, so that opening whatever
// comes first would not pass.
TEST(SaneBridge, EachDeviceIsASourceOpenedByItsName) {
    const TestBackend backend;
    BridgeDriver driver(backend);
    std::vector<std::string> names;
    TW_IDENTITY listed{};
    for (TW_UINT16 rc = driver.Manager(DAT_IDENTITY, MSG_GETFIRST, &listed); rc == TWRC_SUCCESS;
         rc = driver.Manager(DAT_IDENTITY, MSG_GETNEXT, &listed)) {
        names.push_back(listed.ProductName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{testhost::kFirstDevice, testhost::kSecondDevice,
                                               "Korvane Virtual Scanner"}));

    ASSERT_EQ(driver.Open(testhost::kSecondDevice), TWRC_SUCCESS);
    EXPECT_STREQ(driver.source().ProductName, testhost::kSecondDevice);
    EXPECT_STREQ(driver.source().Manufacturer, "Noname");
    EXPECT_STREQ(driver.source().ProductFamily, "frontend-tester");
    EXPECT_EQ(driver.source().ProtocolMajor, 1);
    EXPECT_EQ(driver.source().ProtocolMinor, 6);
    // The open source answers its own identity.
    TW_IDENTITY asked{};
    EXPECT_EQ(driver.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &asked), TWRC_SUCCESS);
    EXPECT_STREQ(asked.ProductName, testhost::kSecondDevice);
    // One device of the bridge per application.
    TW_IDENTITY other{};
    std::strcpy(other.ProductName, testhost::kFirstDevice);
    // The refusal comes while the first device is still open, and `other` never becomes an open
    // source. Its condition is therefore asked of the manager, not of a source.
    EXPECT_EQ(driver.Manager(DAT_IDENTITY, MSG_OPENDS, &other), TWRC_FAILURE);
    TW_STATUS status{};
    ASSERT_EQ(driver.Manager(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    EXPECT_EQ(status.ConditionCode, TWCC_MAXCONNECTIONS);
    // Enabled, it does not close.
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    // The driver still counts the source as open after this refusal, so the disable and the close
    // below reach the same source.
    EXPECT_EQ(driver.Close(), TWRC_FAILURE);
    EXPECT_EQ(driver.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(driver.Close(), TWRC_SUCCESS);
}

TEST(SaneBridge, AnswersComeFromSaneConstraints) {
    // Limits chosen here rather than the backend's defaults, so that the range read back must have
    // come from SANE's constraint.
    const TestBackend backend(testhost::Settings{{"resolution_min", "25.0"}, {"resolution_max", "600.0"}, {"resolution_quant", "5.0"}});
    BridgeDriver driver(backend);
    ASSERT_EQ(driver.Open(), TWRC_SUCCESS);
    TW_UINT16 conType = 0;
    std::vector<std::uint8_t> bytes;

    // The resolution range, its quant the step.
    ASSERT_EQ(driver.Get(ICAP_XRESOLUTION, MSG_GET, conType, bytes), TWRC_SUCCESS);
    ASSERT_EQ(conType, TWON_RANGE);
    const auto range = As<TW_RANGE>(bytes);
    EXPECT_EQ(range.ItemType, TWTY_FIX32);
    EXPECT_EQ(FixItem(range.MinValue).Whole, 25);
    EXPECT_EQ(FixItem(range.MaxValue).Whole, 600);
    EXPECT_EQ(FixItem(range.StepSize).Whole, 5);
    // No resolution has been set yet, so this is the value the backend starts with.
    EXPECT_EQ(FixItem(range.CurrentValue).Whole, 50);
    // 1200 lies above the maximum of 600 and must be refused, not lowered to it; 150 lies in the
    // range and on its step of 5.
    EXPECT_EQ(driver.SetFix(ICAP_XRESOLUTION, 1200), TWRC_FAILURE);
    EXPECT_EQ(driver.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(driver.SetFix(ICAP_XRESOLUTION, 150), TWRC_SUCCESS);
    // In centimeters, dots per centimeter.
    ASSERT_EQ(driver.Set(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    ASSERT_EQ(driver.Get(ICAP_XRESOLUTION, MSG_GETCURRENT, conType, bytes), TWRC_SUCCESS);
    // 150 dots per inch are 150 / 2.54 = 59.055 dots per centimeter. The resolution itself has not
    // changed, only the unit it is told in.
    EXPECT_NEAR(testhost::FixValue(FixItem(As<TW_ONEVALUE>(bytes).Item)), 150 / 2.54, 0.01);

    // Modes and depths: gray and colour at 8 and 16 bits, and gray at 1 bit as black and white.
    ASSERT_EQ(driver.Get(ICAP_PIXELTYPE, MSG_GET, conType, bytes), TWRC_SUCCESS);
    ASSERT_EQ(conType, TWON_ENUMERATION);
    EXPECT_EQ(Items16(bytes), (std::vector<TW_UINT16>{TWPT_BW, TWPT_GRAY, TWPT_RGB}));
    // An index into the items above, not a pixel type: item 1 is TWPT_GRAY.
    EXPECT_EQ(As<TW_ENUMERATION>(bytes).CurrentIndex, 1u) << "the backend starts in gray";
    ASSERT_EQ(driver.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
    ASSERT_EQ(driver.Get(ICAP_BITDEPTH, MSG_GET, conType, bytes), TWRC_SUCCESS);
    // A TWAIN bit depth counts the whole pixel: three samples of 8 bits make 24, three of 16 make
    // 48. That is why 16 is refused for colour just below.
    EXPECT_EQ(Items16(bytes), (std::vector<TW_UINT16>{24, 48}));
    EXPECT_EQ(driver.Set(ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_FAILURE);
    EXPECT_EQ(driver.Set(ICAP_BITDEPTH, TWTY_UINT16, 48), TWRC_SUCCESS);
    // Changing the pixel type changes the depths on offer: the 48 chosen for colour does not
    // survive into black and white.
    ASSERT_EQ(driver.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    ASSERT_EQ(driver.Get(ICAP_BITDEPTH, MSG_GET, conType, bytes), TWRC_SUCCESS);
    EXPECT_EQ(Items16(bytes), (std::vector<TW_UINT16>{1}));

    // The bed: 300 mm square, as test.conf allows.
    ASSERT_EQ(driver.Get(ICAP_PHYSICALWIDTH, MSG_GETCURRENT, conType, bytes), TWRC_SUCCESS);
    // The unit is still the centimeter set above, so 300 mm reads as 30.0.
    EXPECT_NEAR(testhost::FixValue(FixItem(As<TW_ONEVALUE>(bytes).Item)), 30.0, 0.001);
    // A feeder, no duplex; no brightness or contrast.
    EXPECT_EQ(driver.Get(CAP_FEEDERENABLED, MSG_GETCURRENT, conType, bytes), TWRC_SUCCESS);
    // The feeder exists, as the successful answer shows, but it is not switched on.
    EXPECT_EQ(As<TW_ONEVALUE>(bytes).Item, 0u);
    EXPECT_EQ(driver.Get(CAP_DUPLEX, MSG_GETCURRENT, conType, bytes), TWRC_SUCCESS);
    EXPECT_EQ(As<TW_ONEVALUE>(bytes).Item, 0u) << "TWDX_NONE";
    // A missing option must be refused as an unknown capability, not answered with a made-up
    // value.
    for (const TW_UINT16 absent : {CAP_DUPLEXENABLED, ICAP_BRIGHTNESS, ICAP_CONTRAST}) {
        EXPECT_EQ(driver.Get(absent, MSG_GET, conType, bytes), TWRC_FAILURE) << absent;
        EXPECT_EQ(driver.Condition(), TWCC_BADCAP);
    }
}

// Compares the bridge's image with scanimage's for the same area, sample by sample, so an error in
// converting units, in the area's origin or in the rows would show.
TEST(SaneBridge, LayoutInCentimetersScansTheSameAreaAsScanimage) {
    const TestBackend backend(testhost::Settings{{"test-picture", "\"Grid\""}});
    BridgeDriver driver(backend);
    ASSERT_EQ(driver.Open(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Set(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
    // 100 dots per inch, written as 39.37 dots per centimeter because the unit is already set.
    // Setting the unit later would give these numbers another meaning.
    ASSERT_EQ(driver.SetFix(ICAP_XRESOLUTION, 100 / 2.54), TWRC_SUCCESS);
    ASSERT_EQ(driver.SetFix(ICAP_YRESOLUTION, 100 / 2.54), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    // Left 1, top 2, right 5 and bottom 7 cm: an area 4 cm wide and 5 cm high.
    layout.Frame = TW_FRAME{testhost::ToFix(1), testhost::ToFix(2), testhost::ToFix(5), testhost::ToFix(7)};
    ASSERT_EQ(driver.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    TW_IMAGELAYOUT now{};
    ASSERT_EQ(driver.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &now), TWRC_SUCCESS);
    // A small tolerance, since the frame passes through fixed-point numbers on its way in and out.
    EXPECT_NEAR(testhost::FixValue(now.Frame.Right), 5.0, 0.001);
    EXPECT_NEAR(testhost::FixValue(now.Frame.Bottom), 7.0, 0.001);
    // Past the bed it is clipped, and says so.
    TW_IMAGELAYOUT wide = layout;
    wide.Frame.Right = testhost::ToFix(40);
    // 40 cm is past the 30 cm bed. The clipped frame is now in force, so the next line sets the
    // first one again before scanning.
    EXPECT_EQ(driver.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &wide), TWRC_CHECKSTATUS);
    ASSERT_EQ(driver.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);

    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    const Transfer t = driver.Take();
    ASSERT_EQ(t.lastRc, TWRC_XFERDONE) << t.condition;
    // The same area in scanimage's terms: -l and -t are the corner in millimeters, -x and -y the
    // width and height, so 5 - 1 cm becomes 40 and 7 - 2 cm becomes 50.
    const testhost::Pnm reference =
        Reference(backend, {"--mode", "Gray", "--resolution", "100", "-l", "10", "-t", "20", "-x", "40", "-y", "50"});
    EXPECT_EQ(static_cast<std::uint32_t>(t.info.ImageWidth), reference.width);
    EXPECT_EQ(static_cast<std::uint32_t>(t.info.ImageLength), reference.height);
    EXPECT_TRUE(t.rows == reference.data) << "the samples differ";
}

// Ten sheets are known to be over only when the eleventh start finds no paper, so the host hears
// "unknown" until the last end of a transfer.
TEST(SaneBridge, TenSheetFeederBatchEndsWhenTheFeederIsEmpty) {
    const TestBackend backend;
    BridgeDriver driver(backend);
    ASSERT_EQ(driver.Open(), TWRC_SUCCESS);
    // Nothing is loaded as long as the feeder is not in use, whatever it may hold.
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 0u) << "the flatbed is chosen";
    ASSERT_EQ(driver.Set(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 1u) << "no sensor: loaded until SANE says otherwise";
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    std::vector<TW_UINT16> counts;
    // Two rounds more than the ten sheets expected: a batch that does not stop ends here and fails
    // the comparison below, instead of running on.
    for (int sheet = 0; sheet < 12; ++sheet) {
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(driver.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0xFFFF) << "unknown until the feeder says";
        const Transfer t = driver.Take();
        ASSERT_EQ(t.lastRc, TWRC_XFERDONE) << "sheet " << sheet + 1 << ": " << t.condition;
        TW_UINT16 count = 0;
        // The end of the tenth transfer is also a success: an empty feeder closes the batch and is
        // not an error.
        ASSERT_EQ(driver.EndXfer(count), TWRC_SUCCESS);
        counts.push_back(count);
        if (count == 0) {
            break;
        }
    }
    // Nine ends with a next sheet ready, then a zero for the tenth.
    std::vector<TW_UINT16> expected(9, 0xFFFF);
    expected.push_back(0);
    EXPECT_EQ(counts, expected);
    // Asked before the disable, which forgets that the feeder was found empty.
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 0u) << "SANE said the feeder is empty";
    // The batch is over: the source is enabled again, not ready.
    EXPECT_EQ(driver.Disable(), TWRC_SUCCESS);
    // Before the next batch the device has no sensor to ask: a start will tell.
    EXPECT_EQ(driver.Current(CAP_FEEDERLOADED), 1u);
    EXPECT_EQ(driver.Close(), TWRC_SUCCESS);
}

// The count stops the batch while the feeder still has sheets.
TEST(SaneBridge, TransferCountBoundsAFeederBatch) {
    const TestBackend backend;
    BridgeDriver driver(backend);
    ASSERT_EQ(driver.Open(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Set(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    ASSERT_EQ(driver.Set(CAP_XFERCOUNT, TWTY_INT16, 3), TWRC_SUCCESS);
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    std::vector<TW_UINT16> counts;
    // Starts above zero so that the loop is entered; the limit of five ends it if the count never
    // reaches 0.
    TW_UINT16 count = 1;
    while (count != 0 && counts.size() < 5) {
        ASSERT_EQ(driver.Take().lastRc, TWRC_XFERDONE);
        ASSERT_EQ(driver.EndXfer(count), TWRC_SUCCESS);
        counts.push_back(count);
    }
    // After the first page 3 - 1 = 2 are left, then 1; the third end reaches the count and starts
    // no further sheet.
    EXPECT_EQ(counts, (std::vector<TW_UINT16>{2, 1, 0}));
}

TEST(SaneBridge, FlatbedGivesOnePagePerEnable) {
    const TestBackend backend;
    BridgeDriver driver(backend);
    ToTransferReady(driver);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(driver.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    // Without the feeder the number is known, so 1 is told rather than 0xFFFF.
    EXPECT_EQ(pending.Count, 1);
    ASSERT_EQ(driver.Take().lastRc, TWRC_XFERDONE);
    // Starts at 1 so that the zero checked below must have come from EndXfer.
    TW_UINT16 count = 1;
    EXPECT_EQ(driver.EndXfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    // A page not taken is cancelled by MSG_RESET, and the next enable scans again.
    ASSERT_EQ(driver.Disable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    // No strip has been read yet, so the reset drops a scan that is still running. The enable
    // after it succeeds only if the device can start again.
    EXPECT_EQ(driver.ResetXfers(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Disable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(driver.NextEvent(), MSG_XFERREADY);
    EXPECT_EQ(driver.Take().lastRc, TWRC_XFERDONE);
}

// A hand scanner cannot tell its length beforehand, so the host must rely on TWRC_XFERDONE and add
// up the rows itself.
TEST(SaneBridge, HandScannerPageOfUnknownLengthEndsWithTheLastStrip) {
    const TestBackend backend(testhost::Settings{{"hand-scanner", "true"}, {"test-picture", "\"Grid\""}});
    BridgeDriver driver(backend);
    ToTransferReady(driver);
    // A buffer smaller than the default, so that the image takes more than one strip, as checked
    // below.
    const Transfer t = driver.Take(16 * 1024);
    ASSERT_EQ(t.lastRc, TWRC_XFERDONE) << t.condition;
    // TWAIN's way of saying that the length is not known.
    EXPECT_EQ(t.info.ImageLength, -1);
    EXPECT_TRUE(t.wholeRowsInOrder);
    EXPECT_GT(t.strips, 1);
    const testhost::Pnm reference = Reference(backend, {"--mode", "Gray"});
    // The rows counted from the strips stand in for the missing length.
    EXPECT_EQ(t.rowCount, reference.height);
    EXPECT_TRUE(t.rows == reference.data) << "the samples differ";
}

// Reads of a few bytes each still make strips of whole rows, the same image.
class SaneTinyReads : public ::testing::TestWithParam<int> {};

// The backend hands out at most the given number of bytes per read, so a row has to be put
// together from several reads before it can go into a strip.
TEST_P(SaneTinyReads, StripsHoldWholeRowsOfTheSameImage) {
    const TestBackend backend(testhost::Settings{{"read-limit", "true"},
                               {"read-limit-size", std::to_string(GetParam())},
                               {"test-picture", "\"Color pattern\""},
                               {"mode", "Color"}});
    BridgeDriver driver(backend);
    ToTransferReady(driver);
    // The 5000 bytes need not be a multiple of the row size; a strip then holds fewer bytes than
    // the buffer, never part of a row.
    const Transfer t = driver.Take(5000);
    ASSERT_EQ(t.lastRc, TWRC_XFERDONE) << t.condition;
    EXPECT_TRUE(t.wholeRowsInOrder);
    // The mode is named for scanimage, while the bridge takes it from the backend's own settings
    // above.
    const testhost::Pnm reference = Reference(backend, {"--mode", "Color"});
    EXPECT_EQ(t.rowCount, reference.height);
    EXPECT_TRUE(t.rows == reference.data) << "the samples differ";
}

// A colour pixel has three bytes here, and none of these sizes is a multiple of 3: 7 = 2 * 3 + 1
// and 4093 = 1364 * 3 + 1, so reads end inside a pixel as well as inside a row.
INSTANTIATE_TEST_SUITE_P(ReadLimit, SaneTinyReads, ::testing::Values(1, 7, 4093));

// One injected status and the codes the host must get for it.
struct StatusCase {
    const char* sane;
    TW_UINT16 rc;
    TW_UINT16 cc;
};

// Googletest finds this by its name and argument type, and prints the status in a failure message
// instead of the struct's raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.sane; }

class SaneStatuses : public ::testing::TestWithParam<StatusCase> {};

// The status is injected into the read, not the start, so the enable succeeds and the code arrives
// with the first strip.
TEST_P(SaneStatuses, ReadStatusGivesTheDocumentedCodeAndTheSourceStillCloses) {
    const StatusCase& c = GetParam();
    // The inner quotes are part of the value, as for the other text settings in these tests.
    const TestBackend backend(testhost::Settings{{"read-status-code", "\"" + std::string(c.sane) + "\""}});
    BridgeDriver driver(backend);
    ToTransferReady(driver);
    const Transfer t = driver.Take();
    EXPECT_EQ(t.lastRc, c.rc);
    // The end of the image and a cancel are not failures, so for them the condition is not
    // compared.
    if (c.rc == TWRC_FAILURE) {
        EXPECT_EQ(t.condition, c.cc);
    }
    // The status comes in place of the first data, so even SANE_STATUS_EOF, which counts as a
    // finished image, brings no rows.
    EXPECT_EQ(t.rowCount, 0u);
    TW_UINT16 count = 1;
    // Ending the transfer must work after a failure too: it takes the source back to enabled, from
    // where it can be disabled and closed.
    EXPECT_EQ(driver.EndXfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(driver.Disable(), TWRC_SUCCESS);
    EXPECT_EQ(driver.Close(), TWRC_SUCCESS);
}

// The expected codes are written out here instead of being taken from ReplyFor, so a changed row
// in the bridge's table makes a test fail. A new row there needs one here as well.
const StatusCase kStatuses[] = {
    {"SANE_STATUS_UNSUPPORTED", TWRC_FAILURE, TWCC_BUMMER},
    {"SANE_STATUS_CANCELLED", TWRC_CANCEL, TWCC_SUCCESS},
    {"SANE_STATUS_DEVICE_BUSY", TWRC_FAILURE, TWCC_MAXCONNECTIONS},
    {"SANE_STATUS_INVAL", TWRC_FAILURE, TWCC_BADVALUE},
    {"SANE_STATUS_EOF", TWRC_XFERDONE, TWCC_SUCCESS},
    {"SANE_STATUS_JAMMED", TWRC_FAILURE, 20},      // TWCC_PAPERJAM
    {"SANE_STATUS_NO_DOCS", TWRC_FAILURE, 29},     // TWCC_NOMEDIA
    {"SANE_STATUS_COVER_OPEN", TWRC_FAILURE, 24},  // TWCC_INTERLOCK
    {"SANE_STATUS_IO_ERROR", TWRC_FAILURE, TWCC_BUMMER},
    {"SANE_STATUS_NO_MEM", TWRC_FAILURE, TWCC_LOWMEMORY},
    {"SANE_STATUS_ACCESS_DENIED", TWRC_FAILURE, TWCC_BUMMER},
};

// Becomes the end of the test's name, which must be unique and may hold only letters, digits and
// underscores; the SANE names meet both conditions.
std::string StatusName(const ::testing::TestParamInfo<StatusCase>& info) { return info.param.sane; }

// Each row becomes a test of its own, so it can run in a separate process with its own SANE
// configuration.
INSTANTIATE_TEST_SUITE_P(Injected, SaneStatuses, ::testing::ValuesIn(kStatuses), StatusName);

}  // namespace
