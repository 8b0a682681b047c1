/*
 * Sorts a backend's free-text mode and source names into TWAIN pixel types and source kinds by
 * looking for known words in a lowercased copy. The two searches run list entries through these
 * classifiers and hand back the first match in its original spelling. No state is kept between
 * calls.
 */
#include "option_names.h"

#include <cctype>

namespace sanebridge {
namespace {

std::string Lower(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

}  // namespace

bool PixelTypeOfMode(const std::string& mode, TW_UINT16& pixelType) {
    const std::string m = Lower(mode);
    if (Has(m, "halftone") || Has(m, "dither")) {
        return false;  // 1-bit, but not the black and white TWAIN asks for
    }
    // The bare "bw" must be the whole name; the other words may stand anywhere, so "Black & White"
    // is TWPT_BW.
    if (Has(m, "lineart") || Has(m, "line art") || Has(m, "binary") || Has(m, "black") || m == "bw") {
        pixelType = TWPT_BW;
    } else if (Has(m, "gray") || Has(m, "grey")) {
        pixelType = TWPT_GRAY;
    } else if (Has(m, "color") || Has(m, "colour") || Has(m, "rgb")) {
        pixelType = TWPT_RGB;
    } else {
        return false;
    }
    return true;
}

SourceKind KindOfSource(const std::string& source) {
    const std::string s = Lower(source);
    // Duplex is tested first because "ADF Duplex" also contains "adf"; a name with none of these
    // words, even an empty one, counts as the flatbed.
    if (Has(s, "duplex")) {
        return SourceKind::Duplex;
    }
    if (Has(s, "adf") || Has(s, "feeder") || Has(s, "automatic document")) {
        return SourceKind::Feeder;
    }
    return SourceKind::Flatbed;
}

bool FirstSourceOf(const std::vector<std::string>& sources, SourceKind kind, std::string& found) {
    for (const std::string& source : sources) {
        if (KindOfSource(source) == kind) {
            found = source;
            return true;
        }
    }
    return false;
}

bool FirstModeOf(const std::vector<std::string>& modes, TW_UINT16 pixelType, std::string& found) {
    for (const std::string& mode : modes) {
        TW_UINT16 type;
        if (PixelTypeOfMode(mode, type) && type == pixelType) {
            found = mode;
            return true;
        }
    }
    return false;
}

}  // namespace sanebridge
