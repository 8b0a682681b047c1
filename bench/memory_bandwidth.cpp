// The machine's memset and memcpy bandwidth, printed as JSON beside every
// side-by-side run, so that absolute times from different machines (or
// from one machine under different loads) can be compared. Buffers are far
// larger than any cache, touched once before timing; the figure is the
// median of several passes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double MedianGigabytesPerSecond(std::vector<double> seconds, std::size_t bytes) {
    std::sort(seconds.begin(), seconds.end());
    return static_cast<double>(bytes) / seconds[seconds.size() / 2] / 1e9;
}

template <typename Pass>
double Measure(int passes, std::size_t bytes, Pass pass) {
    std::vector<double> seconds;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return MedianGigabytesPerSecond(seconds, bytes);
}

}  // namespace

int main() {
    const bool smoke = std::getenv("KORVANE_BENCH_SMOKE") != nullptr;
    const std::size_t bytes = (smoke ? 8u : 256u) << 20;
    const int passes = smoke ? 1 : 7;
    std::vector<unsigned char> source(bytes, 1);
    std::vector<unsigned char> target(bytes, 2);
    int fill = 0;
    const double memset_rate = Measure(passes, bytes, [&] { std::memset(target.data(), ++fill, bytes); });
    const double memcpy_rate = Measure(passes, bytes, [&] { std::memcpy(target.data(), source.data(), bytes); });
    // Read a byte back, so the stores cannot be dropped.
    std::printf("{\"buffer_bytes\": %zu, \"passes\": %d, \"memset_gb_per_s\": %.3f, \"memcpy_gb_per_s\": %.3f, "
                "\"check\": %d}\n",
                bytes, passes, memset_rate, memcpy_rate, target[bytes / 2]);
    return 0;
}
