// Calls our Linux Data Source Manager (dist/twain_32.dll) directly, with
// the fake sources of this folder on KORVANE_TWAIN_PATH.
#ifndef KORVANE_TESTS_LINUX_DSM_DSM_FIXTURE_H
#define KORVANE_TESTS_LINUX_DSM_DSM_FIXTURE_H

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "fake_source.h"
#include "test_host.h"

namespace testhost {

// The fake sources: first/ holds Fake Alpha and Fake Beta; second/ holds
// Fake Gamma, Fake Refuses (refuses MSG_OPENDS) and modules that are no
// sources at all.
std::string FakeFolder(const char* name);
std::string FakeModule(const char* folder, const char* file);

// The manager module, loaded once for the process; its DSM_Entry by name.
DSMENTRYPROC ManagerEntry();
void* ManagerModule();

// The fake source module's call log, while the manager holds it loaded.
const FakeSourceLog* FakeLogOf(const std::string& modulePath);

class ScopedEnv {
public:
    ~ScopedEnv();
    void Set(const char* name, const std::string& value);
    void Unset(const char* name);

private:
    std::vector<std::string> names_;
};

TW_IDENTITY Application(const char* name);
TW_IDENTITY Named(const char* productName);

class DsmFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TW_UINT16 Call(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data);
    TW_UINT16 OpenDsm(TW_IDENTITY& app);
    TW_UINT16 CloseDsm(TW_IDENTITY& app);
    TW_UINT16 Identity(TW_IDENTITY& app, TW_UINT16 msg, TW_IDENTITY& record);
    // The manager's condition code for the application (DAT_STATUS, no
    // destination).
    TW_UINT16 Condition(TW_IDENTITY& app);
    // Product names from MSG_GETFIRST and MSG_GETNEXT until TWRC_ENDOFLIST.
    std::vector<std::string> List(TW_IDENTITY& app);

    ScopedEnv env;
    testhost::HostWindow window;
    HWND parent = nullptr;
    TW_IDENTITY app{};
};

}  // namespace testhost

#endif  // KORVANE_TESTS_LINUX_DSM_DSM_FIXTURE_H
