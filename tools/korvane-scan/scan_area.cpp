/*
 * Converts the text of --area to a ScanArea, and a ScanArea to words for messages. ParseScanArea
 * looks the text up among the paper sizes first and otherwise reads it from left to right, with
 * TakeNumber moving one pointer along. *area is written only on success and *why only on failure.
 */
#include "scan_area.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace scan {

namespace {

struct PaperSize {
    const char* name;
    double width;
    double height;
};

constexpr PaperSize kPaperSizes[] = {
    {"a3", 297, 420},   {"a4", 210, 297},       {"a5", 148, 210},       {"a6", 105, 148},
    {"b5", 176, 250},   {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6},
};

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast matters: std::tolower is undefined for the negative values a plain char may
        // hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// A non-negative decimal at `text`; advances it.
bool TakeNumber(const char*& text, double* value) {
    // Refuses what strtod would accept by itself: leading white space, a sign, "inf" and "nan".
    // Offsets therefore cannot be negative.
    if (!std::isdigit(static_cast<unsigned char>(*text)) && *text != '.') {
        return false;
    }
    char* end = nullptr;
    *value = std::strtod(text, &end);
    // Reached by a lone ".", from which strtod reads nothing.
    if (end == text) {
        return false;
    }
    text = end;
    return true;
}

std::string Millimetres(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

bool ParseScanArea(const std::string& written, ScanArea* area, std::string* why) {
    const std::string name = Lower(written);
    for (const PaperSize& paper : kPaperSizes) {
        if (name == paper.name) {
            *area = ScanArea{0, 0, paper.width, paper.height, paper.name};
            return true;
        }
    }
    ScanArea result;
    const char* text = written.c_str();
    // Each ++text runs only once the separator under it has matched, so the pointer cannot step
    // past the terminator. "100x50+10+20" gives width 100, height 50, left 10 and top 20;
    // "100x50+10" fails for want of the second plus.
    bool ok = TakeNumber(text, &result.width) && (*text == 'x' || *text == 'X') && TakeNumber(++text, &result.height);
    if (ok && *text == '+') {
        ok = TakeNumber(++text, &result.left) && *text == '+' && TakeNumber(++text, &result.top);
    }
    // A page is at most a few metres, so every value fits TWAIN's frame.
    constexpr double kLargest = 10000;
    if (!ok || *text != '\0' || result.width <= 0 || result.height <= 0 || result.width > kLargest ||
        result.height > kLargest || result.left > kLargest || result.top > kLargest) {
        *why = "--area takes a paper size (" + PaperSizeNames() +
               ") or WIDTHxHEIGHT[+LEFT+TOP] in millimetres, not '" + written + "'";
        return false;
    }
    *area = result;
    return true;
}

std::string PaperSizeNames() {
    std::string names;
    for (const PaperSize& paper : kPaperSizes) {
        names += (names.empty() ? "" : ", ") + std::string(paper.name);
    }
    return names;
}

std::string DescribeArea(const ScanArea& area) {
    std::string text = Millimetres(area.width) + " x " + Millimetres(area.height) + " mm";
    if (area.left != 0 || area.top != 0) {
        text += " at (" + Millimetres(area.left) + ", " + Millimetres(area.top) + ") mm";
    }
    return area.name.empty() ? text : area.name + " (" + text + ")";
}

}  // namespace scan
