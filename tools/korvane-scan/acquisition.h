// One scan from end to end: choose and open the source, apply the
// settings, enable it, wait for the image, take it strip by strip into the
// output file, and close the source again on every path.
#ifndef KORVANE_SCAN_ACQUISITION_H
#define KORVANE_SCAN_ACQUISITION_H

#include <string>

#include "console.h"
#include "exit_codes.h"
#include "interrupt_watch.h"
#include "options.h"
#include "output_file.h"
#include "scan_manager.h"
#include "twain_names.h"

namespace scan {

class Acquisition {
public:
    Acquisition(ScanManager& twain, const Options& options, const Console& console,
                const InterruptWatch& interrupt);
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Reports its failures on the console and returns the exit code.
    ExitCode Run();

private:
    ExitCode OpenSource();
    ExitCode OpenByName(const std::string& name);
    ExitCode ApplySettings();
    ExitCode Scan(OutputFile& output);
    ExitCode TakeImage(OutputFile& output);
    void CloseSource();

    // The failing call's code, to append to a message: ": the value is out
    // of range (TWRC_FAILURE, TWCC_BADVALUE)"; asks for the condition code
    // when the call reported TWRC_FAILURE.
    std::string Explain(TW_UINT16 status, StatusContext context = StatusContext::kCall);
    // Prints the request and its result with --verbose; returns `ok`.
    bool Traced(bool ok, TW_UINT16 status, const std::string& call, const char* triplet,
                StatusContext context = StatusContext::kCall);
    ExitCode Fail(ExitCode code, const std::string& message);

    ScanManager& twain_;
    const Options& options_;
    const Console& console_;
    const InterruptWatch& interrupt_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_ACQUISITION_H
