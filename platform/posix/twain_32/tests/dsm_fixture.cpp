/*
 * Drives the manager through its exported DSM_Entry, as an application would. SetUp prepares the
 * environment and the application record that the short wrappers pass on to Call, and TearDown
 * asks the manager to end that record's connection. The manager module is loaded once and never
 * released here, so its state carries over from test to test, and a connection opened under
 * another record has to be closed by its own test.
 */
#include "dsm_fixture.h"

#include <dlfcn.h>

#include <cstdlib>

namespace testhost {

std::string FakeFolder(const char* name) { return std::string(KORVANE_FAKE_SOURCES_DIR) + "/" + name; }

std::string FakeModule(const char* folder, const char* file) { return FakeFolder(folder) + "/" + file; }

void* ManagerModule() {
    // Kept for the process, as the library keeps its manager.
    static void* module = dlopen(KORVANE_LINUX_DSM_PATH, RTLD_NOW | RTLD_LOCAL);
    return module;
}

DSMENTRYPROC ManagerEntry() {
    void* module = ManagerModule();
    return module != nullptr ? reinterpret_cast<DSMENTRYPROC>(dlsym(module, "DSM_Entry")) : nullptr;
}

const FakeSourceLog* FakeLogOf(const std::string& modulePath) {
    // RTLD_NOLOAD finds a module already in memory without loading it, so null means nobody holds
    // it. A hit still adds a reference, which the dlclose below gives back.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return nullptr;
    }
    const auto* log = static_cast<const FakeSourceLog*>(dlsym(module, FAKE_SOURCE_LOG_NAME));
    dlclose(module);  // the manager still holds it
    return log;
}

// Removes the names given to Set, whatever value they had before; unsetting a name twice does no
// harm.
ScopedEnv::~ScopedEnv() {
    for (const std::string& name : names_) {
        unsetenv(name.c_str());
    }
}

void ScopedEnv::Set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    names_.push_back(name);
}

void ScopedEnv::Unset(const char* name) { unsetenv(name); }

TW_IDENTITY Application(const char* name) {
    TW_IDENTITY identity{};
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    // The record starts zeroed and the copy stops one short, so a long name is cut and still ends
    // in a zero.
    std::strncpy(identity.ProductName, name, sizeof identity.ProductName - 1);
    return identity;
}

TW_IDENTITY Named(const char* productName) {
    TW_IDENTITY identity{};
    std::strncpy(identity.ProductName, productName, sizeof identity.ProductName - 1);
    return identity;
}

void DsmFixture::SetUp() {
    ASSERT_NE(ManagerEntry(), nullptr) << "cannot load " << KORVANE_LINUX_DSM_PATH;
    env.Set("KORVANE_TWAIN_PATH", FakeFolder("first") + ":" + FakeFolder("second"));
    env.Unset("KORVANE_TWAIN_SELECT");
    parent = window.hwnd();
    app = Application("DSM Test");
}

void DsmFixture::TearDown() {
    // Whatever a test left open goes, so the next one starts afresh.
    Call(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    testhost::PumpPending();
}

TW_UINT16 DsmFixture::Call(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                           TW_UINT16 msg, TW_MEMREF data) {
    return ManagerEntry()(origin, dest, dg, dat, msg, data);
}

TW_UINT16 DsmFixture::OpenDsm(TW_IDENTITY& application) {
    return Call(&application, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
}

TW_UINT16 DsmFixture::CloseDsm(TW_IDENTITY& application) {
    return Call(&application, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
}

TW_UINT16 DsmFixture::Identity(TW_IDENTITY& application, TW_UINT16 msg, TW_IDENTITY& record) {
    return Call(&application, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &record);
}

TW_UINT16 DsmFixture::Condition(TW_IDENTITY& application) {
    TW_STATUS status{};
    // Preset to a non-zero marker, so a manager that answers success without writing the code is
    // not mistaken for TWCC_SUCCESS.
    status.ConditionCode = 0xeeee;
    EXPECT_EQ(Call(&application, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
}

std::vector<std::string> DsmFixture::List(TW_IDENTITY& application) {
    std::vector<std::string> names;
    TW_IDENTITY record{};
    TW_UINT16 rc = Identity(application, MSG_GETFIRST, record);
    // The bound stops a list that never ends; rc is then still TWRC_SUCCESS and the check after
    // the loop fails.
    while (rc == TWRC_SUCCESS && names.size() < 100) {
        EXPECT_EQ(record.Id, 0u) << "only an opened source has an Id";
        names.push_back(record.ProductName);
        rc = Identity(application, MSG_GETNEXT, record);
    }
    EXPECT_EQ(rc, TWRC_ENDOFLIST);
    return names;
}

}  // namespace testhost
