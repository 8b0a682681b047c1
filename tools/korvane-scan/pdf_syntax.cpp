/*
 * Spells values as PDF tokens with no shared state and no error result: a number that is not
 * finite becomes 0, and a malformed byte stands for itself. Digits are put together from integers,
 * so no locale's decimal comma gets in. Text stays a literal string if it is printable ASCII and
 * otherwise passes through CodePoints and AppendHex16.
 */
#include "pdf_syntax.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace scan {

namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::vector<std::uint32_t> CodePoints(const std::string& text) {
    std::vector<std::uint32_t> points;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : (lead >= 0xE0 ? 2 : (lead >= 0xC2 && lead < 0xE0 ? 1 : 0));
        std::uint32_t point = extra == 3 ? lead & 0x07u : (extra == 2 ? lead & 0x0Fu : lead & 0x1Fu);
        bool valid = lead >= 0xC2 && lead < 0xF5 && i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3Fu);
        }
        // Surrogates and overlong forms are refused: E0 80 AF would give 2F, below the 800 that
        // three bytes must reach, so its bytes are taken one by one.
        valid = valid && point <= 0x10FFFF && !(point >= 0xD800 && point < 0xE000) &&
                point >= (extra == 3 ? 0x10000u : (extra == 2 ? 0x800u : 0x80u));
        if (lead >= 0x80 && valid) {
            points.push_back(point);
            i += static_cast<std::size_t>(extra) + 1;
        } else {
            points.push_back(lead);
            ++i;
        }
    }
    return points;
}

void AppendHex16(std::string& out, std::uint32_t unit) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04X", static_cast<unsigned>(unit));
    out += text;
}

}  // namespace

std::string PdfNumber(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    const long long millionths = std::llround(std::fabs(value) * 1e6);
    std::string text = std::to_string(millionths / 1000000);
    long long fraction = millionths % 1000000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Leading zeros are restored: 1.05 leaves a fraction of 50000, padded to 050000 and
        // trimmed to 05.
        digits.insert(0, 6 - digits.size(), '0');
        while (digits.back() == '0') {
            digits.pop_back();
        }
        text += "." + digits;
    }
    // A tiny negative value that rounds to zero gets no sign, so no "-0" is written.
    return (value < 0 && millionths != 0 ? "-" : "") + text;
}

std::string PdfTextString(const std::string& utf8) {
    bool plain = true;
    for (const char c : utf8) {
        // Bytes above 127 fail whether char is signed or not.
        plain = plain && c >= 0x20 && c < 0x7F;
    }
    if (plain) {
        std::string out = "(";
        for (const char c : utf8) {
            if (c == '(' || c == ')' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        return out + ")";
    }
    std::string out = "<FEFF";
    for (const std::uint32_t point : CodePoints(utf8)) {
        if (point >= 0x10000) {
            // U+1F600 less 10000 is F600, whose upper bits give D83D and lower ten give DE00.
            AppendHex16(out, 0xD800 + ((point - 0x10000) >> 10));
            AppendHex16(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            AppendHex16(out, point);
        }
    }
    return out + ">";
}

std::string PdfDate(std::time_t moment) {
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &moment);
#else
    gmtime_r(&moment, &utc);
#endif
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 print as 202701.
    std::snprintf(text, sizeof(text), "(D:%04d%02d%02d%02d%02d%02dZ)", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace scan
