// Codes named in messages: the return code, or the condition code the
// library wrote itself where the status word is ambiguous.
#include <gtest/gtest.h>

#include "KorvaneTwain.h"
#include "twain_names.h"

namespace scan {
namespace {

// Checks the lookups that turn TWAIN numbers into text for messages. The first test feeds the same
// status number through different contexts, since 2 and 6 name different things depending on what
// was asked. The others check that known codes come back by name and that unknown ones fall back
// to null or to a text holding the number.
TEST(TwainNames, StatusWordIsReadByItsContext) {
    struct Case {
        std::uint16_t status;
        StatusContext context;
        const char* expected;
    };
    const Case cases[] = {
        {TWRC_SUCCESS, StatusContext::kCall, "TWRC_SUCCESS"},
        {TWRC_FAILURE, StatusContext::kCall, "TWRC_FAILURE"},
        {2, StatusContext::kCall, "TWRC_CHECKSTATUS"},       // a setter: the source took another value
        {2, StatusContext::kAllocation, "TWCC_LOWMEMORY"},   // StartImage: no buffer
        {2, StatusContext::kCapabilityRead, "TWRC_CHECKSTATUS"},
        {6, StatusContext::kCall, "TWRC_XFERDONE"},
        {6, StatusContext::kCapabilityRead, "TWCC_BADCAP"},  // an answer that is no container
        {11, StatusContext::kCall, "TWCC_SEQERROR"},
        {TWRC_ENDOFLIST, StatusContext::kCall, "TWRC_ENDOFLIST"},
        {42, StatusContext::kCall, "status 42"},
    };
    // Several cases share a status, so a mismatch prints the number beside the two texts.
    for (const Case& c : cases) {
        EXPECT_EQ(StatusWordName(c.status, c.context), c.expected) << c.status;
    }
}

TEST(TwainNames, EveryReturnAndConditionCodeHasAName) {
    // Return codes run without a gap from TWRC_SUCCESS to TWRC_ENDOFLIST, so a loop covers them; 8
    // is the first number past the end.
    for (std::uint16_t code = TWRC_SUCCESS; code <= TWRC_ENDOFLIST; ++code) {
        ASSERT_NE(ReturnCodeName(code), nullptr) << code;
    }
    EXPECT_EQ(ReturnCodeName(8), nullptr);
    // Condition codes have gaps, so they are listed one by one.
    for (std::uint16_t code : {TWCC_SUCCESS, TWCC_BUMMER, TWCC_LOWMEMORY, TWCC_NODS, TWCC_MAXCONNECTIONS,
                               TWCC_OPERATIONERROR, TWCC_BADCAP, TWCC_BADPROTOCOL, TWCC_BADVALUE, TWCC_SEQERROR,
                               TWCC_BADDEST}) {
        ASSERT_NE(ConditionCodeName(code), nullptr) << code;
    }
    EXPECT_STREQ(ConditionCodeName(TWCC_BADVALUE), "TWCC_BADVALUE");
    EXPECT_STREQ(ConditionCodeMeaning(TWCC_BADVALUE), "the value is out of range");
    EXPECT_EQ(ConditionCodeName(7), nullptr);  // not a TWAIN 1.6 condition code
}

TEST(TwainNames, TripletsCapabilitiesAndPixelTypes) {
    EXPECT_EQ(TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_SET), "DG_CONTROL / DAT_CAPABILITY / MSG_SET");
    // Each part falls back by itself: the known group keeps its name beside two numbers.
    EXPECT_EQ(TripletName(DG_IMAGE, 0x0199, 0x0909), "DG_IMAGE / DAT 0x0199 / MSG 0x0909");
    EXPECT_EQ(CapabilityName(ICAP_XRESOLUTION), "ICAP_XRESOLUTION");
    EXPECT_EQ(CapabilityName(0x8123), "capability 0x8123");
    EXPECT_EQ(PixelTypeName(TWPT_RGB), "TWPT_RGB");
    EXPECT_EQ(PixelTypeName(-1), "pixel type -1");
}

}  // namespace
}  // namespace scan
