// Writes the virtual scanner's test chart as the PNM file a host should
// have saved from a scan of it: chart_pnm WIDTH HEIGHT bw|gray|rgb OUTPUT
// [PAGE]. Black and white becomes PBM (1 is black, the chart's 0 is),
// gray PGM, colour PPM; rows unpadded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chart_image.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: chart_pnm WIDTH HEIGHT bw|gray|rgb OUTPUT [PAGE]\n");
        return 2;
    }
    vscan::chart::Format format;
    format.width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    format.height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    format.page = argc == 6 ? static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 1;
    char kind = 0;
    if (std::strcmp(argv[3], "bw") == 0) {
        format.pixelType = TWPT_BW;
        format.bitDepth = 1;
        kind = '4';
    } else if (std::strcmp(argv[3], "gray") == 0) {
        format.pixelType = TWPT_GRAY;
        format.bitDepth = 8;
        kind = '5';
    } else if (std::strcmp(argv[3], "rgb") == 0) {
        format.pixelType = TWPT_RGB;
        format.bitDepth = 24;
        kind = '6';
    }
    if (kind == 0 || !vscan::chart::IsSupported(format)) {
        std::fprintf(stderr, "chart_pnm: no such chart\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "chart_pnm: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fprintf(out, "P%c\n%u %u\n%s", kind, format.width, format.height, kind == '4' ? "" : "255\n");
    std::vector<std::uint8_t> row(vscan::chart::RowBytes(format));
    for (std::uint32_t y = 0; y < format.height; ++y) {
        vscan::chart::RenderRow(format, y, row.data());
        if (kind == '4') {
            for (std::uint8_t& byte : row) {
                byte = static_cast<std::uint8_t>(~byte);
            }
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
