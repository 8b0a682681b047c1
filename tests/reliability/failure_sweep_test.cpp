// Every fallible call of every end-to-end scenario made to fail in turn.
// The points that must start from a fresh process (the Data Source Manager
// not yet loaded, the window class not yet registered) run in a child
// process each: this program re-executes itself with --sweep-child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "heap_faults.h"
#include "scripted_dsm.h"
#include "sweep.h"
#include "test_host.h"

namespace {

using testhost::sweep::Point;

constexpr const char* kChildFlag = "--sweep-child=";

struct Figures {
    int scenarios = 0;
    int points = 0;
    int failures = 0;
};

std::string Describe(const testhost::sweep::Scenario& s, Point p, int n) {
    return "\"" + s.name + "\" with " + testhost::sweep::PointName(p) + " #" + std::to_string(n) + " failing";
}

// Runs one point in a child; its first output line is "ok <count>" or
// "failed <count> <what>".
bool RunChild(int scenario, Point point, int n, int& count, std::string& what) {
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0) {
        what = "cannot find this program";
        return false;
    }
    self[len] = '\0';
    const std::string command = std::string("'") + self + "' " + kChildFlag + std::to_string(scenario) + ":" +
                                std::to_string(static_cast<int>(point)) + ":" + std::to_string(n) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        what = "cannot start a child";
        return false;
    }
    std::string output;
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), pipe) != nullptr) {
        output += buf;
    }
    const int status = pclose(pipe);
    count = 0;
    bool ok = false;
    if (output.rfind("ok ", 0) == 0) {
        ok = true;
        count = std::atoi(output.c_str() + 3);
    } else if (output.rfind("failed ", 0) == 0) {
        count = std::atoi(output.c_str() + 7);
    }
    if (status != 0) {
        ok = false;  // a crash, a sanitizer's report or a leak at exit
    }
    if (!ok) {
        what = output;
    }
    return ok;
}

// After any failure, a fresh manager takes a whole image: nothing the
// failed run left (the process's first use, the window class, the manager
// loaded) stands in the way of the next acquisition.
std::string NextAcquisitionFails() {
    for (const testhost::sweep::Scenario& s : testhost::sweep::Scenarios()) {
        if (s.name == "one whole acquisition") {
            const testhost::sweep::Outcome o = testhost::sweep::Run(s, Point::None, 0, false);
            return o.ok ? std::string() : "the next acquisition on a fresh manager failed: " + o.what;
        }
    }
    return "no whole acquisition to run";
}

int ChildMain(const char* pointText) {
    int scenario = 0, point = 0, n = 0;
    if (std::sscanf(pointText, "%d:%d:%d", &scenario, &point, &n) != 3) {
        std::printf("failed 0 bad child arguments\n");
        return 2;
    }
    const testhost::sweep::Outcome o = testhost::sweep::Run(testhost::sweep::Scenarios()[static_cast<std::size_t>(scenario)], static_cast<Point>(point), n, true);
    const int count = o.realCounts[point];
    const std::string after = o.ok ? NextAcquisitionFails() : std::string();
    if (o.ok && after.empty()) {
        std::printf("ok %d\n", count);
        return 0;
    }
    std::printf("failed %d %s\n", count, o.ok ? after.c_str() : o.what.c_str());
    return 1;
}

// The first construction of the process loads the Data Source Manager and
// registers the window class; the in-process sweep starts after it.
void WarmUp() {
    testhost::Dsm::Get().Reset();
    testhost::HostWindow host;
    CMemBufDSManager manager(host.hwnd());
    testhost::Dsm::Get().Reset();
}

TEST(FailureSweep, EveryFallibleCallFailsInTurn) {
    WarmUp();
    Figures f;
    const auto& scenarios = testhost::sweep::Scenarios();
    for (std::size_t si = 0; si < scenarios.size(); ++si) {
        const testhost::sweep::Scenario& s = scenarios[si];
        ++f.scenarios;
        const testhost::sweep::Outcome counting = testhost::sweep::Run(s, Point::None, 0, false);
        ASSERT_TRUE(counting.ok) << "\"" << s.name << "\" without any failure: " << counting.what;
        for (int p = static_cast<int>(Point::DsmCall); p < static_cast<int>(Point::kCount); ++p) {
            const Point point = static_cast<Point>(p);
            int count = 0;
            if (testhost::sweep::NeedsFreshProcess(point)) {
                // A child runs the scenario without a failure in a fresh
                // process and counts the point's calls there.
                std::string what;
                if (!RunChild(static_cast<int>(si), point, 0, count, what)) {
                    ++f.failures;
                    ADD_FAILURE() << "\"" << s.name << "\" in a fresh process without any failure: " << what;
                    continue;
                }
            } else {
                count = counting.realCounts[p];
                if (count != counting.modelCounts[p]) {
                    ADD_FAILURE() << "\"" << s.name << "\" makes " << count << " calls of " << testhost::sweep::PointName(point)
                                  << "; the model knows of " << counting.modelCounts[p];
                }
            }
            std::printf("sweep: \"%s\": %d x %s\n", s.name.c_str(), count, testhost::sweep::PointName(point));
            for (int n = 1; n <= count; ++n) {
                ++f.points;
                if (testhost::sweep::NeedsFreshProcess(point)) {
                    int ignored = 0;
                    std::string what;
                    if (!RunChild(static_cast<int>(si), point, n, ignored, what)) {
                        ++f.failures;
                        ADD_FAILURE() << Describe(s, point, n) << ": " << what;
                    }
                    continue;
                }
                const testhost::sweep::Outcome o = testhost::sweep::Run(s, point, n, false);
                const std::string after = o.ok ? NextAcquisitionFails() : std::string();
                if (!o.ok || !after.empty()) {
                    ++f.failures;
                    ADD_FAILURE() << Describe(s, point, n) << ": " << (o.ok ? after : o.what);
                }
            }
        }
    }
    // Two failures in one run: the middle call of one point and the last of
    // another, for every pair of points and every scenario.
    const Point kinds[] = {Point::DsmCall, Point::DsmCancel, Point::GlobalAlloc, Point::Heap, Point::CreateWindow,
                           Point::SetWindowLong};
    int doubles = 0;
    for (const testhost::sweep::Scenario& s : scenarios) {
        const testhost::sweep::Outcome counting = testhost::sweep::Run(s, Point::None, 0, false);
        for (Point a : kinds) {
            for (Point b : kinds) {
                const int countA = counting.realCounts[static_cast<int>(a)];
                const int countB = counting.realCounts[static_cast<int>(b)];
                // The Data Source Manager's points share their calls.
                const bool bothDsm = (a == Point::DsmCall || a == Point::DsmCancel) &&
                                     (b == Point::DsmCall || b == Point::DsmCancel);
                if (a == b || bothDsm || b == Point::DsmCall || b == Point::DsmCancel || countA == 0 || countB == 0) {
                    continue;
                }
                ++doubles;
                const int nA = (countA + 1) / 2;
                const testhost::sweep::Outcome o = testhost::sweep::RunDouble(s, a, nA, b, countB);
                const std::string after = o.ok ? NextAcquisitionFails() : std::string();
                if (!o.ok || !after.empty()) {
                    ++f.failures;
                    ADD_FAILURE() << Describe(s, a, nA) << " and " << testhost::sweep::PointName(b) << " #" << countB << ": "
                                  << (o.ok ? after : o.what);
                }
            }
        }
    }
    std::printf("KORVANE-FIGURES sweep: %d scenarios, %d failure points, %d double, %d failed\n", f.scenarios,
                f.points, doubles, f.failures);
    EXPECT_EQ(f.failures, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], kChildFlag, std::strlen(kChildFlag)) == 0) {
        return ChildMain(argv[1] + std::strlen(kChildFlag));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
