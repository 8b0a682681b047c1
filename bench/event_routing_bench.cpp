// What the event window costs a message loop: one message dispatched to the
// manager's event window (EventWinProc, ProcessMessage, MSG_PROCESSEVENT
// answered TWRC_NOTDSEVENT, DefWindowProcA) against the same message
// dispatched to a window whose procedure calls DefWindowProcA alone. The two
// run in turns, in batches, within each iteration.
#include <benchmark/benchmark.h>

#include <chrono>

#include "transfer_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 256;
// Nobody's message: the source answers TWRC_NOTDSEVENT.
constexpr UINT kHostMessage = WM_USER + 1;

double SecondsToDispatch(const MSG& msg) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
        benchmark::DoNotOptimize(DispatchMessageA(&msg));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EventRouting(benchmark::State& state) {
    bench::ManagerPath managed;
    bench::PlainWindow plain("Korvane Bench Plain");
    if (!managed.opened()) {
        state.SkipWithError("the bench source could not be enabled");
        return;
    }
    bench::ExposedManager& manager = managed.manager();
    const MSG toEventWindow = bench::MessageFor(manager.EventWindow(), kHostMessage);
    const MSG toPlainWindow = bench::MessageFor(plain.hwnd(), kHostMessage);

    double eventSeconds = 0;
    double plainSeconds = 0;
    bool eventFirst = true;
    for (auto _ : state) {
        if (eventFirst) {
            eventSeconds += SecondsToDispatch(toEventWindow);
            plainSeconds += SecondsToDispatch(toPlainWindow);
        } else {
            plainSeconds += SecondsToDispatch(toPlainWindow);
            eventSeconds += SecondsToDispatch(toEventWindow);
        }
        eventFirst = !eventFirst;
    }
    // Every message went through MSG_PROCESSEVENT, or the figure means nothing.
    if (manager.GetTWStatus() != TWRC_NOTDSEVENT) {
        state.SkipWithError("the event window did not offer the message to the source");
    }

    const double messages = static_cast<double>(state.iterations()) * kBatch;
    state.counters["event_window_ns"] = eventSeconds * 1e9 / messages;
    state.counters["plain_window_ns"] = plainSeconds * 1e9 / messages;
    state.counters["added_ns"] = (eventSeconds - plainSeconds) * 1e9 / messages;
    state.counters["ratio"] = eventSeconds / plainSeconds;
}

BENCHMARK(BM_EventRouting)->Unit(benchmark::kMicrosecond);

}  // namespace
