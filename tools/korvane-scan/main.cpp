// korvane-scan: scans one page from a TWAIN source and saves it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Korvane.h"
#include "acquisition.h"
#include "console.h"
#include "exit_codes.h"
#include "host_window.h"
#include "interrupt_watch.h"
#include "manager_search.h"
#include "options.h"
#include "scan_manager.h"
#include "session_recording.h"
#include "session_replay.h"
#include "standard_streams.h"
#include "twain_names.h"

namespace scan {
namespace {

// The window title is the product name the sources see.
const char kToolName[] = "korvane-scan";

ExitCode ListSources(ScanManager& twain, const Console& console) {
    if (StandardOutputClosed()) {
        console.Error("cannot write the list of sources: standard output is closed");
        return kExitOutputError;
    }
    std::vector<TW_IDENTITY> sources;
    const TW_UINT16 rc = twain.ListSources(&sources);
    if (rc != TWRC_ENDOFLIST && rc != TWRC_SUCCESS) {
        const TW_UINT16 condition = twain.QueryConditionCode();
        // Some managers answer an empty list with a failure and TWCC_NODS.
        if (!(rc == TWRC_FAILURE && condition == TWCC_NODS)) {
            console.Error("the Data Source Manager could not list its sources (" +
                          StatusWordName(rc, StatusContext::kCall) + ConditionSuffix(condition) + ")");
            return kExitTwainFailure;
        }
    }
    for (const TW_IDENTITY& source : sources) {
        std::fputs((ProductName(source) + "\n").c_str(), stdout);
        console.Trace(ProductName(source) + ": " + FieldText(source.Manufacturer) + ", " +
                      FieldText(source.ProductFamily) + ", version " + std::to_string(source.Version.MajorNum) +
                      "." + std::to_string(source.Version.MinorNum) + ", TWAIN " +
                      std::to_string(source.ProtocolMajor) + "." + std::to_string(source.ProtocolMinor));
    }
    // Buffered: a full disk or a closed pipe shows only here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        StreamBroke();
        console.Error(std::string("cannot write the list of sources to standard output: ") + std::strerror(error));
        return kExitOutputError;
    }
    if (sources.empty()) {
        console.Note("no TWAIN source is installed");
    }
    return kExitSaved;
}

ExitCode RunWithManager(const Options& options, const Console& console, const InterruptWatch& interrupt) {
    std::string recordingError;
    if (!options.recordPath.empty() && !StartRecording(options.recordPath, recordingError)) {
        console.Error(recordingError);
        return kExitOutputError;
    }
    if (!CDSManager::LoadTwainLib()) {
        console.Error("the TWAIN Data Source Manager could not be loaded; looked for " + ManagerSearch() +
                      "; is TWAIN installed?");
        return kExitTwainFailure;
    }
    HostWindow window(kToolName);
    if (window.hwnd() == nullptr) {
        console.Error("could not create the hidden window that TWAIN needs");
        return kExitTwainFailure;
    }
    try {
        ScanManager twain(window.hwnd());
        console.Trace("connected to the Data Source Manager  [" + TripletName(DG_CONTROL, DAT_PARENT, MSG_OPENDSM) +
                      "]  -> TWRC_SUCCESS");
        if (options.action == Action::kList) {
            return ListSources(twain, console);
        }
        Acquisition acquisition(twain, options, console, interrupt);
        return acquisition.Run();
    } catch (const CDSManagerConstructionError&) {
        console.Error(ConnectionFailure(window));
    } catch (const CTW_CapabilityConstructionError&) {
        console.Error("not enough memory for a capability request");
    } catch (const std::bad_alloc&) {
        console.Error("not enough memory for the image");
    }
    return kExitTwainFailure;
}

// --replay: the run as it goes, then what the replay could not answer.
ExitCode RunReplayed(const Options& options, const Console& console, const InterruptWatch& interrupt) {
    SessionReplay replay;
    std::string error;
    if (!replay.Start(options.replayPath, error)) {
        console.Error(error);
        return kExitNoSource;
    }
    // The recorded source, unless the command line names one.
    Options replayed = options;
    if (replayed.sourceChoice == SourceChoice::kDefault) {
        replayed.sourceChoice = SourceChoice::kByName;
        replayed.sourceName = replay.sourceName();
    }
    const ExitCode code = RunWithManager(replayed, console, interrupt);
    // A source of the recorded name saved pages in the replay's place.
    if (options.action == Action::kScan && code == kExitSaved && !replay.Answered()) {
        console.Error("the replay source did not say it answered for \"" + replayed.sourceName +
                      "\": is it installed where the Data Source Manager finds sources? What the run saved "
                      "may come from the source itself");
        return kExitReplayDiverged;
    }
    const std::vector<std::string> divergences = replay.Divergences();
    for (const std::string& line : divergences) {
        console.Error("replay: " + line);
    }
    if (divergences.empty()) {
        return code;
    }
    console.Error("the run went where " + options.replayPath + " does not hold the answers");
    return kExitReplayDiverged;
}

// The help and the version, which are all a run prints: a full disk or a
// closed pipe fails the run as it fails a listing.
int PrintOnly(const std::string& text) {
    if (StandardOutputClosed()) {
        std::fprintf(stderr, "%s: standard output is closed\n", kToolName);
        return kExitOutputError;
    }
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", kToolName, std::strerror(error));
        return kExitOutputError;
    }
    return kExitSaved;
}

int Main(const std::vector<std::string>& args) {
    GuardStandardStreams();
    const ParseResult parsed = ParseOptions(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kToolName, parsed.error.c_str(),
                     kToolName);
        return kExitUsage;
    }
    const Options& options = parsed.options;
    if (options.action == Action::kHelp) {
        return PrintOnly(HelpText());
    }
    if (options.action == Action::kVersion) {
        return PrintOnly(std::string(kToolName) + " " + KORVANE_SCAN_VERSION + " (Korvane, TWAIN 1.6)\n");
    }
    // Before the Data Source Manager can start any thread of its own.
    InterruptWatch interrupt;
    const Console console(options.verbosity);
    return options.replayPath.empty() ? RunWithManager(options, console, interrupt)
                                      : RunReplayed(options, console, interrupt);
}

}  // namespace
}  // namespace scan

#if defined(_WIN32)
#include "wide_text.h"

// The wide entry point: the ANSI one would turn every character of a file
// name outside the code page into '?'. The arguments go on as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(scan::Narrow(argv[i]));
    }
    return scan::Main(args);
}
#else
int main(int argc, char** argv) { return scan::Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
