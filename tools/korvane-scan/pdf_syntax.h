// PDF's own spellings of numbers, text strings and dates, written the same
// whatever the C locale.
#ifndef KORVANE_SCAN_PDF_SYNTAX_H
#define KORVANE_SCAN_PDF_SYNTAX_H

#include <ctime>
#include <string>

namespace scan {

// "612", "6.24", "0.333333": six decimals at most, no exponent, no
// trailing zeros.
std::string PdfNumber(double value);

// A text string: "(plain ASCII)" with its delimiters escaped, or, for
// anything else, UTF-16BE in hex ("<FEFF...>") from UTF-8 (bytes that are
// no UTF-8 are read as Latin-1).
std::string PdfTextString(const std::string& utf8);

// "(D:20270103014501Z)": the moment in UTC.
std::string PdfDate(std::time_t moment);

}  // namespace scan

#endif  // KORVANE_SCAN_PDF_SYNTAX_H
