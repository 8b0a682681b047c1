// The fail-the-Nth-call sweep over the .NET binding's feeder batch: Mono
// running SweptBatch.exe on the binding, libKorvane.so, our Linux Data
// Source Manager and the virtual scanner, one process per point, with one
// call of the Win32 layer failing (korvane-scan's fault plan, preloaded),
// and then two at once. Every point must end by itself; each batch in it
// either whole, each page as a clean run has it, or ended by a
// KorvaneException that names a failure, the pages before it whole; nothing
// else may be thrown; and once the failures are past, the next batch in the
// same process is whole. A failed DispatchMessageA or GetWindowLongA loses
// the source's event, and only those points may end a wait at its limit.
//
// KORVANE_DOTNET_SWEEP=full takes every point; by default each operation's
// first, last and some calls between, and every pair of operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fault_sweep_points.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::DescribeRun;
using testhost::LosesAnEvent;
using testhost::ReadText;
using testhost::RunTool;
using testhost::ScratchFolder;
using testhost::SetVariable;
using testhost::ToolCall;
using testhost::ToolRun;

constexpr int kPages = 3;

// Batches until one is whole, `tries` at most.
ToolCall BatchCall(const std::string& folder, int tries = 3) {
    ToolCall call;
    call.program = KORVANE_DOTNET_MONO;
    call.args = {KORVANE_DOTNET_SWEPT_BATCH, folder, std::to_string(tries)};
    // Under the sanitizers: Mono keeps its heap to the end.
    call.environment = {{"LD_PRELOAD", KORVANE_DOTNET_PRELOAD},
                        {"ASAN_OPTIONS", KORVANE_DOTNET_ASAN_OPTIONS},
                        {"LD_LIBRARY_PATH", KORVANE_DOTNET_LIBRARY_PATH},
                        {"KORVANE_TWAIN_PATH", KORVANE_DOTNET_TWAIN_PATH},
                        {"KORVANE_SCAN_FAULTS", ""},
                        {"KORVANE_SCAN_FAULT_COUNTS", ""},
                        {"KORVANE_VS_PAGES", std::to_string(kPages)},
                        {"KORVANE_VS_STRIP_ROWS", "150"}};
    testhost::ClearScannerSettings(call);
    return call;
}

// Page n of batch k.
std::string PageFile(const std::string& folder, int k, int n) {
    return folder + "/" + std::to_string(k) + "/page-" + std::to_string(n) + ".raw";
}

struct Point {
    std::string faults;  // KORVANE_SCAN_FAULTS
    std::unique_ptr<ScratchFolder> folder;
    ToolRun run;
};

// What a point must end with; empty when it did. A batch of no pages and
// no failure is a failure passed off as a cancel (a failed message queue
// in the wait was one).
std::string Judge(const Point& p, const std::vector<std::string>& clean) {
    if (p.run.killed || p.run.exitCode < 0) {
        return "did not end";
    }
    if (p.run.exitCode == 5) {
        return "threw something else than a KorvaneException";
    }
    // Each batch's pages are a clean batch's, in order, and each batch
    // ended either whole or with a failure.
    std::istringstream lines(p.run.err);
    std::string line;
    int batches = 0;
    while (std::getline(lines, line)) {
        const std::string prefix = "batch " + std::to_string(batches + 1) + ": ";
        if (line.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        ++batches;
        const std::string ending = line.substr(prefix.size());
        int saved = 0;
        while (testhost::FileExists(PageFile(p.folder->path(), batches, saved + 1))) {
            if (saved == kPages ||
                ReadText(PageFile(p.folder->path(), batches, saved + 1)) != clean[static_cast<std::size_t>(saved)]) {
                return "batch " + std::to_string(batches) + ": page " + std::to_string(saved + 1) +
                       " is not a clean batch's";
            }
            ++saved;
        }
        if (ending == std::to_string(kPages) + " pages" && saved == kPages) {
            continue;
        }
        if (ending.compare(0, 16, "korvane-dotnet: ") != 0) {
            return "batch " + std::to_string(batches) + " ended with " + ending + " and no failure";
        }
        if (ending.find("[status TimedOut") != std::string::npos && !LosesAnEvent(p.faults)) {
            return "a wait ran to its limit though no event was lost";
        }
        // A failure's condition names a failure, never a success.
        if (ending.find("[status Failure, condition 0]") != std::string::npos) {
            return "a failure reported with the condition TWCC_SUCCESS";
        }
    }
    if (batches == 0) {
        return "no batch said how it ended";
    }
    return p.run.exitCode == 0 ? "" : "no batch was whole, the failures past";
}

void RunAll(std::vector<Point>& points) {
    testhost::RunFewAtATime(points.size(), [&](std::size_t i) {
        Point& p = points[i];
        ToolCall call = BatchCall(p.folder->path());
        SetVariable(call, "KORVANE_SCAN_FAULTS", p.faults);
        p.run = RunTool(call);
    });
}

// The batches a point's failures ended, before the whole one.
int FailedBatches(const ToolRun& run) {
    int failed = 0;
    for (std::size_t at = run.err.find("korvane-dotnet: "); at != std::string::npos;
         at = run.err.find("korvane-dotnet: ", at + 1)) {
        ++failed;
    }
    return failed;
}

TEST(DotnetFaultSweep, EveryFailingCallEndsInAnExceptionOrTheSameBatch) {
    const char* mode = std::getenv("KORVANE_DOTNET_SWEEP");
    const bool full = mode != nullptr && std::string(mode) == "full";
    ScratchFolder cleanFolder;
    ToolCall counting = BatchCall(cleanFolder.path(), 1);
    SetVariable(counting, "KORVANE_SCAN_FAULT_COUNTS", cleanFolder.File("counts"));
    const ToolRun cleanRun = RunTool(counting);
    ASSERT_EQ(cleanRun.exitCode, 0) << DescribeRun(cleanRun);
    std::vector<std::string> clean;
    for (int n = 1; n <= kPages; ++n) {
        clean.push_back(ReadText(PageFile(cleanFolder.path(), 1, n)));
        ASSERT_EQ(clean.back().size(), 413u * 585u) << "page " << n << ": A4 at 50 dpi in gray";
    }
    const std::map<std::string, int> counts = testhost::ReadCallCounts(cleanFolder.File("counts"));
    for (const char* op : {"LoadLibraryA", "CreateWindowExA", "GlobalAlloc", "MsgWaitForMultipleObjectsEx", "DispatchMessageA"}) {
        EXPECT_GT(counts.count(op) != 0 ? counts.at(op) : 0, 0) << op << " is never called";
    }

    std::size_t singles = 0;
    std::vector<Point> points;
    for (const std::string& plan : testhost::FaultPlans(counts, full, &singles)) {
        points.push_back({plan, std::make_unique<ScratchFolder>(), {}});
    }
    RunAll(points);

    int failures = 0, untouched = 0, thrown = 0;
    for (const Point& p : points) {
        const std::string fault = Judge(p, clean);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << p.faults << ": " << fault << "\n" << DescribeRun(p.run);
        }
        const int failed = FailedBatches(p.run);
        thrown += failed;
        untouched += failed == 0 && p.run.exitCode == 0 && p.run.err.find("batch 2:") == std::string::npos ? 1 : 0;
    }
    ScratchFolder after;
    const ToolRun again = RunTool(BatchCall(after.path()));
    EXPECT_EQ(again.exitCode, 0) << DescribeRun(again);
    std::printf("KORVANE-FIGURES dotnet sweep: %zu single points, %zu double, %d whole at once, %d batches ended by "
                "a KorvaneException, %d failed points%s\n",
                singles, points.size() - singles, untouched, thrown, failures, full ? " (full)" : "");
}

}  // namespace
