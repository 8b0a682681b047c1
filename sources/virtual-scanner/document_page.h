// Pages as a document scanner sees them, drawn on request in place of the
// chart (the `paper` setting): blank paper with sensor noise (a faint grain
// and isolated dark specks), the same with the front's text showing
// through, the same with two punch holes in the left margin, and a page
// holding a single line of text. A host's blank-page detection is tested
// on them: the first three are blank, the last is not. Sizes are in
// proportion to an A4 sheet's width, so any resolution and bed draws the
// same page. Rows come packed as the chart's do, in the same pixel types
// and flavors; each row is drawn as it is asked for (the grain differs
// from row to row).
#ifndef KORVANE_VIRTUAL_SCANNER_DOCUMENT_PAGE_H
#define KORVANE_VIRTUAL_SCANNER_DOCUMENT_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "chart_image.h"

namespace vscan {
namespace chart {

enum class Paper { Chart, Blank, BleedThrough, PunchHoles, TextLine };

// "chart", "blank", "bleed", "holes" or "line".
bool PaperFromName(const std::string& name, Paper* paper);

// Writes RowBytes(format) bytes of `row` of a page of `paper` (not Chart);
// nothing for an unsupported format or a row outside it.
void RenderDocumentRow(const Format& format, Paper paper, std::uint32_t row, std::uint8_t* out);

// The 8-bit level of pixel (x, row) before packing, for tests: 0 is black.
std::uint8_t DocumentLevel(const Format& format, Paper paper, std::uint32_t x, std::uint32_t row);

}  // namespace chart
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_DOCUMENT_PAGE_H
