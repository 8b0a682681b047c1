// A whole page through the virtual scanner and our Linux Data Source
// Manager, from OpenDS to EndImage, against the floor that every
// acquisition pays: writing the same number of bytes once into a buffer of
// the strip size; and against a memcpy of the page's bytes into that strip
// buffer, strip after strip, from a buffer of the page's size (from
// memory) and from one row again and again (from cache, as the virtual
// scanner copies its chart's rows). They run in turns within each
// iteration; the counter "ratio" is page / memset floor, "memcpy_ratio"
// page / the copy from memory, "cached_memcpy_ratio" page / the copy from
// cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench_host.h"
#include "scanner_acquisition.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsToFill(std::vector<unsigned char>& buffer, unsigned long long bytes) {
    const Clock::time_point start = Clock::now();
    for (unsigned long long left = bytes; left > 0;) {
        const std::size_t chunk = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        std::memset(buffer.data(), static_cast<int>(left & 0xFF), chunk);
        benchmark::ClobberMemory();
        left -= chunk;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Copies bytes into buffer, strip after strip, from source; a source
// shorter than the page is read from its start again.
double SecondsToCopy(const std::vector<unsigned char>& source, std::vector<unsigned char>& buffer,
                     std::size_t bytes) {
    const Clock::time_point start = Clock::now();
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t chunk = std::min(buffer.size(), bytes - done);
        for (std::size_t part = 0; part < chunk;) {
            const std::size_t from = (done + part) % source.size();
            const std::size_t length = std::min(chunk - part, source.size() - from);
            std::memcpy(buffer.data() + part, source.data() + from, length);
            part += length;
        }
        benchmark::ClobberMemory();
        done += chunk;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EndToEndPage(benchmark::State& state) {
    const bench::Page page{static_cast<float>(state.range(0)), TWPT_RGB};
    bench::PlainWindow host{"Korvane Bench"};
    bench::ExposedManager manager(host.hwnd());

    // One page beforehand gives the floor its size and warms the caches.
    const bench::Acquired first = bench::AcquirePage(manager, page);
    if (!first.complete) {
        state.SkipWithError("the virtual scanner did not deliver a whole page");
        return;
    }
    std::vector<unsigned char> strip(first.bufferBytes);
    // The copies' sources: the page's bytes (written once, so they are
    // resident), and one row of it (A4's width in RGB).
    const auto bytes = static_cast<std::size_t>(first.bytes);
    const std::vector<unsigned char> pageBytes(bytes, 0x5A);
    const std::vector<unsigned char> row(static_cast<std::size_t>(page.dpi * 8.27f) * 3, 0x5A);
    double cachedCopySeconds = 0;
    double pageSeconds = 0;
    double floorSeconds = 0;
    double copySeconds = 0;
    bool pageFirst = true;
    for (auto _ : state) {
        if (!pageFirst) {
            floorSeconds += SecondsToFill(strip, first.bytes);
            copySeconds += SecondsToCopy(pageBytes, strip, bytes);
            cachedCopySeconds += SecondsToCopy(row, strip, bytes);
        }
        const bench::Acquired acquired = bench::AcquirePage(manager, page);
        if (!acquired.complete || acquired.bytes != first.bytes) {
            state.SkipWithError("the virtual scanner did not deliver a whole page");
            return;
        }
        pageSeconds += acquired.seconds;
        if (pageFirst) {
            copySeconds += SecondsToCopy(pageBytes, strip, bytes);
            cachedCopySeconds += SecondsToCopy(row, strip, bytes);
            floorSeconds += SecondsToFill(strip, first.bytes);
        }
        pageFirst = !pageFirst;
    }
    using benchmark::Counter;
    state.counters["page_ms"] = Counter(pageSeconds * 1e3, Counter::kAvgIterations);
    state.counters["floor_ms"] = Counter(floorSeconds * 1e3, Counter::kAvgIterations);
    state.counters["memcpy_ms"] = Counter(copySeconds * 1e3, Counter::kAvgIterations);
    state.counters["ratio"] = pageSeconds / floorSeconds;
    state.counters["memcpy_ratio"] = pageSeconds / copySeconds;
    state.counters["cached_memcpy_ratio"] = pageSeconds / cachedCopySeconds;
    state.counters["page_MB"] = static_cast<double>(first.bytes) / 1e6;
    state.counters["strip_bytes"] = first.bufferBytes;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * first.bytes));
}

void PageSizes(benchmark::internal::Benchmark* benchmark) {
    // A4 at 600 dpi in RGB: about 105 MB. The smoke run takes a thumbnail.
    benchmark->Arg(bench::SmokeRun() ? 50 : 600);
}

BENCHMARK(BM_EndToEndPage)->Apply(PageSizes)->Unit(benchmark::kMillisecond);

}  // namespace
