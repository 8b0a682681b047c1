// How libpng's row filter and zlib's level trade file size against time on
// scanned pages: the virtual scanner's chart (A4, gray and colour) and the
// same chart with sensor-like noise added (each sample moved by -3 to +3,
// from a fixed pseudo-random sequence), each encoded in memory with every
// setting in the table. Prints JSON: per page and setting, the PNG's bytes
// and the best time of a few encodes. korvane-scan's own setting is marked.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chart_rows.h"
#include "libpng_page.h"
#include "png_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Setting {
    const char* filter;
    int filters;  // for png_set_filter; -1 keeps libpng's choice
    int level;
};

constexpr Setting kSettings[] = {
    {"libpng", -1, 1}, {"libpng", -1, 3},         {"libpng", -1, 4},         {"libpng", -1, 6},
    {"libpng", -1, 9}, {"up", PNG_FILTER_UP, 4},  {"up", PNG_FILTER_UP, 6},  {"paeth", PNG_FILTER_PAETH, 4},
    {"paeth", PNG_FILTER_PAETH, 6}, {"none", PNG_FILTER_NONE, 6},
};

struct Page {
    const char* name;
    unsigned dpi;
    TW_UINT16 pixelType;
    bool noisy;
};

bool SmokeRun() { return std::getenv("KORVANE_BENCH_SMOKE") != nullptr; }

// The page's rows, noise added where asked, made once so that only the
// encoding is timed.
std::vector<std::uint8_t> PageBytes(const vscan::chart::Format& format, bool noisy) {
    const std::size_t rowBytes = vscan::chart::RowBytes(format);
    std::vector<std::uint8_t> bytes(rowBytes * format.height);
    vscan::chart::PageRows rows;
    rows.Prepare(format, rowBytes);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < format.height; ++y) {
        std::uint8_t* out = bytes.data() + y * rowBytes;
        std::copy(rows.Row(y), rows.Row(y) + rowBytes, out);
        for (std::size_t i = 0; noisy && i < rowBytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int moved = out[i] + static_cast<int>((seed >> 16) % 7) - 3;
            out[i] = static_cast<std::uint8_t>(std::clamp(moved, 0, 255));
        }
    }
    return bytes;
}

// The PNG's size; `seconds` gets the time of the encode.
std::size_t Encode(const vscan::chart::Format& format, const std::vector<std::uint8_t>& bytes,
                   const Setting& setting, double* seconds) {
    const Clock::time_point start = Clock::now();
    const std::size_t written = EncodeWithLibpng(format, bytes, setting.level, setting.filters);
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return written;
}

}  // namespace

int main() {
    const bool smoke = SmokeRun();
    // Noise makes zlib work hardest; 150 dpi keeps the slow settings short.
    const Page pages[] = {{"chart", 300, TWPT_GRAY, false},
                          {"chart", 300, TWPT_RGB, false},
                          {"chart", 600, TWPT_RGB, false},
                          {"noisy chart", 150, TWPT_RGB, true}};
    const int encodes = smoke ? 1 : 3;
    std::printf("{\"korvane_scan_level\": %d, \"pages\": [\n", scan::kPngZlibLevel);
    bool firstPage = true;
    for (const Page& page : pages) {
        const unsigned dpi = smoke ? 20 : page.dpi;
        vscan::chart::Format format;
        format.width = static_cast<std::uint32_t>(std::lround(210 / 25.4 * dpi));
        format.height = static_cast<std::uint32_t>(std::lround(297 / 25.4 * dpi));
        format.pixelType = page.pixelType;
        format.bitDepth = page.pixelType == TWPT_RGB ? 24 : 8;
        const std::vector<std::uint8_t> bytes = PageBytes(format, page.noisy);
        std::printf("%s {\"page\": \"%s\", \"dpi\": %u, \"mode\": \"%s\", \"image_bytes\": %zu, \"settings\": [\n",
                    firstPage ? "" : ",", page.name, dpi, page.pixelType == TWPT_RGB ? "color" : "gray",
                    bytes.size());
        firstPage = false;
        bool firstSetting = true;
        for (const Setting& setting : kSettings) {
            double best = 0;
            std::size_t size = 0;
            for (int i = 0; i < encodes; ++i) {
                double seconds = 0;
                size = Encode(format, bytes, setting, &seconds);
                best = i == 0 ? seconds : std::min(best, seconds);
            }
            if (size == 0) {
                std::fprintf(stderr, "png_settings_bench: libpng failed\n");
                return 1;
            }
            const bool ours = setting.filters < 0 && setting.level == scan::kPngZlibLevel;
            std::printf("%s  {\"filter\": \"%s\", \"level\": %d, \"bytes\": %zu, \"ms\": %.1f, \"korvane_scan\": %s}",
                        firstSetting ? "" : ",\n", setting.filter, setting.level, size, best * 1e3,
                        ours ? "true" : "false");
            firstSetting = false;
        }
        std::printf("]}\n");
    }
    std::printf("]}\n");
    return 0;
}
