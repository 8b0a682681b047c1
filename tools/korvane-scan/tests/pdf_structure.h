// A PDF file read as a reader begins to read one: the trailer's startxref,
// the cross-reference table it leads to, the object each entry points at,
// and the page count of the page tree. Pixels are left to pdfimages.
#ifndef KORVANE_TESTS_KORVANE_SCAN_PDF_STRUCTURE_H
#define KORVANE_TESTS_KORVANE_SCAN_PDF_STRUCTURE_H

#include <string>

namespace testhost {

struct PdfStructure {
    std::string error;  // empty when the file is whole
    unsigned objects = 0;
    unsigned pages = 0;
    std::string bytes;
};

PdfStructure ReadPdfStructure(const std::string& path);

// The bytes with the creation date's digits replaced, so two files written
// at different moments compare.
std::string WithoutDate(std::string pdf);

}  // namespace testhost

#endif  // KORVANE_TESTS_KORVANE_SCAN_PDF_STRUCTURE_H
