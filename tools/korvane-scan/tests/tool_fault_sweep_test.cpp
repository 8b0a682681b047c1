// The fail-the-Nth-call sweep over the real stack: korvane-scan's test
// build, our Linux Data Source Manager and the virtual scanner, one process
// per point, with one call of the Win32 layer failing (every call of every
// operation a clean scan makes), and then two at once. Every point must end
// by itself, with the image saved exactly as a clean scan saves it (exit 0)
// or with a TWAIN failure (exit 4) that names what failed; and it leaves no
// file behind but a complete image. A scan after the sweep, in a process
// of its own as a user's next run is, succeeds.
//
// A failed DispatchMessageA or GetWindowLongA loses the source's event on
// its way to the manager's window, as a source that never sends one does:
// the tool waits as it would for that source, so those points are ended
// as a user ends such a wait (SIGINT after two seconds) and must then
// exit as cancelled with nothing saved. Any other point that waits fails.
//
// KORVANE_SCAN_SWEEP=full takes every point; by default each operation's
// first, last and some calls between, and every pair of operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "fault_names.h"
#include "fault_sweep_points.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::Decode;
using testhost::DecodedImage;
using testhost::LosesAnEvent;
using testhost::RunTool;
using testhost::ScratchFolder;
using testhost::ToolCall;
using testhost::ToolRun;

// An empty SANE configuration: the SANE bridge beside the scanner finds no
// device, whatever this machine has, when the sweep runs outside ctest.
const std::string& EmptySaneConfig() {
    static const ScratchFolder folder;
    return folder.path();
}

// A small page in a few strips: every call of a whole scan, quickly.
testhost::ToolCall ScanCall(const std::string& output) {
    ToolCall call;
    call.program = KORVANE_SCAN_FAULTS_TOOL;
    call.args = {"--source", "Korvane Virtual Scanner", "--dpi", "50", "--mode", "gray", "-o", output};
    call.environment = {{"KORVANE_TWAIN_SELECT", ""}, {"KORVANE_VS_STRIP_ROWS", "150"},
                        {"KORVANE_SCAN_FAULTS", ""}, {"KORVANE_SCAN_FAULT_COUNTS", ""},
                        {"SANE_CONFIG_DIR", EmptySaneConfig()}};
    testhost::ClearScannerSettings(call);
    return call;
}

void Set(ToolCall& call, const std::string& name, const std::string& value) {
    testhost::SetVariable(call, name, value);
}

std::string Describe(const ToolRun& run) {
    return testhost::DescribeRun(run);
}

// Each operation's calls in a clean scan.
std::map<std::string, int> CountCalls(const ScratchFolder& folder, ToolRun* run) {
    ToolCall call = ScanCall(folder.File("clean.png"));
    Set(call, "KORVANE_SCAN_FAULT_COUNTS", folder.File("counts"));
    *run = RunTool(call);
    return testhost::ReadCallCounts(folder.File("counts"));
}

struct Point {
    std::string faults;  // KORVANE_SCAN_FAULTS
    std::unique_ptr<ScratchFolder> folder;
    ToolRun run;
    std::vector<std::string> entries;
};

// What a point must end with; empty when it did.
std::string Judge(const Point& p, const DecodedImage& clean) {
    if (p.run.killed || p.run.exitCode < 0) {
        return "did not end, even when interrupted";
    }
    const bool saved = std::find(p.entries.begin(), p.entries.end(), "page.png") != p.entries.end();
    if (p.entries.size() > (saved ? 1u : 0u)) {
        return "left a file behind (" + std::to_string(p.entries.size()) + " entries)";
    }
    if (p.run.interruptedLate) {
        if (!LosesAnEvent(p.faults)) {
            return "waited until interrupted";
        }
        return p.run.exitCode == 3 && !saved ? "" : "an interrupted wait that did not end as cancelled";
    }
    if (p.run.exitCode == 0) {
        if (!saved) {
            return "exit 0 without the image";
        }
        const DecodedImage image = Decode(p.folder->File("page.png"));
        if (!image.error.empty() || image.width != clean.width || image.height != clean.height ||
            image.samples != clean.samples) {
            return "exit 0 with an image that differs from a clean scan's";
        }
        return "";
    }
    if (p.run.exitCode != 4) {
        return "an exit code other than a TWAIN failure's";
    }
    if (saved) {
        return "a failure that saved the image";
    }
    if (p.run.err.find("korvane-scan: ") == std::string::npos) {
        return "a failure without a message";
    }
    // A failure's message names a failure, never a success's codes.
    if (p.run.err.find("TWCC_SUCCESS)") != std::string::npos) {
        return "a failure reported with the condition TWCC_SUCCESS";
    }
    return "";
}

// Runs the points a few at a time.
void RunAll(std::vector<Point>& points) {
    testhost::RunFewAtATime(points.size(), [&](std::size_t i) {
        Point& p = points[i];
        ToolCall call = ScanCall(p.folder->File("page.png"));
        Set(call, "KORVANE_SCAN_FAULTS", p.faults);
        // Only a lost event may make the tool wait; any other point
        // that waits runs into the guard and fails.
        call.interruptAfterSeconds = LosesAnEvent(p.faults) ? 2 : 0;
        p.run = RunTool(call);
        p.entries = p.folder->Entries();
    });
}

TEST(ToolFaultSweep, EveryFailingCallEndsCleanlyOrSavesTheSameImage) {
    const bool full = std::getenv("KORVANE_SCAN_SWEEP") != nullptr &&
                      std::string(std::getenv("KORVANE_SCAN_SWEEP")) == "full";
    ScratchFolder cleanFolder;
    ToolRun cleanRun;
    const std::map<std::string, int> counts = CountCalls(cleanFolder, &cleanRun);
    ASSERT_EQ(cleanRun.exitCode, 0) << Describe(cleanRun);
    const DecodedImage clean = Decode(cleanFolder.File("clean.png"));
    ASSERT_EQ(clean.error, "");
    ASSERT_EQ(clean.width, 413u);  // A4 at 50 dpi
    // The points a scan must have: the manager and the source are loaded,
    // windows made, memory handed over, messages pumped.
    for (const char* op : {"LoadLibraryA", "GetProcAddress", "RegisterClassA", "CreateWindowExA", "GlobalAlloc",
                           "GlobalLock", "GetMessageA", "DispatchMessageA", "DestroyWindow"}) {
        EXPECT_GT(counts.count(op) != 0 ? counts.at(op) : 0, 0) << op << " is never called";
    }

    std::string cleanCalls = "calls of a clean scan:";
    for (const auto& [name, count] : counts) {
        cleanCalls += " " + name + " " + std::to_string(count);
    }
    std::printf("%s\n", cleanCalls.c_str());

    std::size_t singles = 0;
    std::vector<Point> points;
    for (const std::string& plan : testhost::FaultPlans(counts, full, &singles)) {
        points.push_back({plan, std::make_unique<ScratchFolder>(), {}, {}});
    }
    RunAll(points);

    int failures = 0;
    int saved = 0;
    int interrupted = 0;
    for (const Point& p : points) {
        interrupted += p.run.interruptedLate ? 1 : 0;
        const std::string fault = Judge(p, clean);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << p.faults << ": " << fault << "\n" << Describe(p.run);
        }
        saved += p.run.exitCode == 0 ? 1 : 0;
    }
    // A user's next scan works whatever the last one met.
    ScratchFolder after;
    const ToolRun again = RunTool(ScanCall(after.File("again.png")));
    EXPECT_EQ(again.exitCode, 0) << Describe(again);
    std::printf("KORVANE-FIGURES tool sweep: %zu single points, %zu double, %d saved, %d lost an event and were "
                "interrupted, %d failed points%s\n",
                singles, points.size() - singles, saved, interrupted, failures, full ? " (full)" : "");
}

}  // namespace
