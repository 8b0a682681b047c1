// What CMemBufDSManager adds to a memory transfer: the same image from the
// same source, taken (a) through StartImage / FetchData / EndImage and (b) by
// a raw loop that sends the same triplets to the entry point with a block and
// a buffer of its own. Both run in the same benchmark iteration, in turns,
// so drift of a shared machine touches both alike; the counter "ratio" is
// (a)/(b).
#include <benchmark/benchmark.h>

#include <chrono>

#include "transfer_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr TW_UINT32 kBytesPerRow = 4096;

TW_UINT32 ImageRows() { return bench::SmokeRun() ? 64 : 4096; }

template <typename Take>
double SecondsOf(Take take, TW_UINT32 expectedBytes, bool& complete) {
    const Clock::time_point start = Clock::now();
    const TW_UINT32 bytes = take();
    const Clock::time_point end = Clock::now();
    complete = complete && bytes == expectedBytes;
    return std::chrono::duration<double>(end - start).count();
}

void BM_StripTransfer(benchmark::State& state) {
    const TW_UINT32 rows = ImageRows();
    const TW_UINT32 imageBytes = kBytesPerRow * rows;
    const TW_UINT32 stripRows = static_cast<TW_UINT32>(state.range(0)) / kBytesPerRow;
    bench::ManagerPath managed;
    bench::RawPath raw;
    if (!bench::ConfigureSource({kBytesPerRow, rows, static_cast<TW_UINT32>(state.range(0))}) ||
        !managed.opened() || !raw.loaded()) {
        state.SkipWithError("the bench source could not be opened");
        return;
    }
    double managedSeconds = 0;
    double rawSeconds = 0;
    bool complete = true;
    bool managedFirst = true;
    for (auto _ : state) {
        managed.MakeReady();
        auto takeManaged = [&] { return managed.TakeImage(); };
        auto takeRaw = [&] { return raw.TakeImage(); };
        if (managedFirst) {
            managedSeconds += SecondsOf(takeManaged, imageBytes, complete);
            rawSeconds += SecondsOf(takeRaw, imageBytes, complete);
        } else {
            rawSeconds += SecondsOf(takeRaw, imageBytes, complete);
            managedSeconds += SecondsOf(takeManaged, imageBytes, complete);
        }
        managedFirst = !managedFirst;
    }
    if (!complete) {
        state.SkipWithError("an image did not arrive whole");
        return;
    }
    using benchmark::Counter;
    state.counters["manager_us"] = Counter(managedSeconds * 1e6, Counter::kAvgIterations);
    state.counters["raw_us"] = Counter(rawSeconds * 1e6, Counter::kAvgIterations);
    state.counters["ratio"] = managedSeconds / rawSeconds;
    // Strips per image, so that the difference can be read per FetchData.
    state.counters["strips"] = static_cast<double>((rows + stripRows - 1) / stripRows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imageBytes * 2);
}

BENCHMARK(BM_StripTransfer)->Arg(16 * 1024)->Arg(64 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
