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
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoded_image.h"
#include "fault_names.h"
#include "scratch_folder.h"
#include "tool_process.h"

namespace {

using testhost::Decode;
using testhost::DecodedImage;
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
    call.environment = {{"KORVANE_VS_SETTINGS", ""}, {"KORVANE_TWAIN_SELECT", ""}, {"KORVANE_VS_STRIP_ROWS", "150"},
                        {"KORVANE_SCAN_FAULTS", ""}, {"KORVANE_SCAN_FAULT_COUNTS", ""},
                        {"SANE_CONFIG_DIR", EmptySaneConfig()}};
    for (const char* key : {"PAGES", "CANCEL_AFTER_STRIPS", "CANCEL_PAGE", "REFUSE_CAP", "FAIL_SETUPMEMXFER",
                            "SLOW_STRIP_MS", "READY_DELAY_MS", "PREFERRED_BUFFER", "ROW_ALIGN", "VARY_STRIPS",
                            "UI_CANCEL", "UI_SCAN", "JAM_SHEET", "CANCEL_SHEET", "COUNT_UNKNOWN", "BED"}) {
        call.environment.emplace_back(std::string("KORVANE_VS_") + key, "");
    }
    return call;
}

void Set(ToolCall& call, const std::string& name, const std::string& value) {
    for (auto& variable : call.environment) {
        if (variable.first == name) {
            variable.second = value;
        }
    }
}

std::string Describe(const ToolRun& run) {
    return "exit " + std::to_string(run.exitCode) + (run.killed ? " (killed by the guard: a hang)" : "") +
           run.startError + "\n--- stderr\n" + run.err;
}

// Each operation's calls in a clean scan.
std::map<std::string, int> CountCalls(const ScratchFolder& folder, ToolRun* run) {
    ToolCall call = ScanCall(folder.File("clean.png"));
    Set(call, "KORVANE_SCAN_FAULT_COUNTS", folder.File("counts"));
    *run = RunTool(call);
    std::map<std::string, int> counts;
    std::ifstream in(folder.File("counts"));
    std::string name;
    int count;
    while (in >> name >> count) {
        counts[name] = count;
    }
    return counts;
}

// The calls of an operation that a sweep takes.
std::vector<int> PointsOf(int calls, bool full) {
    std::vector<int> points;
    for (int n = 1; n <= calls; ++n) {
        if (full || calls <= 12 || n <= 4 || n > calls - 4 || n % (calls / 4) == 0) {
            points.push_back(n);
        }
    }
    return points;
}

struct Point {
    std::string faults;  // KORVANE_SCAN_FAULTS
    std::unique_ptr<ScratchFolder> folder;
    ToolRun run;
    std::vector<std::string> entries;
};

// The operations whose failure loses an event on its way to the manager.
bool LosesAnEvent(const std::string& faults) {
    return faults.find("DispatchMessageA") != std::string::npos || faults.find("GetWindowLongA") != std::string::npos;
}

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
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < points.size(); i = next++) {
                Point& p = points[i];
                ToolCall call = ScanCall(p.folder->File("page.png"));
                Set(call, "KORVANE_SCAN_FAULTS", p.faults);
                // Only a lost event may make the tool wait; any other point
                // that waits runs into the guard and fails.
                call.interruptAfterSeconds = LosesAnEvent(p.faults) ? 2 : 0;
                p.run = RunTool(call);
                p.entries = p.folder->Entries();
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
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

    std::vector<Point> points;
    for (const auto& [name, calls] : counts) {
        for (int n : PointsOf(calls, full)) {
            points.push_back({name + ":" + std::to_string(n), std::make_unique<ScratchFolder>(), {}, {}});
        }
    }
    const std::size_t singles = points.size();
    // Two at once: the middle call of one operation and the last of another.
    for (const auto& [a, callsA] : counts) {
        for (const auto& [b, callsB] : counts) {
            if (a != b && callsA > 0 && callsB > 0) {
                points.push_back({a + ":" + std::to_string((callsA + 1) / 2) + "," + b + ":" + std::to_string(callsB),
                                  std::make_unique<ScratchFolder>(), {}, {}});
            }
        }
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
