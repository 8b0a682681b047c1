// The tool's acquisition run in-process as main() runs it, against the
// scripted Data Source Manager, for the acquisition's tests.
#ifndef KORVANE_TESTS_KORVANE_SCAN_ACQUISITION_RUN_H
#define KORVANE_TESTS_KORVANE_SCAN_ACQUISITION_RUN_H

#include <gtest/gtest.h>

#include <string>

#include "acquisition.h"
#include "test_host.h"

namespace scan {

// Returns the exit code; what the tool printed is in `errors` and, when
// `out` is given, `out`. A wait that never ended and a source left open
// fail the test.
inline ExitCode RunAcquisition(const Options& options, std::string* errors, std::string* out = nullptr) {
    testhost::HostWindow window("korvane-scan");
    testhost::PumpWatchdog watchdog;
    const Console console(options.verbosity);
    InterruptWatch interrupt;
    ScanManager twain(window.hwnd());
    if (out != nullptr) {
        ::testing::internal::CaptureStdout();
    }
    ::testing::internal::CaptureStderr();
    const ExitCode code = Acquisition(twain, options, console, interrupt).Run();
    *errors = ::testing::internal::GetCapturedStderr();
    if (out != nullptr) {
        *out = ::testing::internal::GetCapturedStdout();
    }
    EXPECT_FALSE(watchdog.fired()) << "a wait never ended";
    EXPECT_FALSE(testhost::Dsm::Get().SourceOpen()) << "the source was left open";
    return code;
}

}  // namespace scan

#endif  // KORVANE_TESTS_KORVANE_SCAN_ACQUISITION_RUN_H
