// Memory of a host that acquires with the library: the peak of one A4 page
// at 600 dpi in RGB (about 105 MB, of which the library should hold one
// strip at a time), and the memory in use over 1,000 consecutive images in
// one process, which should not grow. Prints JSON; exits nonzero when an
// image does not arrive whole. Runs in a process of its own, so the peak is
// this acquisition's and nothing else's.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "scanner_acquisition.h"

namespace {

// A field of /proc/self/status in KiB (VmRSS, VmHWM), 0 when absent.
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Bytes the process holds from the heap, freed blocks not counted.
unsigned long long HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template <typename Number>
void PrintList(const char* name, const std::vector<Number>& values, const char* end) {
    std::printf("                  \"%s\": [", name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::printf("%s%lld", i == 0 ? "" : ", ", static_cast<long long>(values[i]));
    }
    std::printf("]%s", end);
}

int Fail(const char* what) {
    std::fprintf(stderr, "memory_bench: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const bool smoke = bench::SmokeRun();
    const bench::Page largePage{smoke ? 50.0f : 600.0f, TWPT_RGB};
    const bench::Page smallPage{50.0f, TWPT_GRAY};
    const int images = smoke ? 30 : 1000;

    bench::PlainWindow host{"Korvane Bench"};
    bench::ExposedManager manager(host.hwnd());

    const long rssBefore = StatusKiB("VmRSS");
    const long peakBefore = StatusKiB("VmHWM");
    const bench::Acquired large = bench::AcquirePage(manager, largePage);
    if (!large.complete) {
        return Fail("the large page did not arrive whole");
    }
    const long peakAfter = StatusKiB("VmHWM");

    // The first images settle what is made once (modules loaded, tables and
    // caches filled), so growth is read between the later checkpoints.
    const std::vector<int> checkpoints =
        smoke ? std::vector<int>{10, 20, images} : std::vector<int>{10, 100, images / 2, images};
    // Reserved up front, so that recording a checkpoint allocates nothing.
    std::vector<unsigned long long> heap;
    std::vector<long> rss;
    heap.reserve(checkpoints.size());
    rss.reserve(checkpoints.size());
    std::size_t next = 0;
    for (int i = 1; i <= images; ++i) {
        if (!bench::AcquirePage(manager, smallPage).complete) {
            return Fail("a small page did not arrive whole");
        }
        if (next < checkpoints.size() && i == checkpoints[next]) {
            heap.push_back(HeapInUse());
            rss.push_back(StatusKiB("VmRSS"));
            ++next;
        }
    }
    std::printf("{\n");
    std::printf("  \"large_page\": {\"dpi\": %.0f, \"image_bytes\": %llu, \"strip_buffer_bytes\": %u,\n",
                largePage.dpi, large.bytes, large.bufferBytes);
    std::printf("                 \"rss_before_kib\": %ld, \"hwm_before_kib\": %ld, \"hwm_after_kib\": %ld},\n",
                rssBefore, peakBefore, peakAfter);
    std::printf("  \"consecutive\": {\"images\": %d, \"dpi\": %.0f,\n", images, smallPage.dpi);
    PrintList("checkpoints", checkpoints, ",\n");
    PrintList("heap_in_use_bytes", heap, ",\n");
    PrintList("rss_kib", rss, "}\n");
    std::printf("}\n");
    return 0;
}
