// The lstr functions (null pointers included) and registered window
// messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the lstr functions and RegisterWindowMessageA against fixed expectations. Comparison
// results are reduced to their sign first, since the size of a nonzero result carries no meaning.
// The table of pairs runs through EachComparison, and the other tests cover count limits, null
// pointers, and message names that differ in case or are missing.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

struct Comparison {
    const char* a;
    const char* b;
    int sensitive;    // sign of lstrcmpA
    int insensitive;  // sign of lstrcmpiA
};

class EachComparison : public ::testing::TestWithParam<Comparison> {};

TEST_P(EachComparison, GivesTheOrderWindowsGives) {
    const Comparison& c = GetParam();
    EXPECT_EQ(Sign(lstrcmpA(c.a, c.b)), c.sensitive);
    // Swapping the arguments must flip the sign, and equal strings stay at 0.
    EXPECT_EQ(Sign(lstrcmpA(c.b, c.a)), -c.sensitive);
    EXPECT_EQ(Sign(lstrcmpiA(c.a, c.b)), c.insensitive);
}

// The order is alphabetical, not by byte: "a" comes before "B" although its code is higher (97
// against 66). Case decides between otherwise equal strings, so "a" and "A" give -1 with lstrcmpA
// and 0 with lstrcmpiA.
INSTANTIATE_TEST_SUITE_P(Strings, EachComparison,
                         ::testing::Values(Comparison{"abc", "abc", 0, 0}, Comparison{"abc", "abd", -1, -1},
                                           Comparison{"ab", "abc", -1, -1}, Comparison{"a", "B", -1, -1},
                                           Comparison{"a", "A", -1, 0}, Comparison{"Abc", "abd", -1, -1},
                                           Comparison{nullptr, "a", -1, -1}, Comparison{nullptr, nullptr, 0, 0},
                                           Comparison{"", "a", -1, -1}));

TEST(Strings, CopiesStopAtTheCountAndNullsAreHarmless) {
    char buffer[8];
    // The filler shows which bytes a call left alone.
    std::memset(buffer, '#', sizeof(buffer));
    // The count includes the terminator: 4 gives three characters and a zero in bytes 0 to 3, and
    // byte 4 keeps its filler.
    EXPECT_EQ(lstrcpynA(buffer, "abcdef", 4), buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    EXPECT_EQ(lstrcpynA(buffer, "xyz", 1), buffer);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'k';
    lstrcpynA(buffer, "xyz", 0);
    EXPECT_EQ(buffer[0], 'k') << "a count of 0 writes nothing";

    EXPECT_EQ(lstrcpyA(buffer, "1.0"), buffer);
    EXPECT_STREQ(buffer, "1.0");
    EXPECT_EQ(lstrlenA(buffer), 3);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrcpyA(nullptr, "a"), nullptr);
    EXPECT_EQ(lstrcpyA(buffer, nullptr), nullptr);
    EXPECT_EQ(lstrcpynA(nullptr, "a", 4), nullptr);
}

TEST(RegisteredMessages, OneNameOneIdWhateverTheCase) {
    const UINT id = RegisterWindowMessageA("Korvane.Test.Message");
    // Registered messages have ids from 0xC000 to 0xFFFF, which leaves 0 free to report failure.
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("KORVANE.test.MESSAGE"), id);
    const UINT other = RegisterWindowMessageA("Korvane.Test.Other");
    EXPECT_GE(other, 0xC000u);
    EXPECT_NE(other, id);
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

}  // namespace
