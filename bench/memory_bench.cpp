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

    bench::PlainWindow host;
    bench::ExposedManager manager(host.hwnd());

    const long rssBefore = StatusKiB("VmRSS");
    const long peakBefore = StatusKiB("VmHWM");
    const bench::Acquired large = bench::AcquirePage(manager, largePage);
    if (!large.complete) {
        return Fail("the large page did not arrive whole");
    }
    const long peakAfter = StatusKiB("VmHWM");

    // The first images settle what is made once (the module loaded, caches
    // filled); growth is counted from the tenth on.
    const int settle = 10;
    std::vector<unsigned long long> heap;
    std::vector<long> rss;
    for (int i = 1; i <= images; ++i) {
        if (!bench::AcquirePage(manager, smallPage).complete) {
            return Fail("a small page did not arrive whole");
        }
        if (i == settle || i == images / 2 || i == images) {
            heap.push_back(HeapInUse());
            rss.push_back(StatusKiB("VmRSS"));
        }
    }
    std::printf("{\n");
    std::printf("  \"large_page\": {\"dpi\": %.0f, \"image_bytes\": %llu, \"strip_buffer_bytes\": %u,\n",
                largePage.dpi, large.bytes, large.bufferBytes);
    std::printf("                 \"rss_before_kib\": %ld, \"hwm_before_kib\": %ld, \"hwm_after_kib\": %ld},\n",
                rssBefore, peakBefore, peakAfter);
    std::printf("  \"consecutive\": {\"images\": %d, \"dpi\": %.0f, \"checkpoints\": [%d, %d, %d],\n",
                images, smallPage.dpi, settle, images / 2, images);
    std::printf("                  \"heap_in_use_bytes\": [%llu, %llu, %llu],\n", heap[0], heap[1], heap[2]);
    std::printf("                  \"rss_kib\": [%ld, %ld, %ld]}\n", rss[0], rss[1], rss[2]);
    std::printf("}\n");
    return 0;
}
