// The feeder and duplex shortcuts: the request each sends and the container
// a setter hands over, the answers each reader accepts (a TW_BOOL at its own
// width, a signed transfer count), the failure values, and that every
// answer is released.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "manager_fixture.h"

namespace {

using testhost::Call;
using testhost::EnumerationBytes;
using testhost::OneValueBytes;
using testhost::RangeBytes;

// Runs the manager's feeder, duplex, indicator and transfer count shortcuts against a scripted
// source, driven by tables. Readers() and Setters() pair each method with its capability and
// expected outcome, and the first two tests loop over them, clearing the log before every call so
// that OnlyCall() can demand exactly one request. The last test feeds containers of several kinds
// to the reader it finds by capability. SetUp opens a source first, so each test starts with one
// to talk to.
class FeederSettings : public testhost::ManagerFixture<testhost::Probe<CDSManager>> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        Open();
    }
    // EXPECT_EQ records a wrong count but does not stop, so at least one call must have been
    // logged before front() is used.
    const Call& OnlyCall() {
        EXPECT_EQ(dsm().Calls().size(), 1u);
        return dsm().Calls().front();
    }
};

// The differing return types are widened to TW_UINT32 so that one table can hold them all; failure
// is the widened value returned when the request is refused or its answer cannot be used.
struct Reader {
    const char* name;
    TW_UINT16 cap;
    std::function<TW_UINT32(CDSManager&)> read;
    TW_UINT32 failure;
};

// Going through TW_UINT16 keeps the sign from spreading: -1 becomes 0xFFFF, not 0xFFFFFFFF.
TW_UINT32 Bits(TW_INT16 v) { return static_cast<TW_UINT16>(v); }

// GetXferCount fails with 0 because 0xFFFF, the failure value of the others, is the bit pattern of
// its valid answer -1. Each capability appears once, which the last test relies on to find its
// reader.
const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"GetFeederEnabled", CAP_FEEDERENABLED, [](CDSManager& m) { return m.GetFeederEnabled(); }, 0xFFFF},
        {"GetAutoFeed", CAP_AUTOFEED, [](CDSManager& m) { return m.GetAutoFeed(); }, 0xFFFF},
        {"GetFeederLoaded", CAP_FEEDERLOADED, [](CDSManager& m) { return m.GetFeederLoaded(); }, 0xFFFF},
        {"GetDuplexEnabled", CAP_DUPLEXENABLED, [](CDSManager& m) { return m.GetDuplexEnabled(); }, 0xFFFF},
        {"GetIndicators", CAP_INDICATORS, [](CDSManager& m) { return m.GetIndicators(); }, 0xFFFF},
        {"GetDuplex", CAP_DUPLEX, [](CDSManager& m) { return m.GetDuplex(); }, 0xFFFF},
        {"GetXferCount", CAP_XFERCOUNT, [](CDSManager& m) { return Bits(m.GetXferCount()); }, 0},
    };
    return readers;
}

// The lambda fixes the argument, so a row is one complete call together with the container bytes
// it must produce.
struct Setter {
    const char* name;
    TW_UINT16 cap;
    std::function<BOOL(CDSManager&)> set;
    std::vector<unsigned char> container;  // what the source must receive
};

const std::vector<Setter>& Setters() {
    static const std::vector<Setter> setters = {
        // Any nonzero BOOL is sent as 1.
        {"SetFeederEnabled", CAP_FEEDERENABLED, [](CDSManager& m) { return m.SetFeederEnabled(7); },
         OneValueBytes(TWTY_BOOL, 1)},
        {"SetAutoFeed", CAP_AUTOFEED, [](CDSManager& m) { return m.SetAutoFeed(FALSE); },
         OneValueBytes(TWTY_BOOL, 0)},
        {"SetDuplexEnabled", CAP_DUPLEXENABLED, [](CDSManager& m) { return m.SetDuplexEnabled(TRUE); },
         OneValueBytes(TWTY_BOOL, 1)},
        {"SetIndicators", CAP_INDICATORS, [](CDSManager& m) { return m.SetIndicators(FALSE); },
         OneValueBytes(TWTY_BOOL, 0)},
        // TWAIN's TWTY_INT16, sign-extended: -1 reads as -1 at any width.
        {"SetXferCount(-1)", CAP_XFERCOUNT, [](CDSManager& m) { return m.SetXferCount(-1); },
         OneValueBytes(TWTY_INT16, 0xFFFFFFFF)},
        {"SetXferCount(5)", CAP_XFERCOUNT, [](CDSManager& m) { return m.SetXferCount(5); },
         OneValueBytes(TWTY_INT16, 5)},
    };
    return setters;
}

TEST_F(FeederSettings, ReadersAskForTheCurrentValueAndReportARefusalWithTheirFailureValue) {
    for (const Reader& r : Readers()) {
        SCOPED_TRACE(r.name);
        dsm().ClearLog();
        // Nothing is scripted here, so the source refuses every request with TWRC_FAILURE.
        EXPECT_EQ(r.read(*manager), r.failure);
        const Call& call = OnlyCall();
        EXPECT_EQ(call.triplet, testhost::kCapGetCurrent);
        EXPECT_EQ(call.RecordAs<TW_CAPABILITY>().Cap, r.cap);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
    }
}

TEST_F(FeederSettings, SettersSendOneValueOfTheSourcesTypeAndOnlySuccessIsTrue) {
    // TWRC_CHECKSTATUS is not TWRC_FAILURE, yet the setters must return FALSE for it too and still
    // leave it in the status.
    for (TW_UINT16 rc : {TWRC_SUCCESS, TWRC_CHECKSTATUS, TWRC_FAILURE}) {
        for (const Setter& s : Setters()) {
            SCOPED_TRACE(::testing::Message() << s.name << " answered " << rc);
            dsm().ClearLog();
            dsm().SetResult(testhost::kCapSet, rc);
            EXPECT_EQ(s.set(*manager), rc == TWRC_SUCCESS ? TRUE : FALSE);
            const Call& call = OnlyCall();
            EXPECT_EQ(call.triplet, testhost::kCapSet);
            const TW_CAPABILITY cap = call.RecordAs<TW_CAPABILITY>();
            EXPECT_EQ(cap.Cap, s.cap);
            EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
            // Compares every byte, so the item type and the upper half of the 32-bit item count
            // too.
            EXPECT_EQ(call.container, s.container);
            EXPECT_EQ(manager->GetTWStatus(), rc);
        }
    }
    // Withdraws the answer that SetResult left standing for kCapSet.
    dsm().ClearResult(testhost::kCapSet);
}

// What each reader makes of the answers a source may give.
TEST_F(FeederSettings, ReadersTakeTheirOwnWidthFromAnyContainerKind) {
    struct Case {
        const char* name;
        TW_UINT16 cap;
        TW_UINT16 conType;
        std::vector<unsigned char> container;
        TW_UINT32 result;
    };
    const TW_UINT16 kLoaded = CAP_FEEDERLOADED;
    // Boolean answers count by their low 16 bits: 0xBEEF0000 reads as 0, and 0xFFFF becomes 1 so
    // that it cannot pass for the failure value. The transfer count accepts signed and unsigned
    // integers, so 0x55550003 reads as 3, but a TW_FIX32 or a block cut inside its item gives 0.
    const Case cases[] = {
        {"TRUE", kLoaded, TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 1), 1},
        {"FALSE with dirty upper bytes", kLoaded, TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 0xBEEF0000), 0},
        {"TRUE written as 0xFFFF, never the failure value", kLoaded, TWON_ONEVALUE,
         OneValueBytes(TWTY_BOOL, 0xFFFF), 1},
        {"an enumeration's current item", kLoaded, TWON_ENUMERATION,
         EnumerationBytes(TWTY_BOOL, {0, 1}, 1, 0), 1},
        {"a signed item type", kLoaded, TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 1), 0xFFFF},
        {"one-pass duplex", CAP_DUPLEX, TWON_ONEVALUE, OneValueBytes(TWTY_UINT16, TWDX_1PASSDUPLEX),
         TWDX_1PASSDUPLEX},
        {"no duplex, in an enumeration", CAP_DUPLEX, TWON_ENUMERATION,
         EnumerationBytes(TWTY_UINT16, {TWDX_NONE}, 0, 0), TWDX_NONE},
        {"all, as TWAIN's TWTY_INT16", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 0xFFFF),
         Bits(-1)},
        {"all, sign-extended", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 0xFFFFFFFF), Bits(-1)},
        {"all, as the table's TWTY_UINT16", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_UINT16, 0xFFFF),
         Bits(-1)},
        {"three, with dirty upper bytes", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 0x55550003),
         3},
        {"seven, in a TWTY_INT32", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_INT32, 7), 7},
        {"a range's current value", CAP_XFERCOUNT, TWON_RANGE, RangeBytes(TWTY_INT16, 0xFFFF, 50, 1, 0xFFFF, 4),
         4},
        {"an enumeration of INT16", CAP_XFERCOUNT, TWON_ENUMERATION,
         EnumerationBytes(TWTY_INT16, {0xFFFF, 1, 2}, 0, 0), Bits(-1)},
        {"a TW_FIX32 count", CAP_XFERCOUNT, TWON_ONEVALUE, OneValueBytes(TWTY_FIX32, 2), 0},
        {"a short container", CAP_XFERCOUNT, TWON_ONEVALUE, {TWTY_INT16, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return code is success in every row, so a failure value can only come from the
        // container.
        dsm().SetCapabilityAnswer(c.cap, MSG_GETCURRENT, TWRC_SUCCESS, c.conType, c.container);
        TW_UINT32 result = 0;
        // Rows name a capability, not a method, so the one reader with that capability is looked
        // up and called.
        for (const Reader& r : Readers()) {
            if (r.cap == c.cap) {
                result = r.read(*manager);
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS) << "the request succeeded";
        EXPECT_EQ(dsm().LiveContainers(), 0) << "the answer is released";
    }
}

}  // namespace
