// A host window and a C manager on it, against the scripted Data Source
// Manager with one source.
#ifndef KORVANE_TESTS_C_INTERFACE_C_MANAGER_TEST_H
#define KORVANE_TESTS_C_INTERFACE_C_MANAGER_TEST_H

#include <gtest/gtest.h>

#include "KorvaneC.h"
#include "test_host.h"

namespace testhost {

constexpr char kSource[] = "Scripted Scanner";

class CManagerTest : public testhost::DsmTest {
protected:
    void SetUp() override {
        DsmTest::SetUp();
        dsm().AddSource(kSource);
    }
    void TearDown() override {
        korvane_manager_destroy(manager);
        DsmTest::TearDown();
    }
    void Create() {
        ASSERT_EQ(korvane_manager_create(host.hwnd(), &manager), KORVANE_SUCCESS);
        dsm().ClearLog();
    }
    // The condition code as a host reads it.
    TW_UINT16 Condition() {
        korvane_uint16 condition = 0xFFFF;
        EXPECT_EQ(korvane_condition_code(manager, &condition), KORVANE_SUCCESS);
        return condition;
    }

    testhost::HostWindow host{"C Host"};
    korvane_manager* manager = nullptr;
};

}  // namespace testhost

#endif  // KORVANE_TESTS_C_INTERFACE_C_MANAGER_TEST_H
