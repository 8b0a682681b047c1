// The fail-the-Nth-call sweep over the real stack: korvane-scan's test
// build, our Linux Data Source Manager and the virtual scanner, one process
// per point, with one call of the Win32 layer failing (every call of every
// operation a clean scan makes), and then two at once. Every point must end
// by itself, with the image saved exactly as a clean scan saves it (exit 0)
// or with a TWAIN failure (exit 4) that names what failed; and it leaves no
// file behind but a complete image. A scan after the sweep, in a process
// of its own as a user's next run is, succeeds. --list-options goes through
// every point of its own too: a whole listing (exit 0) or a failure with a
// message and nothing printed.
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
#include "pdf_structure.h"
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

// The same scan answered by the replay source from `session`.
testhost::ToolCall ReplayCall(const std::string& output, const std::string& session) {
    ToolCall call = ScanCall(output);
    call.args = {"--replay", session, "--dpi", "50", "--mode", "gray", "-o", output};
    return call;
}

void Set(ToolCall& call, const std::string& name, const std::string& value) {
    testhost::SetVariable(call, name, value);
}

std::string Describe(const ToolRun& run) {
    return testhost::DescribeRun(run);
}

// Each operation's calls in a clean scan.
// --list-options --json of the virtual scanner: nothing scanned, nothing saved.
ToolCall ListCall() {
    ToolCall call = ScanCall("-");
    call.args = {"--source", "Korvane Virtual Scanner", "--list-options", "--json"};
    return call;
}

std::map<std::string, int> CountCalls(const ScratchFolder& folder, ToolRun* run,
                                      ToolCall call = ToolCall()) {
    if (call.args.empty()) {
        call = ScanCall(folder.File("clean.png"));
    }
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

// What a point must end with; empty when it did. A replay may also end
// as one that went where the recording does not reach (a failed call
// leads the tool another way), saying so.
std::string Judge(const Point& p, const DecodedImage& clean, bool replaying = false) {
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
    if (replaying && p.run.exitCode == 7) {
        return !saved && p.run.err.find("korvane-scan: replay: divergence") != std::string::npos
                   ? ""
                   : "a divergence that saved the image or did not say what diverged";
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

// Runs the points a few at a time; scans from the replay source when a
// session is given.
void RunAll(std::vector<Point>& points, bool listing = false, const std::string& session = "") {
    testhost::RunFewAtATime(points.size(), [&](std::size_t i) {
        Point& p = points[i];
        ToolCall call = listing            ? ListCall()
                        : session.empty() ? ScanCall(p.folder->File("page.png"))
                                          : ReplayCall(p.folder->File("page.png"), session);
        Set(call, "KORVANE_SCAN_FAULTS", p.faults);
        // Only a lost event may make a scan wait (a listing waits for
        // none); any other point that waits runs into the guard and fails.
        call.interruptAfterSeconds = listing || LosesAnEvent(p.faults) ? 2 : 0;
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

// The replay source in the scanner's place, under every failing call: a
// session recorded from a clean scan, replayed point by point.
TEST(ToolFaultSweep, AReplayUnderEveryFailingCallEndsCleanlyOrSavesTheSameImage) {
    const bool full = std::getenv("KORVANE_SCAN_SWEEP") != nullptr &&
                      std::string(std::getenv("KORVANE_SCAN_SWEEP")) == "full";
    ScratchFolder sessionFolder;
    const std::string session = sessionFolder.File("scan.korvane-session");
    ToolCall record = ScanCall(sessionFolder.File("recorded.png"));
    record.args.insert(record.args.begin(), {"--record", session});
    const ToolRun recorded = RunTool(record);
    ASSERT_EQ(recorded.exitCode, 0) << Describe(recorded);
    ScratchFolder cleanFolder;
    ToolRun cleanRun;
    const std::map<std::string, int> counts =
        CountCalls(cleanFolder, &cleanRun, ReplayCall(cleanFolder.File("clean.png"), session));
    ASSERT_EQ(cleanRun.exitCode, 0) << Describe(cleanRun);
    ASSERT_EQ(testhost::ReadText(cleanFolder.File("clean.png")), testhost::ReadText(sessionFolder.File("recorded.png")));
    const DecodedImage clean = Decode(cleanFolder.File("clean.png"));
    ASSERT_EQ(clean.error, "");

    std::size_t singles = 0;
    std::vector<Point> points;
    for (const std::string& plan : testhost::FaultPlans(counts, full, &singles)) {
        points.push_back({plan, std::make_unique<ScratchFolder>(), {}, {}});
    }
    RunAll(points, false, session);
    int failures = 0;
    int saved = 0;
    int diverged = 0;
    for (const Point& p : points) {
        const std::string fault = Judge(p, clean, true);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << p.faults << ": " << fault << "\n" << Describe(p.run);
        }
        saved += p.run.exitCode == 0 ? 1 : 0;
        diverged += p.run.exitCode == 7 ? 1 : 0;
    }
    std::printf("KORVANE-FIGURES tool sweep: a replay at %zu single points, %zu double, %d saved, %d diverged, %d "
                "failed points%s\n",
                singles, points.size() - singles, saved, diverged, failures, full ? " (full)" : "");
}

// The PDF and JPEG writers on a full disk at every write: a file size limit
// stands in for it (every write past the limit fails, as on a full disk),
// set by the shell that starts the tool, in 512-byte blocks. The output
// stream writes 256 KiB at a time, so the limits are the blocks around each
// of those writes and the last ones, where the cross-reference table and the
// trailer go. Each point saves exactly the clean run's file (exit 0) or
// fails as an output error (exit 5) that says why, leaving nothing; a
// PDF into standard output, a file it is written into in place, is left
// empty again.
// What a listing under a failing call must end with; empty when it did.
std::string JudgeListing(const Point& p, const std::string& clean) {
    if (p.run.killed || p.run.exitCode < 0 || p.run.interruptedLate) {
        return "did not end by itself";
    }
    if (!p.entries.empty()) {
        return "left a file behind";
    }
    if (p.run.exitCode == 0) {
        // A request that failed is a setting the source did not tell: the
        // listing is whole, its answers may be fewer.
        const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
        return p.run.out.compare(0, 40, clean, 0, 40) == 0 && lines(p.run.out) == lines(clean) &&
                       p.run.out.size() > 2 && p.run.out.compare(p.run.out.size() - 2, 2, "}\n") == 0
                   ? ""
                   : "exit 0 with a listing cut short";
    }
    if (p.run.exitCode != 4 && p.run.exitCode != 2) {
        return "an exit code other than a TWAIN failure's or no such source's";
    }
    if (!p.run.out.empty()) {
        return "a failure that printed part of a listing";
    }
    return p.run.err.find("korvane-scan: ") == std::string::npos ? "a failure without a message" : "";
}

TEST(ToolFaultSweep, AListingUnderEveryFailingCallIsWholeOrAFailure) {
    const bool full = std::getenv("KORVANE_SCAN_SWEEP") != nullptr &&
                      std::string(std::getenv("KORVANE_SCAN_SWEEP")) == "full";
    ScratchFolder cleanFolder;
    ToolRun clean;
    const std::map<std::string, int> counts = CountCalls(cleanFolder, &clean, ListCall());
    ASSERT_EQ(clean.exitCode, 0) << Describe(clean);
    ASSERT_NE(clean.out.find("\"name\": \"resolution\""), std::string::npos) << clean.out;
    EXPECT_GT(counts.count("GlobalLock") != 0 ? counts.at("GlobalLock") : 0, 0) << "no container is read";
    std::vector<Point> points;
    for (const auto& [name, calls] : counts) {
        for (int n : testhost::SweptCalls(calls, full)) {
            points.push_back({name + ":" + std::to_string(n), std::make_unique<ScratchFolder>(), {}, {}});
        }
    }
    RunAll(points, true);
    int failures = 0;
    int whole = 0;
    for (const Point& p : points) {
        const std::string fault = JudgeListing(p, clean.out);
        if (!fault.empty()) {
            ++failures;
            ADD_FAILURE() << p.faults << ": " << fault << "\n" << Describe(p.run) << "--- stdout\n" << p.run.out;
        }
        whole += p.run.exitCode == 0 ? 1 : 0;
    }
    std::printf("KORVANE-FIGURES tool sweep: --list-options at %zu points, %d listed, %d failed points%s\n",
                points.size(), whole, failures, full ? " (full)" : "");
}

TEST(ToolFaultSweep, AFullDiskAtEveryWriteOfAPdfOrAJpegSavesTheWholeFileOrNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* pages;
        const char* jpegStrips = "";
        bool toStandardOutput = false;
    };
    const Case cases[] = {
        {"book.pdf", {"--mode", "bw", "--dpi", "150", "--duplex", "--batch"}, "3"},
        {"stdout.pdf", {"--mode", "bw", "--dpi", "150", "--duplex", "--batch", "--format", "pdf"}, "3", "", true},
        {"page.jpg", {"--mode", "color", "--dpi", "150"}, "1"},
        // The source's JPEG, kept as it came, and decoded from a stream
        // per strip.
        {"kept.jpg", {"--mode", "color", "--dpi", "150", "--transfer-compression", "jpeg"}, "1"},
        {"kept.pdf", {"--mode", "color", "--dpi", "150", "--transfer-compression", "jpeg", "--batch"}, "2"},
        {"decoded.pdf", {"--mode", "color", "--dpi", "200", "--transfer-compression", "jpeg", "--batch"}, "5", "1"},
    };
    constexpr std::uint64_t kBlock = 512;
    constexpr std::uint64_t kStreamBuffer = 256 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto call = [&](const std::string& output, std::uint64_t blocks) {
            ToolCall run = ScanCall(output);
            run.args = {"--source", "Korvane Virtual Scanner", "-q", "-o", c.toStandardOutput ? "-" : output};
            run.args.insert(run.args.end(), c.args.begin(), c.args.end());
            if (c.toStandardOutput) {
                run.outputFile = output;
            }
            Set(run, "KORVANE_VS_PAGES", c.pages);
            Set(run, "KORVANE_VS_JPEG_STRIPS", c.jpegStrips);
            if (blocks > 0) {
                run.args.insert(run.args.begin(), {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(blocks) +
                                                             " && exec \"$0\" \"$@\"",
                                                   run.program});
                run.program = "/bin/sh";
            }
            return run;
        };
        ScratchFolder cleanFolder;
        const ToolRun cleanRun = RunTool(call(cleanFolder.File(c.name), 0));
        ASSERT_EQ(cleanRun.exitCode, 0) << Describe(cleanRun);
        const std::string clean = testhost::WithoutDate(testhost::ReadText(cleanFolder.File(c.name)));
        const std::uint64_t size = clean.size();
        ASSERT_GT(size, kStreamBuffer) << "the file must take several writes";
        std::vector<std::uint64_t> limits;
        for (std::uint64_t write = kStreamBuffer; write < size; write += kStreamBuffer) {
            for (const std::uint64_t block : {write / kBlock - 1, write / kBlock, write / kBlock + 1}) {
                limits.push_back(block);
            }
        }
        const std::uint64_t last = (size + kBlock - 1) / kBlock;
        for (std::uint64_t block = last > 4 ? last - 4 : 1; block <= last + 1; ++block) {
            limits.push_back(block);
        }
        limits.push_back(1);
        for (const std::uint64_t blocks : limits) {
            SCOPED_TRACE("limit of " + std::to_string(blocks) + " blocks");
            ScratchFolder folder;
            const ToolRun run = RunTool(call(folder.File(c.name), blocks));
            if (blocks * kBlock >= size) {
                ASSERT_EQ(run.exitCode, 0) << Describe(run);
                EXPECT_EQ(testhost::WithoutDate(testhost::ReadText(folder.File(c.name))), clean);
                if (std::string(c.name) == "book.pdf" || c.toStandardOutput) {
                    EXPECT_EQ(testhost::ReadPdfStructure(folder.File(c.name)).pages, 6u);
                }
                if (std::string(c.name) == "kept.pdf" || std::string(c.name) == "decoded.pdf") {
                    EXPECT_EQ(testhost::ReadPdfStructure(folder.File(c.name)).pages, std::stoul(c.pages));
                }
                continue;
            }
            EXPECT_EQ(run.exitCode, 5) << Describe(run);
            EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
            if (c.toStandardOutput) {
                EXPECT_EQ(testhost::ReadText(folder.File(c.name)).size(), 0u);
                EXPECT_EQ(folder.Entries(), std::vector<std::string>{c.name});
                continue;
            }
            EXPECT_TRUE(folder.Entries().empty()) << folder.Entries().size() << " entries left";
        }
        std::printf("KORVANE-FIGURES tool sweep: %s of %llu bytes on a full disk at %zu points\n", c.name,
                    static_cast<unsigned long long>(size), limits.size());
    }
}

}  // namespace
