// Which Data Source Manager file the library loads. The program runs in
// folders holding our small named manager under one name, the other, both
// or neither; the manager that answered names itself as the one source it
// lists. KORVANE_EXPECTED_DSM is the file expected, empty for none.
#include <gtest/gtest.h>

#include <string>

#include "KorvaneC.h"
#include "host_window.h"

namespace {

TEST(DataSourceManagerFile, TheLibraryLoadsTheManagerOfItsWidth) {
    testhost::HostWindow host;
    korvane_manager* manager = nullptr;
    const std::string expected = KORVANE_EXPECTED_DSM;
    const korvane_status created = korvane_manager_create(host.hwnd(), &manager);
    if (expected.empty()) {
        EXPECT_EQ(created, KORVANE_NO_MANAGER);
        EXPECT_EQ(manager, nullptr);
        return;
    }
    ASSERT_EQ(created, KORVANE_SUCCESS);
    korvane_source_list* list = nullptr;
    ASSERT_EQ(korvane_list_sources(manager, &list), KORVANE_SUCCESS);
    korvane_uint32 count = 0;
    const char* name = nullptr;
    EXPECT_EQ(korvane_source_list_count(list, &count), KORVANE_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(korvane_source_list_name(list, 0, &name), KORVANE_SUCCESS);
    EXPECT_EQ(std::string(name), expected);
    korvane_source_list_release(list);
    EXPECT_EQ(korvane_manager_destroy(manager), KORVANE_SUCCESS);
}

}  // namespace
