/*
 * Reads a PDF's bytes and follows them from the closing startxref to the cross-reference table, to
 * each object and on to the page count. ReadPdfStructure stops at the first broken link and
 * returns through Broken with `error` set, so `objects` and `pages` count only when `error` is
 * empty. At checks literal text at an offset taken from the file. WithoutDate works separately on
 * bytes already read.
 */
#include "pdf_structure.h"

#include <cstdlib>

#include "decoded_image.h"

namespace testhost {

namespace {

PdfStructure Broken(PdfStructure pdf, const std::string& why) {
    pdf.error = why;
    return pdf;
}

bool At(const std::string& bytes, std::size_t offset, const std::string& text) {
    // compare throws when the offset lies past the end, so the bound is tested first; a tail
    // shorter than `text` just compares unequal.
    return offset <= bytes.size() && bytes.compare(offset, text.size(), text) == 0;
}

}  // namespace

PdfStructure ReadPdfStructure(const std::string& path) {
    PdfStructure pdf;
    const std::vector<std::uint8_t> raw = ReadAll(path);
    pdf.bytes.assign(raw.begin(), raw.end());
    const std::string& b = pdf.bytes;
    if (!At(b, 0, "%PDF-1.")) {
        return Broken(pdf, "no PDF header");
    }
    const std::string end = "%%EOF\n";
    if (b.size() < end.size() || b.compare(b.size() - end.size(), end.size(), end) != 0) {
        return Broken(pdf, "no %%EOF at the end");
    }
    const std::size_t startxref = b.rfind("startxref\n");
    if (startxref == std::string::npos) {
        return Broken(pdf, "no startxref");
    }
    const std::size_t table = std::strtoull(b.c_str() + startxref + 10, nullptr, 10);
    if (!At(b, table, "xref\n0 ")) {
        return Broken(pdf, "startxref leads to no cross-reference table");
    }
    char* after = nullptr;
    const unsigned long size = std::strtoul(b.c_str() + table + 7, &after, 10);
    // `after` stands on the newline behind the size, so the first entry starts one byte on.
    std::size_t entry = static_cast<std::size_t>(after - b.c_str()) + 1;
    if (size < 2 || !At(b, entry, "0000000000 65535 f \n")) {
        return Broken(pdf, "the table's first entry is not the free head");
    }
    for (unsigned long object = 1; object < size; ++object) {
        // An entry is 20 bytes: ten offset digits, then the ten characters matched below.
        entry += 20;
        const std::size_t offset = std::strtoull(b.c_str() + entry, nullptr, 10);
        if (!At(b, entry + 10, " 00000 n \n") || !At(b, offset, std::to_string(object) + " 0 obj\n")) {
            return Broken(pdf, "entry " + std::to_string(object) + " does not lead to its object");
        }
    }
    if (b.find("trailer\n<< /Size " + std::to_string(size) + " ", table) == std::string::npos) {
        return Broken(pdf, "the trailer's /Size is not the table's");
    }
    // Entry 0 is the free head, not an object.
    pdf.objects = static_cast<unsigned>(size - 1);
    const std::size_t count = b.find("/Type /Pages ");
    const std::size_t countKey = b.find("/Count ", count);
    if (count == std::string::npos || countKey == std::string::npos) {
        return Broken(pdf, "no page tree");
    }
    pdf.pages = static_cast<unsigned>(std::strtoul(b.c_str() + countKey + 7, nullptr, 10));
    return pdf;
}

std::string WithoutDate(std::string pdf) {
    const std::size_t date = pdf.find("/CreationDate (D:");
    if (date != std::string::npos) {
        // 17 is the length of the marker searched for; the file's length stays unchanged.
        for (std::size_t i = date + 17; i < pdf.size() && pdf[i] != ')'; ++i) {
            pdf[i] = '0';
        }
    }
    return pdf;
}

}  // namespace testhost
