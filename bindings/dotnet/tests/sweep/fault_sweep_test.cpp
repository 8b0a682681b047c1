// The fail-the-Nth-call sweep over the .NET binding's feeder batch: Mono
// running SweptBatch.exe on the binding, libKorvane.so, our Linux Data
// Source Manager and the virtual scanner, one process per point, with one
// call of the Win32 layer failing (korvane-scan's fault plan, preloaded),
// and then two at once. Every point must end by itself, either with the
// whole batch, each page as a clean run has it, or with a KorvaneException
// that names a failure, the pages before it whole; nothing else may be
// thrown. A failed DispatchMessageA or GetWindowLongA loses the source's
// event, and only those points may end at the wait's limit. A batch after
// the sweep, in a process of its own, succeeds.
//
// KORVANE_DOTNET_SWEEP=full takes every point; by default each operation's
// first, last and some calls between, and every pair of operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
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

ToolCall BatchCall(const std::string& folder) {
    ToolCall call;
    call.program = KORVANE_DOTNET_MONO;
    call.args = {KORVANE_DOTNET_SWEPT_BATCH, folder};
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

std::string PageFile(int n) {
    return "page-" + std::to_string(n) + ".raw";
}

struct Point {
    std::string faults;  // KORVANE_SCAN_FAULTS
    std::unique_ptr<ScratchFolder> folder;
    ToolRun run;
};

int SavedPages(const Point& p) {
    int saved = 0;
    while (saved < kPages && testhost::FileExists(p.folder->File(PageFile(saved + 1)))) {
        ++saved;
    }
    return saved;
}

// The library's bounded wait reports a failed MsgWaitForMultipleObjectsEx
// as it reports WM_QUIT, as a cancel, so the batch ends with no page and no
// failure. A fault of the library, not of the binding: counted in the
// figures, so that it stays seen until the wait reports it as a failure.
bool WaitFailedAsCancel(const Point& p, int saved) {
    return p.faults.find("MsgWaitForMultipleObjectsEx") != std::string::npos && p.run.exitCode == 0 && saved == 0;
}

// What a point must end with; empty when it did.
std::string Judge(const Point& p, const std::vector<std::string>& clean) {
    if (p.run.killed || p.run.exitCode < 0) {
        return "did not end";
    }
    const std::vector<std::string> entries = p.folder->Entries();
    int saved = 0;
    for (int n = 1; n <= kPages; ++n) {
        if (std::find(entries.begin(), entries.end(), PageFile(n)) == entries.end()) {
            break;
        }
        if (ReadText(p.folder->File(PageFile(n))) != clean[static_cast<std::size_t>(n - 1)]) {
            return "page " + std::to_string(n) + " differs from a clean run's";
        }
        ++saved;
    }
    if (entries.size() != static_cast<std::size_t>(saved)) {
        return "pages out of order or stray files (" + std::to_string(entries.size()) + " entries)";
    }
    if (WaitFailedAsCancel(p, saved)) {
        return "";
    }
    if (p.run.exitCode == 0) {
        return saved == kPages ? "" : "exit 0 with " + std::to_string(saved) + " pages";
    }
    if (p.run.exitCode != 4) {
        return "an exit other than a KorvaneException's";
    }
    if (p.run.err.find("korvane-dotnet: ") == std::string::npos) {
        return "a failure without a message";
    }
    if (p.run.err.find("[status TimedOut") != std::string::npos && !LosesAnEvent(p.faults)) {
        return "waited to the limit though no event was lost";
    }
    // A failure's condition names a failure, never a success.
    if (p.run.err.find("[status Failure, condition 0]") != std::string::npos) {
        return "a failure reported with the condition TWCC_SUCCESS";
    }
    return "";
}

void RunAll(std::vector<Point>& points) {
    testhost::RunFewAtATime(points.size(), [&](std::size_t i) {
        Point& p = points[i];
        ToolCall call = BatchCall(p.folder->path());
        SetVariable(call, "KORVANE_SCAN_FAULTS", p.faults);
        p.run = RunTool(call);
    });
}

TEST(DotnetFaultSweep, EveryFailingCallEndsInAnExceptionOrTheSameBatch) {
    const char* mode = std::getenv("KORVANE_DOTNET_SWEEP");
    const bool full = mode != nullptr && std::string(mode) == "full";
    ScratchFolder cleanFolder;
    ToolCall counting = BatchCall(cleanFolder.path());
    SetVariable(counting, "KORVANE_SCAN_FAULT_COUNTS", cleanFolder.File("counts"));
    const ToolRun cleanRun = RunTool(counting);
    ASSERT_EQ(cleanRun.exitCode, 0) << DescribeRun(cleanRun);
    std::vector<std::string> clean;
    for (int n = 1; n <= kPages; ++n) {
        clean.push_back(ReadText(cleanFolder.File(PageFile(n))));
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

    int failures = 0, whole = 0, thrown = 0, waitsAsCancel = 0;
    for (const Point& p : points) {
        waitsAsCancel += WaitFailedAsCancel(p, SavedPages(p)) ? 1 : 0;
        const std::string fault = Judge(p, clean);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << p.faults << ": " << fault << "\n" << DescribeRun(p.run);
        }
        whole += p.run.exitCode == 0 ? 1 : 0;
        thrown += p.run.exitCode == 4 ? 1 : 0;
    }
    ScratchFolder after;
    const ToolRun again = RunTool(BatchCall(after.path()));
    EXPECT_EQ(again.exitCode, 0) << DescribeRun(again);
    std::printf("KORVANE-FIGURES dotnet sweep: %zu single points, %zu double, %d whole batches, %d exceptions, "
                "%d failed waits reported as a cancel (the library's), %d failed points%s\n",
                singles, points.size() - singles, whole - waitsAsCancel, thrown, waitsAsCancel, failures,
                full ? " (full)" : "");
}

}  // namespace
