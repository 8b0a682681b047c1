// Sessions recorded under Wine by korvane-scan.exe of both widths (its
// 32-bit and 64-bit builds, the virtual scanner of the same width, Wine's
// own manager), read here on Linux: field by field by value they are the
// same session. Made with, in each Windows build's dist folder:
//   korvane-scan.exe --record FILE --dpi 50 --mode gray --area 60x40 -o page.pgm
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "record_codec.h"
#include "session_read_back.h"

namespace {

// An identity by value, without its Id: the manager gives the Ids.
std::string IdentityFields(bool present, TW_IDENTITY identity) {
    if (!present) {
        return "none";
    }
    identity.Id = 0;
    return std::string(reinterpret_cast<const char*>(&identity), sizeof(identity));
}

// A record by value; an identity's Id aside, as above.
std::string RecordFields(TW_UINT16 dat, const session::RecordData& record) {
    std::string bytes(record.bytes.begin(), record.bytes.end());
    if (dat == DAT_IDENTITY && bytes.size() == sizeof(TW_IDENTITY)) {
        std::memset(&bytes[0], 0, sizeof(TW_UINT32));
    }
    return std::to_string(static_cast<int>(record.encoding)) + ":" + bytes;
}

TEST(SessionWidths, ThirtyTwoAndSixtyFourBitHostsRecordTheSameSessionByValue) {
    const testhost::ReadBack narrow = testhost::ReadFile(KORVANE_SESSION_FIXTURES "/wine-i686-gray.korvane-session");
    const testhost::ReadBack wide = testhost::ReadFile(KORVANE_SESSION_FIXTURES "/wine-x86_64-gray.korvane-session");
    ASSERT_TRUE(narrow.ended) << narrow.error;
    ASSERT_TRUE(wide.ended) << wide.error;
    EXPECT_EQ(narrow.recorder, "Korvane recorder 32-bit");
    EXPECT_EQ(wide.recorder, "Korvane recorder 64-bit");
    ASSERT_EQ(narrow.calls.size(), wide.calls.size());
    bool sawStrip = false;
    for (std::size_t i = 0; i < narrow.calls.size(); ++i) {
        const session::Call& a = narrow.calls[i];
        const session::Call& b = wide.calls[i];
        SCOPED_TRACE("call " + std::to_string(a.sequence));
        EXPECT_EQ(a.sequence, b.sequence);
        EXPECT_EQ(a.side, b.side);
        EXPECT_EQ(a.dg, b.dg);
        EXPECT_EQ(a.dat, b.dat);
        EXPECT_EQ(a.msg, b.msg);
        EXPECT_EQ(a.returnCode, b.returnCode);
        EXPECT_EQ(IdentityFields(a.hasOrigin, a.origin), IdentityFields(b.hasOrigin, b.origin));
        EXPECT_EQ(IdentityFields(a.hasDestination, a.destination),
                  IdentityFields(b.hasDestination, b.destination));
        EXPECT_EQ(RecordFields(a.dat, a.before), RecordFields(b.dat, b.before));
        EXPECT_EQ(RecordFields(a.dat, a.after), RecordFields(b.dat, b.after));
        sawStrip = sawStrip || (a.dat == DAT_IMAGEMEMXFER && a.returnCode == TWRC_XFERDONE);
    }
    EXPECT_TRUE(sawStrip);
}

}  // namespace
