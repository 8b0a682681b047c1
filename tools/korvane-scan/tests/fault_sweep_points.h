// What the fail-the-Nth-call sweeps over a whole process share
// (korvane-scan's and the .NET binding's): the calls a clean run makes of
// each Win32 operation, the fault plans drawn from them, and running the
// plans a few processes at a time.
#ifndef KORVANE_TESTS_KORVANE_SCAN_FAULT_SWEEP_POINTS_H
#define KORVANE_TESTS_KORVANE_SCAN_FAULT_SWEEP_POINTS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tool_process.h"

namespace testhost {

inline void SetVariable(ToolCall& call, const std::string& name, const std::string& value) {
    for (auto& variable : call.environment) {
        if (variable.first == name) {
            variable.second = value;
        }
    }
}

// The virtual scanner's settings, each emptied unless the call sets it: a
// point runs as the sweep says, whatever the test's environment holds.
inline void ClearScannerSettings(ToolCall& call) {
    for (const char* key : {"SETTINGS", "PAGES", "CANCEL_AFTER_STRIPS", "CANCEL_PAGE", "REFUSE_CAP",
                            "FAIL_SETUPMEMXFER", "SLOW_STRIP_MS", "READY_DELAY_MS", "PREFERRED_BUFFER", "ROW_ALIGN",
                            "VARY_STRIPS", "UI_CANCEL", "UI_SCAN", "JAM_SHEET", "CANCEL_SHEET", "COUNT_UNKNOWN",
                            "BED", "PAPER", "VANILLA", "JPEG_STRIPS", "JPEG_ABBREVIATED", "JPEG_TRUNCATE_PAGE"}) {
        const std::string name = std::string("KORVANE_VS_") + key;
        if (std::none_of(call.environment.begin(), call.environment.end(),
                         [&](const auto& variable) { return variable.first == name; })) {
            call.environment.emplace_back(name, "");
        }
    }
}

inline std::string DescribeRun(const ToolRun& run) {
    return "exit " + std::to_string(run.exitCode) + (run.killed ? " (killed by the guard: a hang)" : "") +
           run.startError + "\n--- stderr\n" + run.err;
}

// The "name count" lines the fault plan writes at exit.
inline std::map<std::string, int> ReadCallCounts(const std::string& path) {
    std::map<std::string, int> counts;
    std::ifstream in(path);
    std::string name;
    int count;
    while (in >> name >> count) {
        counts[name] = count;
    }
    return counts;
}

// The calls of an operation that a sweep takes: every one when `full`,
// otherwise the first and last four and some between.
inline std::vector<int> SweptCalls(int calls, bool full) {
    std::vector<int> points;
    for (int n = 1; n <= calls; ++n) {
        if (full || calls <= 12 || n <= 4 || n > calls - 4 || n % (calls / 4) == 0) {
            points.push_back(n);
        }
    }
    return points;
}

// Fault plans: each swept call alone (the first `*singles`), then two at
// once, the middle call of one operation and the last of another.
inline std::vector<std::string> FaultPlans(const std::map<std::string, int>& counts, bool full,
                                           std::size_t* singles) {
    std::vector<std::string> plans;
    for (const auto& [name, calls] : counts) {
        for (int n : SweptCalls(calls, full)) {
            plans.push_back(name + ":" + std::to_string(n));
        }
    }
    *singles = plans.size();
    for (const auto& [a, callsA] : counts) {
        for (const auto& [b, callsB] : counts) {
            if (a != b && callsA > 0 && callsB > 0) {
                plans.push_back(a + ":" + std::to_string((callsA + 1) / 2) + "," + b + ":" + std::to_string(callsB));
            }
        }
    }
    return plans;
}

// The operations whose failure loses an event on its way to the manager's
// window, as a source that never sends one does.
inline bool LosesAnEvent(const std::string& plan) {
    return plan.find("DispatchMessageA") != std::string::npos || plan.find("GetWindowLongA") != std::string::npos;
}

// run(i) for every i below count, a few processes at a time.
template <typename Run>
void RunFewAtATime(std::size_t count, Run run) {
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                run(i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_FAULT_SWEEP_POINTS_H
