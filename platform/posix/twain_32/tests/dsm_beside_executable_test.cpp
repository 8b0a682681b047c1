// The twain_32 folder beside the running executable comes before the
// folders of KORVANE_TWAIN_PATH. This executable sits in a folder of its own
// with such a twain_32 folder, holding Fake Local.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsm_fixture.h"

namespace {

using testhost::DsmFixture;

TEST_F(DsmFixture, TheFolderBesideTheExecutableComesFirst) {
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (std::vector<std::string>{"Fake Local", "Fake Alpha", "Fake Beta", "Fake Gamma",
                                                   "Fake Refuses"}));
    TW_IDENTITY record{};
    ASSERT_EQ(Identity(app, MSG_USERSELECT, record), TWRC_SUCCESS);
    EXPECT_STREQ(record.ProductName, "Fake Local");
}

TEST_F(DsmFixture, WithoutThePathVariableOnlyTheFolderBesideTheExecutable) {
    env.Unset("KORVANE_TWAIN_PATH");
    ASSERT_EQ(OpenDsm(app), TWRC_SUCCESS);
    EXPECT_EQ(List(app), (std::vector<std::string>{"Fake Local"}));
}

}  // namespace
