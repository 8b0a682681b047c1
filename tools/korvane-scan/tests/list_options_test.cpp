// --list-options against the scripted Data Source Manager: one MSG_GET per
// setting and nothing set, the source closed again, and hostile answers
// printed as the source gave them, never enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition.h"
#include "acquisition_run.h"
#include "source_settings.h"
#include "test_host.h"

namespace scan {
namespace {

using testhost::Triplet;

// Runs the listing inside the test process, against a manager whose answers are scripted, and
// reads the printed text. A test scripts capabilities with Answer, then calls List, which fills
// `out` and `errors`; Line picks one setting's row out of `out`. SetUp prepares one source and
// quiet options, and it can be called again in the middle of a test to start over, which drops
// changes made to `options`.
class ListOptions : public testhost::DsmTest {
protected:
    void SetUp() override {
        testhost::DsmTest::SetUp();
        dsm().Reset();
        dsm().AddSource("Flatbed");
        options = Options{};
        options.action = Action::kListOptions;
        options.sourceChoice = SourceChoice::kByName;
        options.sourceName = "Flatbed";
        options.verbosity = Verbosity::kQuiet;
    }

    // The container's bytes go in as given under a success code, so an answer can be malformed and
    // still claim to be good.
    void Answer(TW_UINT16 cap, TW_UINT16 conType, const std::vector<unsigned char>& bytes) {
        dsm().SetCapabilityAnswer(cap, MSG_GET, TWRC_SUCCESS, conType, bytes);
    }

    ExitCode List() { return RunAcquisition(options, &errors, &out); }

    // The line of the table that names `setting`.
    std::string Line(const std::string& setting) const {
        // The line break, the indent and the blank after the name make this match a row's first
        // column, not the same word elsewhere in the text.
        const std::string::size_type at = out.find("\n  " + setting + " ");
        // Skips the leading line break and stops before the next one. Without a next one the
        // length is huge, and substr cuts it at the end of the text. An unknown setting gives an
        // empty string.
        return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    }

    Options options;
    std::string out;
    std::string errors;
};

TEST_F(ListOptions, AsksEachSettingOnceSetsNothingAndClosesTheSource) {
    using namespace testhost;
    // Minimum 50, maximum 1200, step 1, default 300, current 150. Default and current differ so
    // that printing the wrong one shows.
    Answer(ICAP_XRESOLUTION, TWON_RANGE,
           RangeBytes(TWTY_FIX32, Fix32Item({50, 0}), Fix32Item({1200, 0}), Fix32Item({1, 0}), Fix32Item({300, 0}),
                      Fix32Item({150, 0})));
    // The last two numbers are indexes into the list: 1, the current one, is gray and 2, the
    // default, is colour.
    Answer(ICAP_PIXELTYPE, TWON_ENUMERATION, EnumerationBytes(TWTY_UINT16, {TWPT_BW, TWPT_GRAY, TWPT_RGB}, 1, 2));
    Answer(CAP_FEEDERENABLED, TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 1));
    ASSERT_EQ(List(), kExitSaved) << errors;

    std::vector<Triplet> requests = Dsm::Get().Triplets();
    // Event messages are taken out, so the exact comparison below does not depend on how many
    // there were.
    requests.erase(std::remove(requests.begin(), requests.end(), kProcessEvent), requests.end());
    // The tool finds the name, then the library opens it by its identity.
    std::vector<Triplet> expected = {kOpenDsm, kGetFirst, kGetNext, kGetFirst, kOpenDs, kCapSet, kCapGetCurrent};
    // The count comes from the table of settings, so a setting added there needs no change here.
    expected.insert(expected.end(), ListedSettings().size(), kCapGet);
    for (const Triplet& t : {kImageLayoutGet, kCloseDs, kCloseDsm}) {
        expected.push_back(t);
    }
    EXPECT_EQ(requests, expected);
    std::vector<TW_UINT16> asked;
    // The triplet is the same for every capability asked, so the capability has to be read from
    // the record that went with it.
    for (const Call& call : Dsm::Get().Calls()) {
        if (call.triplet == kCapGet) {
            asked.push_back(call.RecordAs<TW_CAPABILITY>().Cap);
        }
    }
    std::vector<TW_UINT16> listed;
    for (const SourceSetting& setting : ListedSettings()) {
        listed.push_back(setting.cap);
    }
    EXPECT_EQ(asked, listed);
    EXPECT_EQ(Dsm::Get().CountOf(kCapSet), 1u) << "only the memory transfer the library asks for";

    EXPECT_NE(Line("resolution").find("50 to 1200 dpi"), std::string::npos) << out;
    EXPECT_NE(Line("resolution").find("150 dpi"), std::string::npos) << out;
    EXPECT_NE(Line("pixel type").find("bw, gray or color"), std::string::npos) << out;
    // The current value ends the row, so its last four characters are compared; the list of
    // choices holds "gray" as well.
    EXPECT_EQ(Line("pixel type").substr(Line("pixel type").size() - 4), "gray") << out;
    EXPECT_NE(Line("feeder").find("only yes"), std::string::npos) << out;
    EXPECT_NE(Line("contrast").find("(the source does not say)"), std::string::npos) << out;
    // Contrast has no scripted answer here, and its current value is shown as a question mark.
    EXPECT_EQ(Line("contrast").substr(Line("contrast").size() - 1), "?") << out;
}

TEST_F(ListOptions, HostileAnswersArePrintedAsGivenNeverEnumerated) {
    using testhost::Fix32Item;
    using testhost::RangeBytes;
    struct Case {
        const char* what;
        TW_UINT16 conType;
        std::vector<unsigned char> bytes;
        const char* table;  // in the resolution's line
        const char* json;   // in the resolution's JSON entry
    };
    std::vector<TW_UINT32> million(1000000);
    for (TW_UINT32 i = 0; i < million.size(); ++i) {
        // The remainder keeps the value within a signed 16-bit whole part. The last item, 999999,
        // gives 999999 - 33 * 30000 = 9999, the current value expected below.
        million[i] = Fix32Item({static_cast<TW_INT16>(i % 30000), 0});
    }
    std::vector<unsigned char> claimsAMillion = testhost::EnumerationBytes(TWTY_FIX32, {0x10000, 0x20000}, 0, 0);
    const TW_UINT32 lie = 1000000;
    // Written with memcpy at offset 2, where the field is not aligned for a 32-bit store.
    std::memcpy(claimsAMillion.data() + 2, &lie, sizeof(lie));  // NumItems, after ItemType
    // The largest value is 32767 + 65535/65536, which prints as 32768 in six digits, and the
    // smallest step is 1/65536, or 1.52588e-05. The long list has its default at index 5000000,
    // past its end, so the JSON says null.
    const Case cases[] = {
        {"a step of 0", TWON_RANGE, RangeBytes(TWTY_FIX32, Fix32Item({50, 0}), Fix32Item({1200, 0}), 0, 0, 0),
         "50 to 1200 dpi, in steps of 0", "\"min\": 50, \"max\": 1200, \"step\": 0"},
        {"max below min", TWON_RANGE,
         RangeBytes(TWTY_FIX32, Fix32Item({1200, 0}), Fix32Item({50, 0}), Fix32Item({1, 0}), 0, 0),
         "1200 to 50 dpi", "\"min\": 1200, \"max\": 50"},
        {"the largest FIX32s", TWON_RANGE,
         RangeBytes(TWTY_FIX32, Fix32Item({-32768, 0}), Fix32Item({32767, 0xFFFF}), Fix32Item({0, 1}), 0, 0),
         "-32768 to 32768 dpi, in steps of 1.52588e-05", "\"step\": 1.52588e-05"},
        {"a million items", TWON_ENUMERATION, testhost::EnumerationBytes(TWTY_FIX32, million, 999999, 5000000),
         "0, ... or 9999 dpi (1000000 values)", "\"count\": 1000000, \"complete\": false, \"current\": 9999, "
                                                "\"default\": null"},
        {"a million items claimed, two sent", TWON_ENUMERATION, claimsAMillion, "(the source does not say)",
         "\"answer\": \"none\", \"current\": null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from a fresh manager and fresh options for each run; the answer has to be
        // scripted after this.
        SetUp();
        Answer(ICAP_XRESOLUTION, c.conType, c.bytes);
        ASSERT_EQ(List(), kExitSaved) << errors;
        EXPECT_NE(Line("resolution").find(c.table), std::string::npos) << out;
        EXPECT_LT(out.size(), 4096u);

        SetUp();
        Answer(ICAP_XRESOLUTION, c.conType, c.bytes);
        // Set after SetUp, which puts the options back to their defaults.
        options.json = true;
        ASSERT_EQ(List(), kExitSaved) << errors;
        const std::string::size_type entry = out.find("{\"name\": \"resolution\"");
        ASSERT_NE(entry, std::string::npos) << out;
        // Cuts out the entry up to its line's end, so the expected part cannot be found in another
        // setting's entry.
        const std::string line = out.substr(entry, out.find('\n', entry) - entry);
        EXPECT_NE(line.find(c.json), std::string::npos) << line;
        EXPECT_LT(out.size(), 8192u) << "a range or a long list is never written out whole";
    }
}

}  // namespace
}  // namespace scan
