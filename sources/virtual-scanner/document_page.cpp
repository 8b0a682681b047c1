#include "document_page.h"

#include "gray_rows.h"

namespace vscan {
namespace chart {
namespace {

constexpr std::uint8_t kPaperLevel = 232;
constexpr std::uint8_t kGrain = 12;        // the noise's spread around the paper
constexpr std::uint8_t kSpeck = 40;        // a dust speck or a dead sensor pixel
constexpr std::uint32_t kSpeckOdds = 4099;  // one pixel in this many
constexpr std::uint8_t kShowThrough = 200;  // text from the front, seen through the sheet
constexpr std::uint8_t kInk = 25;
constexpr std::uint8_t kHole = 10;          // the scanner's dark lid behind a hole

// Millimetres of an A4 sheet's width, in pixels of this page.
double Pixels(const Format& f, double millimetres) { return millimetres * f.width / 210.0; }

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t page) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ page * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
}

// Glyph-like marks: cells of a 5 x 7 grid per letter, about a third of
// them inked, with a space after every few letters. (x, y) are pixels
// from the line's top left corner; `height` is the line's.
bool InGlyph(double x, double y, double height, std::uint32_t seed) {
    const double letter = height * 0.7;
    const auto index = static_cast<std::uint32_t>(x / letter);
    if (index % 6 == 5) {
        return false;  // between words
    }
    const auto column = static_cast<std::uint32_t>((x - index * letter) / letter * 6);
    const auto row = static_cast<std::uint32_t>(y / height * 7);
    if (column >= 5 || row >= 7) {
        return false;
    }
    return Hash(index * 8 + column, row, seed) % 3 == 0;
}

// Lines of text 4 mm high, one every 7 mm, inside 20 mm margins: what the
// front holds, mirrored as it shows through.
bool InTextOfFront(const Format& f, std::uint32_t x, std::uint32_t y) {
    const double margin = Pixels(f, 20);
    const double pitch = Pixels(f, 7);
    const double height = Pixels(f, 4);
    const double mirrored = f.width - 1.0 - x;
    if (mirrored < margin || mirrored >= f.width - margin || y < margin || y >= f.height - margin) {
        return false;
    }
    const double inPitch = y - margin - static_cast<std::uint32_t>((y - margin) / pitch) * pitch;
    return inPitch < height && InGlyph(mirrored - margin, inPitch, height, 7 + static_cast<std::uint32_t>((y - margin) / pitch));
}

// Two holes 6 mm across, 12 mm from the left edge, 80 mm apart about the
// middle, as a two-hole punch makes them.
bool InPunchHole(const Format& f, std::uint32_t x, std::uint32_t y) {
    const double cx = Pixels(f, 12);
    const double radius = Pixels(f, 3);
    for (const double offset : {-40.0, 40.0}) {
        const double cy = f.height / 2.0 + Pixels(f, offset);
        const double dx = x - cx;
        const double dy = y - cy;
        if (dx * dx + dy * dy <= radius * radius) {
            return true;
        }
    }
    return false;
}

// One line of text, 4 mm high, a third of the way down, over the left
// half of the page inside a 25 mm margin.
bool InTextLine(const Format& f, std::uint32_t x, std::uint32_t y) {
    const double left = Pixels(f, 25);
    const double top = f.height / 3.0;
    const double height = Pixels(f, 4);
    if (x < left || x >= left + Pixels(f, 90) || y < top || y >= top + height) {
        return false;
    }
    return InGlyph(x - left, y - top, height, 3);
}

}  // namespace

bool PaperFromName(const std::string& name, Paper* paper) {
    static const struct {
        const char* name;
        Paper paper;
    } kNames[] = {{"chart", Paper::Chart},         {"blank", Paper::Blank}, {"bleed", Paper::BleedThrough},
                  {"holes", Paper::PunchHoles},    {"line", Paper::TextLine}};
    for (const auto& known : kNames) {
        if (name == known.name) {
            *paper = known.paper;
            return true;
        }
    }
    return false;
}

std::uint8_t DocumentLevel(const Format& f, Paper paper, std::uint32_t x, std::uint32_t y) {
    if ((paper == Paper::PunchHoles && InPunchHole(f, x, y)) || (paper == Paper::TextLine && InTextLine(f, x, y))) {
        return paper == Paper::PunchHoles ? kHole : kInk;
    }
    const std::uint32_t noise = Hash(x, y, f.page);
    if (noise % kSpeckOdds == 0) {
        return kSpeck;
    }
    const std::uint8_t base = paper == Paper::BleedThrough && InTextOfFront(f, x, y) ? kShowThrough : kPaperLevel;
    return static_cast<std::uint8_t>(base - kGrain / 2 + (noise >> 8) % (kGrain + 1));
}

void RenderDocumentRow(const Format& format, Paper paper, std::uint32_t row, std::uint8_t* out) {
    if (!IsSupported(format) || row >= format.height || out == nullptr || paper == Paper::Chart) {
        return;
    }
    PackGrayRow(format, out, [&](std::uint32_t x) { return DocumentLevel(format, paper, x, row); });
}

}  // namespace chart
}  // namespace vscan
