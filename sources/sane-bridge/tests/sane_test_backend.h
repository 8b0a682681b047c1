// SANE's `test` backend, configured privately for one test: a folder for
// SANE_CONFIG_DIR holding a dll.conf that names `test` and a test.conf of
// the backend's settings (never /etc/sane.d), and `scanimage` run against
// it. Geometry is uncapped (300 mm) and unrounded, so areas convert exactly.
#ifndef KORVANE_TESTS_SANE_BRIDGE_SANE_TEST_BACKEND_H
#define KORVANE_TESTS_SANE_BRIDGE_SANE_TEST_BACKEND_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace testhost {

// The product names our bridge gives the backend's two devices.
constexpr const char* kFirstDevice = "Noname frontend-tester (test:0)";
constexpr const char* kSecondDevice = "Noname frontend-tester (test:1)";

// test.conf's settings, by the backend's own keys: `{"test-picture", "\"Grid\""}`.
using Settings = std::map<std::string, std::string>;

class TestBackend {
public:
    // `changes` replace the defaults.
    explicit TestBackend(const Settings& changes = {});

    const std::string& configDir() const { return config_.path(); }
    // Makes this process use the configuration; before SANE is first used.
    void UseInThisProcess() const;

private:
    testhost::ScratchFolder config_;
};

struct ScanimageRun {
    bool ok = false;
    std::string why;  // when not ok
};

// `scanimage -d test:0 ARGS --format=pnm > out` under a timeout: scanimage
// sometimes hangs in sane_exit after it has written the image, so a run cut
// short counts when its image is whole; otherwise it is tried once more.
ScanimageRun Scanimage(const TestBackend& backend, const std::vector<std::string>& args, const std::string& out);

struct Pnm {
    char kind = 0;  // '4', '5' or '6'
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t maxval = 1;
    std::vector<std::uint8_t> data;
    std::string error;

    std::size_t RowBytes() const;
};

Pnm ReadPnm(const std::string& path);

// The pixels the same, sample for sample (the padding bits that end a P4
// row carry none); `why` says where they first differ.
bool SamePixels(const Pnm& a, const Pnm& b, std::string& why);

}  // namespace testhost

#endif  // KORVANE_TESTS_SANE_BRIDGE_SANE_TEST_BACKEND_H
