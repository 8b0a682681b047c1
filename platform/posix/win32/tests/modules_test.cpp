// Loading modules the way Korvane loads twain_32.dll: found beside the
// executable, its entry reached by ordinal through the module's own table.
#include <windows.h>
#include <win32_test.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// Both modules are built into the executable's directory, which is on no
// search path.
const char kOrdinalModule[] = "win32_layer_ordinals.dll";
const char kPlainModule[] = "win32_layer_plain.dll";

// The test modules' functions have FARPROC's own type.
int Call(FARPROC proc) { return static_cast<int>(proc()); }

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string ExecutableDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, sizeof(path));
    return DirectoryOf(path);
}

class Modules : public ::testing::Test {
protected:
    void SetUp() override { win32layer::test::ClearFailures(); }
};

TEST_F(Modules, ABareNameIsFoundBesideTheExecutable) {
    // The executable's run path does not hold its own directory, so dlopen's
    // search (unless the module is loaded already) cannot find the module.
    void* found = dlopen(kOrdinalModule, RTLD_NOW | RTLD_NOLOAD);
    if (found == nullptr) {
        found = dlopen(kOrdinalModule, RTLD_NOW);
        EXPECT_EQ(found, nullptr) << "the search path must not hold the module for this test";
    }
    if (found != nullptr) {
        dlclose(found);
    }

    HMODULE module = LoadLibraryA(kOrdinalModule);
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module, path, sizeof(path)), 0u);
    EXPECT_EQ(DirectoryOf(path), ExecutableDirectory());
    EXPECT_EQ(GetModuleHandleA(kOrdinalModule), module);
    EXPECT_EQ(LoadLibraryA("win32_layer_ordinals"), module) << "\".dll\" is appended to a name without one";
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, OrdinalsComeFromTheModulesOwnTable) {
    HMODULE module = LoadLibraryA(kOrdinalModule);
    ASSERT_NE(module, nullptr);
    FARPROC one = GetProcAddress(module, MAKEINTRESOURCEA(1));
    FARPROC seven = GetProcAddress(module, MAKEINTRESOURCEA(7));
    ASSERT_NE(one, nullptr);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(Call(one), 1);
    EXPECT_EQ(Call(seven), 7);
    FARPROC named = GetProcAddress(module, "NamedOnly");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(Call(named), 42);

    for (LPCSTR absent : std::initializer_list<LPCSTR>{MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(0), "NoSuchExport"}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, absent), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    EXPECT_TRUE(FreeLibrary(module));
}

// The plain module links the ordinal module: dlsym alone would find the
// dependency's table and names through it.
TEST_F(Modules, AModuleWithoutATableHasNoOrdinalsEvenIfADependencyHasOne) {
    HMODULE module = LoadLibraryA(kPlainModule);
    ASSERT_NE(module, nullptr);
    FARPROC own = GetProcAddress(module, "PlainFunction");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Call(own), 43);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, "NamedOnly"), nullptr) << "a dependency's export is not the module's";
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Modules, MissingModulesAndHandlesAreRefused) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("win32_layer_no_such_module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleA("win32_layer_no_such_module.dll"), nullptr);

    int notAModule = 0;
    auto* bogus = reinterpret_cast<HMODULE>(&notAModule);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(bogus, "NamedOnly"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(bogus));
    char path[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameA(bogus, path, sizeof(path)), 0u);
}

TEST_F(Modules, TheExecutableHasAHandleAndAFileName) {
    HMODULE self = GetModuleHandleA(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), self);

    char full[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, full, sizeof(full));
    ASSERT_GT(length, 4u);
    EXPECT_EQ(full[0], '/');
    // A short buffer gets what fits, terminated; the result is its size.
    char shortBuffer[4] = "xxx";
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(self, shortBuffer, sizeof(shortBuffer)), sizeof(shortBuffer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(shortBuffer), std::string(full, 3));
}

}  // namespace
