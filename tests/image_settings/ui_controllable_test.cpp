// IsDSUIControllable: the source's CAP_UICONTROLLABLE answer, except for the
// one product whose answer is never taken. The request is made every time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager_fixture.h"

namespace {

using testhost::OneValueBytes;

constexpr const char* kQuirkProduct = "HP OfficeJet R PrecisionScan";

class UIControllable : public testhost::BaseManagerTest {
protected:
    void Answer(TW_UINT16 conType, const std::vector<unsigned char>& bytes) {
        dsm().SetCapabilityAnswer(CAP_UICONTROLLABLE, MSG_GETCURRENT, TWRC_SUCCESS, conType, bytes);
    }
    // Opens a listed source of this product name, log cleared.
    void OpenNamed(const std::string& productName) {
        dsm().AddSource(productName.c_str());
        ASSERT_TRUE(manager->OpenDS(productName.c_str()));
        ASSERT_STREQ(manager->dsIdentity.ProductName, productName.c_str());
        dsm().ClearLog();
    }
    void ExpectOneRequest() {
        ASSERT_EQ(dsm().Calls().size(), 1u);
        const testhost::Call& call = dsm().Calls().front();
        EXPECT_EQ(call.triplet, testhost::kCapGetCurrent);
        EXPECT_EQ(call.RecordAs<TW_CAPABILITY>().Cap, CAP_UICONTROLLABLE);
        EXPECT_EQ(manager->GetTWStatus(), call.result);
        EXPECT_EQ(dsm().LiveContainers(), 0);
    }
};

struct NameCase {
    std::string productName;
    BOOL expected;  // when the source answers TRUE
};

TEST_F(UIControllable, TheOneProductIsRefusedInAnyLetterCaseAndNoOtherName) {
    const std::vector<NameCase> cases = {
        {kQuirkProduct, FALSE},
        {"hp officejet r precisionscan", FALSE},
        {"HP OFFICEJET R PRECISIONSCAN", FALSE},
        {"Hp OfFiCeJeT r PrEcIsIoNsCaN", FALSE},
        {"HP OfficeJet R PrecisionScan ", TRUE},  // length must match
        {"HP OfficeJet R PrecisionSca", TRUE},
        {"HP OfficeJet R PrecisionScanner", TRUE},
        {"HP OfficeJet  R PrecisionScan", TRUE},
        {"HP_OfficeJet R PrecisionScan", TRUE},  // only A to Z fold
        {"Scripted Scanner", TRUE},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.productName);
        OpenNamed(c.productName);
        Answer(TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, TRUE));
        EXPECT_EQ(manager->IsDSUIControllable(), c.expected);
        ExpectOneRequest();
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
        ASSERT_TRUE(manager->CloseDS());
    }
}

TEST_F(UIControllable, AnyOtherSourceGetsWhatItReports) {
    Open();
    struct Case {
        const char* name;
        TW_UINT16 conType;
        std::vector<unsigned char> bytes;
        BOOL expected;
    };
    const std::vector<Case> cases = {
        {"false", TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, FALSE), FALSE},
        // A TW_BOOL is 16 bits; the rest of Item may hold what was there.
        {"false, stale upper bytes", TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 0xBEEF0000), FALSE},
        {"true, stale upper bytes", TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, 0xBEEF0001), TRUE},
        {"whole 32-bit item", TWON_ONEVALUE, OneValueBytes(TWTY_UINT32, 0x00010000), 0x00010000},
        {"signed item", TWON_ONEVALUE, OneValueBytes(TWTY_INT16, 1), FALSE},
        {"enumeration", TWON_ENUMERATION, testhost::EnumerationBytes(TWTY_BOOL, {0, 1, 1}, 1, 0),
         TRUE},
        {"array", TWON_ARRAY, testhost::ArrayBytes(TWTY_BOOL, {1}), FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(c.conType, c.bytes);
        dsm().ClearLog();
        EXPECT_EQ(manager->IsDSUIControllable(), c.expected);
        ExpectOneRequest();
    }
    dsm().SetCapabilityAnswer(CAP_UICONTROLLABLE, MSG_GETCURRENT, TWRC_FAILURE, TWON_ONEVALUE, {});
    dsm().ClearLog();
    EXPECT_EQ(manager->IsDSUIControllable(), FALSE);
    ExpectOneRequest();
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
}

// The name ends at its terminator, and nothing past the 34-byte field is
// read when the source left none.
TEST_F(UIControllable, TheProductNameEndsAtItsTerminatorOrItsField) {
    Open();
    char* const name = manager->dsIdentity.ProductName;
    constexpr std::size_t kField = sizeof(manager->dsIdentity.ProductName);
    // "HP", then the rest of the quirk name after the terminator: a
    // comparison that folded the terminator like a space would match.
    const char cutShort[] = "HP\0OfficeJet R PrecisionScan";
    std::memset(name, 0, kField);
    std::memcpy(name, cutShort, sizeof(cutShort));
    Answer(TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, TRUE));
    dsm().ClearLog();
    EXPECT_EQ(manager->IsDSUIControllable(), TRUE);
    ExpectOneRequest();

    std::memset(name, 'H', kField);
    dsm().ClearLog();
    EXPECT_EQ(manager->IsDSUIControllable(), TRUE);
    ExpectOneRequest();
    std::strcpy(name, "");
}

TEST_F(UIControllable, WithNoSourceOpenTheRequestAloneDecides) {
    Answer(TWON_ONEVALUE, OneValueBytes(TWTY_BOOL, TRUE));
    EXPECT_EQ(manager->IsDSUIControllable(), TRUE);
    ExpectOneRequest();
}

}  // namespace
