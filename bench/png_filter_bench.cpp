// Which PNG row filter korvane-scan's own PNG writer should use, on pages
// a document scanner meets: the virtual scanner's chart, its `bleed` paper
// (blank paper with the back's text showing through, sensor noise) and
// `line` paper, and a photograph-like page (smooth shading and grain), in
// gray and colour. Each page is written with the filter chosen row by row
// (the default) and with each filter forced on every row, at the writer's
// zlib level, and by libpng on one thread with its own filter choice at the
// same level (what korvane-scan wrote before it wrote PNG itself); prints a
// Markdown table of the file's size and the best of a few encodes'
// processor time (every thread's) and wall time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chart_rows.h"
#include "document_page.h"
#include "encoders.h"
#include "libpng_page.h"
#include "output_file.h"
#include "png_rows.h"
#include "png_settings.h"
#include "temporary_file.h"
#include "usable_cores.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Chart, Bleed, Line, Photo };

struct Page {
    const char* name;
    Kind kind;
    TW_UINT16 pixelType;
};

struct Setting {
    const char* name;
    bool chosen;
    scan::PngFilter filter;
    bool libpng = false;
};

constexpr Setting kSettings[] = {
    {"chosen per row", true, scan::PngFilter::kChosen}, {"libpng", false, scan::PngFilter::kChosen, true},
    {"none", false, scan::PngFilter::kNone},
    {"sub", false, scan::PngFilter::kSub},             {"up", false, scan::PngFilter::kUp},
    {"average", false, scan::PngFilter::kAverage},     {"paeth", false, scan::PngFilter::kPaeth},
};

// Shading of a few broad shapes, each channel its own, and a grain of -6
// to +6 from a fixed sequence.
void PhotoRow(const vscan::chart::Format& format, std::uint32_t y, std::uint32_t* seed, std::uint8_t* out) {
    const int channels = format.pixelType == TWPT_RGB ? 3 : 1;
    const double scale = 2480.0 / format.width;  // the same picture at any resolution
    for (std::uint32_t x = 0; x < format.width; ++x) {
        const double u = x * scale;
        const double v = y * scale;
        for (int c = 0; c < channels; ++c) {
            const double shade = 128 + 70 * std::sin(u / (310.0 + 40 * c) + std::sin(v / 530.0)) +
                                 40 * std::cos(v / (290.0 - 30 * c) - u / 710.0);
            *seed = *seed * 1103515245u + 12345u;
            const int grain = static_cast<int>((*seed >> 16) % 13) - 6;
            out[x * channels + c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(shade) + grain, 0, 255));
        }
    }
}

std::vector<std::uint8_t> PageBytes(const vscan::chart::Format& format, Kind kind) {
    const std::size_t rowBytes = vscan::chart::RowBytes(format);
    std::vector<std::uint8_t> bytes(rowBytes * format.height);
    vscan::chart::PageRows rows;
    if (kind == Kind::Chart) {
        rows.Prepare(format, rowBytes);
    }
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < format.height; ++y) {
        std::uint8_t* out = bytes.data() + y * rowBytes;
        switch (kind) {
            case Kind::Chart: std::copy(rows.Row(y), rows.Row(y) + rowBytes, out); break;
            case Kind::Bleed: vscan::chart::RenderDocumentRow(format, vscan::chart::Paper::BleedThrough, y, out); break;
            case Kind::Line: vscan::chart::RenderDocumentRow(format, vscan::chart::Paper::TextLine, y, out); break;
            case Kind::Photo: PhotoRow(format, y, &seed, out); break;
        }
    }
    return bytes;
}

struct Result {
    long bytes = -1;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

Result TimedLibpng(const vscan::chart::Format& format, const std::vector<std::uint8_t>& bytes) {
    Result result;
    const std::clock_t cpu = std::clock();
    const Clock::time_point wall = Clock::now();
    const std::size_t written = EncodeWithLibpng(format, bytes, scan::kPngZlibLevel, -1);
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - wall).count();
    result.cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    result.bytes = written > 0 ? static_cast<long>(written) : -1;
    return result;
}

Result Encode(const vscan::chart::Format& format, const std::vector<std::uint8_t>& bytes, const Setting& setting,
              const std::string& folder) {
    if (setting.libpng) {
        return TimedLibpng(format, bytes);
    }
    scan::RowLayout layout;
    layout.width = format.width;
    layout.height = format.height;
    layout.pixelType = format.pixelType;
    layout.bitsPerPixel = format.bitDepth;
    layout.xDpi = layout.yDpi = 300;
    scan::OutputFile file(folder + "/page.png");
    std::string error;
    Result result;
    if (!file.Create(&error)) {
        std::fprintf(stderr, "png_filter_bench: %s\n", error.c_str());
        return result;
    }
    const std::clock_t cpu = std::clock();
    const Clock::time_point wall = Clock::now();
    std::unique_ptr<scan::ImageWriter> writer =
        setting.chosen ? scan::MakePngWriter(file) : scan::MakePngWriter(file, setting.filter);
    bool ok = writer->Begin(layout);
    const std::size_t rowBytes = layout.RowBytes();
    for (std::uint32_t y = 0; ok && y < layout.height; ++y) {
        ok = writer->WriteRow(bytes.data() + y * rowBytes);
    }
    ok = ok && writer->Finish();
    writer.reset();
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - wall).count();
    result.cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    if (!ok || std::fflush(file.stream()) != 0) {
        std::fprintf(stderr, "png_filter_bench: the PNG could not be written\n");
        return result;
    }
    result.bytes = std::ftell(file.stream());
    return result;  // never committed: the temporary file goes
}

}  // namespace

int main(int argc, char** argv) {
    const bool smoke = std::getenv("KORVANE_BENCH_SMOKE") != nullptr;
    const unsigned dpi = smoke ? 20 : (argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 300);
    const std::string folder = argc > 2 ? argv[2] : scan::TemporaryFolder();
    const int encodes = smoke ? 1 : 3;
    const Page pages[] = {{"chart", Kind::Chart, TWPT_GRAY}, {"chart", Kind::Chart, TWPT_RGB},
                          {"bleed", Kind::Bleed, TWPT_GRAY}, {"bleed", Kind::Bleed, TWPT_RGB},
                          {"line", Kind::Line, TWPT_GRAY},   {"photo", Kind::Photo, TWPT_GRAY},
                          {"photo", Kind::Photo, TWPT_RGB}};
    std::printf("A4 at %u dpi, %u encoder threads; size, processor ms (all threads), wall ms\n\n", dpi,
                scan::EncoderThreads());
    std::printf("| page | chosen per row | libpng | none | sub | up | average | paeth |\n|---|---|---|---|---|---|---|---|\n");
    for (const Page& page : pages) {
        vscan::chart::Format format;
        format.width = static_cast<std::uint32_t>(std::lround(210 / 25.4 * dpi));
        format.height = static_cast<std::uint32_t>(std::lround(297 / 25.4 * dpi));
        format.pixelType = page.pixelType;
        format.bitDepth = page.pixelType == TWPT_RGB ? 24 : 8;
        const std::vector<std::uint8_t> bytes = PageBytes(format, page.kind);
        std::printf("| %s, %s |", page.name, page.pixelType == TWPT_RGB ? "color" : "gray");
        long chosenBytes = 0;
        for (const Setting& setting : kSettings) {
            Result best;
            for (int i = 0; i < encodes; ++i) {
                const Result r = Encode(format, bytes, setting, folder);
                if (r.bytes < 0) {
                    return 1;
                }
                if (i == 0 || r.cpuSeconds < best.cpuSeconds) {
                    best.cpuSeconds = r.cpuSeconds;
                }
                if (i == 0 || r.wallSeconds < best.wallSeconds) {
                    best.wallSeconds = r.wallSeconds;
                }
                best.bytes = r.bytes;
            }
            if (setting.chosen) {
                chosenBytes = best.bytes;
            }
            std::printf(" %.1f kB (%.3fx), %.0f ms, %.0f ms |", best.bytes / 1000.0,
                        static_cast<double>(best.bytes) / static_cast<double>(chosenBytes), best.cpuSeconds * 1e3,
                        best.wallSeconds * 1e3);
        }
        std::printf("\n");
    }
    return 0;
}
