// One page from the virtual scanner through our Linux Data Source Manager,
// OpenDS to CloseDS, between callgrind client requests (dump "page"), so
// bench/callgrind-counts.sh can show where the instructions of an end-to-end
// acquisition go: the library, the Data Source Manager, the source, the
// Win32 layer. A page of 150 dpi keeps callgrind quick; the costs that
// matter grow with the bytes, so the shares hold for larger pages.
#include <valgrind/callgrind.h>

#include <cstdio>

#include "bench_host.h"
#include "scanner_acquisition.h"

int main() {
    const bench::Page page{bench::SmokeRun() ? 50.0f : 150.0f, TWPT_RGB};
    bench::PlainWindow host{"Korvane Bench"};
    bench::ExposedManager manager(host.hwnd());
    // The first page loads the modules and settles what is made once.
    if (!bench::AcquirePage(manager, page).complete) {
        std::fprintf(stderr, "callgrind_page_driver: the first page did not arrive whole\n");
        return 1;
    }
    CALLGRIND_ZERO_STATS;
    const bench::Acquired acquired = bench::AcquirePage(manager, page);
    CALLGRIND_DUMP_STATS_AT("page");
    if (!acquired.complete) {
        std::fprintf(stderr, "callgrind_page_driver: the page did not arrive whole\n");
        return 1;
    }
    std::printf("page_bytes %llu\nstrip_bytes %u\nstrips %u\n", acquired.bytes, acquired.bufferBytes,
                acquired.strips);
    return 0;
}
