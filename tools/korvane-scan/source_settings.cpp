/*
 * Presents a source's answers as a table for people or as JSON for programs. ListedSettings
 * supplies the rows with empty offers; once these are filled in, SettingsTable and SettingsJson
 * walk them in the same order. Both choose wording by a row's ValueKind and share the same word
 * functions, so a pixel type reads alike in either form. The scan area is not a row: it is added
 * after the settings, from its own fields.
 */
#include "source_settings.h"

#include <cmath>
#include <cstdio>

#include "twain_names.h"

namespace scan {

namespace {

// Gives "300" for 300 and "215.9" for 215.9. The finite test comes first, so "nan" or "inf" is
// never printed.
std::string Number(double value) {
    if (!std::isfinite(value)) {
        return "?";
    }
    char text[32];
    // Whole numbers exactly (a 32-bit item may be one); fractions to six
    // digits, past a FIX32's sixteen bits and a length's float rounding.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        // Below 1e15 the text has at most 15 digits and a sign, well within the buffer.
        std::snprintf(text, sizeof(text), "%.0f", value);
    } else {
        std::snprintf(text, sizeof(text), "%.6g", value);
    }
    return text;
}

// The range test guards the narrowing to 32 bits: a UINT32 item of 4294967295 is printed as a
// number instead of being cast to a negative pixel type.
std::string ModeWord(double value) {
    switch (static_cast<long long>(value)) {
        case TWPT_BW: return "bw";
        case TWPT_GRAY: return "gray";
        case TWPT_RGB: return "color";
        default: return value >= 0 && value <= 0x7FFFFFFF ? PixelTypeName(static_cast<std::int32_t>(value)) : Number(value);
    }
}

std::string YesNo(double value) { return value != 0 ? "yes" : "no"; }

std::string DuplexWord(double value) {
    switch (static_cast<long long>(value)) {
        case TWDX_NONE: return "none";
        case TWDX_1PASSDUPLEX: return "one-pass";
        case TWDX_2PASSDUPLEX: return "two-pass";
        default: return Number(value);
    }
}

std::string CompressionWord(double value) {
    switch (static_cast<long long>(value)) {
        case TWCP_NONE: return "none";
        case TWCP_JPEG: return "jpeg";
        default: return Number(value);
    }
}

using Words = std::string (*)(double);

// Plain function pointers, because that is what DescribeOffer takes as its `word`.
Words WordsFor(ValueKind kind) {
    switch (kind) {
        case ValueKind::kPixelType: return &ModeWord;
        case ValueKind::kYesNo: return &YesNo;
        case ValueKind::kDuplex: return &DuplexWord;
        case ValueKind::kCompression: return &CompressionWord;
        case ValueKind::kNumber: break;
    }
    return &Number;
}

// Leaves an empty text empty, so a unit never stands alone.
std::string WithUnit(const std::string& text, const char* unit) {
    return *unit == '\0' || text.empty() ? text : text + " " + unit;
}

// The space is part of the suffix, since DescribeOffer appends the unit as it is: "50 to 1200" and
// " dpi".
std::string UnitSuffix(const char* unit) { return *unit == '\0' ? std::string() : std::string(" ") + unit; }

// A range of 50 to 1200 with step 25 reads "50 to 1200 dpi, in steps of 25". Step 1 goes
// unmentioned, while 0 is shown.
std::string Accepts(const SourceSetting& setting) {
    const Offer& offer = setting.offer;
    if (!offer.known()) {
        return "(the source does not say)";
    }
    std::string text = DescribeOffer(offer, WordsFor(setting.kind), UnitSuffix(setting.unit));
    // A range is printed as given, never enumerated: a step of 0 or ends
    // the wrong way round are the source's to explain.
    if (offer.kind == Offer::Kind::kRange && offer.step != 1) {
        text += ", in steps of " + Number(offer.step);
    }
    return text;
}

// A missing current value shows as "?", so it is not mistaken for the field's initial 0.
std::string Now(const SourceSetting& setting) {
    return setting.offer.hasCurrent ? WithUnit(WordsFor(setting.kind)(setting.offer.current), setting.unit)
                                    : std::string("?");
}

// Text at or over the width is not cut; the extra space still keeps it apart from the next column,
// which then shifts to the right.
std::string Padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text + " ";
}

// A product name as a terminal shows it: no control characters.
std::string Printable(std::string text) {
    // Loops by reference over the by-value copy, so the caller's string is untouched. The cast
    // keeps bytes from 0x80 up from comparing as negative, and they pass unchanged.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

std::string FrameText(const ScanFrame& f) {
    return Number(f.width) + " x " + Number(f.height) + " mm at (" + Number(f.left) + ", " + Number(f.top) + ")";
}

// ---- JSON ---------------------------------------------------------------------

// Product names are bytes in the source's code page: read as Latin-1, so
// the output is UTF-8 whatever they hold.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // An escape takes six characters and the terminator, which fits in eight.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// JSON has no notation for NaN or infinity, and the "?" that Number gives would break the
// document.
std::string JsonNumber(double value) { return std::isfinite(value) ? Number(value) : "null"; }

// Numbers and booleans stay bare for a parser; worded kinds are quoted, including a code without a
// word, which comes out as a string of digits.
std::string JsonValue(ValueKind kind, double value) {
    switch (kind) {
        case ValueKind::kNumber: return JsonNumber(value);
        case ValueKind::kYesNo: return value != 0 ? "true" : "false";
        case ValueKind::kPixelType: return JsonString(ModeWord(value));
        case ValueKind::kDuplex: return JsonString(DuplexWord(value));
        case ValueKind::kCompression: return JsonString(CompressionWord(value));
    }
    return "null";
}

const char* AnswerName(Offer::Kind kind) {
    switch (kind) {
        case Offer::Kind::kOneValue: return "one-value";
        case Offer::Kind::kEnumeration: return "enumeration";
        case Offer::Kind::kRange: return "range";
        case Offer::Kind::kArray: return "array";
        case Offer::Kind::kNone: break;
    }
    return "none";
}

// The keys depend on the answer: a range has min, max and step, the other known kinds have values,
// count and complete, and kNone has neither set. Current and default are present in all cases,
// null when the source gave none.
std::string JsonSetting(const SourceSetting& s) {
    const Offer& offer = s.offer;
    std::string json = "{\"name\": " + JsonString(s.name) + ", \"option\": " +
                       (*s.option == '\0' ? std::string("null") : JsonString(s.option)) +
                       ", \"capability\": " + JsonString(CapabilityName(s.cap)) + ", \"unit\": " +
                       (*s.unit == '\0' ? std::string("null") : JsonString(s.unit)) + ", \"answer\": \"" +
                       AnswerName(offer.kind) + "\"";
    if (offer.kind == Offer::Kind::kRange) {
        json += ", \"min\": " + JsonNumber(offer.min) + ", \"max\": " + JsonNumber(offer.max) +
                ", \"step\": " + JsonNumber(offer.step);
    } else if (offer.known()) {
        json += ", \"values\": [";
        for (std::size_t i = 0; i < offer.values.size(); ++i) {
            json += (i == 0 ? "" : ", ") + JsonValue(s.kind, offer.values[i]);
        }
        // For a list of 100 items this writes 65 values, a count of 100 and complete false, so a
        // reader can tell that some are left out.
        json += "], \"count\": " + std::to_string(offer.count) + ", \"complete\": " +
                (offer.shortened() ? "false" : "true");
    }
    json += ", \"current\": " + (offer.hasCurrent ? JsonValue(s.kind, offer.current) : std::string("null"));
    json += ", \"default\": " + (offer.hasDefault ? JsonValue(s.kind, offer.defaultValue) : std::string("null"));
    return json + "}";
}

std::string JsonFrame(const ScanFrame& f) {
    return "{\"left\": " + JsonNumber(f.left) + ", \"top\": " + JsonNumber(f.top) + ", \"width\": " +
           JsonNumber(f.width) + ", \"height\": " + JsonNumber(f.height) + "}";
}

}  // namespace

// The entries are positional and must follow SourceSetting's field order. Their order here is also
// the order of both outputs. An empty option or unit becomes null in the JSON and blank in the
// table.
std::vector<SourceSetting> ListedSettings() {
    return {
        {"resolution", "--dpi", ICAP_XRESOLUTION, "dpi", ValueKind::kNumber, Offer{}},
        {"vertical resolution", "--dpi", ICAP_YRESOLUTION, "dpi", ValueKind::kNumber, Offer{}},
        {"pixel type", "--mode", ICAP_PIXELTYPE, "", ValueKind::kPixelType, Offer{}},
        {"bit depth", "--depth", ICAP_BITDEPTH, "", ValueKind::kNumber, Offer{}},
        {"bed width", "", ICAP_PHYSICALWIDTH, "mm", ValueKind::kNumber, Offer{}},
        {"bed height", "", ICAP_PHYSICALHEIGHT, "mm", ValueKind::kNumber, Offer{}},
        {"brightness", "--brightness", ICAP_BRIGHTNESS, "", ValueKind::kNumber, Offer{}},
        {"contrast", "--contrast", ICAP_CONTRAST, "", ValueKind::kNumber, Offer{}},
        {"feeder", "--batch", CAP_FEEDERENABLED, "", ValueKind::kYesNo, Offer{}},
        {"duplex", "--duplex", CAP_DUPLEX, "", ValueKind::kDuplex, Offer{}},
        {"transfer compression", "--transfer-compression", ICAP_COMPRESSION, "", ValueKind::kCompression, Offer{}},
    };
}

std::string SettingsTable(const SourceSettings& settings) {
    // The longest name and option, and two spaces.
    constexpr std::size_t kNameWidth = 22;
    // Padded adds one more space, so the columns are 23 and 25 characters wide; a longer name or
    // option needs a larger width to stay aligned.
    constexpr std::size_t kOptionWidth = 24;
    std::string table = "What \"" + Printable(settings.source) + "\" accepts:\n";
    table += "  " + Padded("setting", kNameWidth) + Padded("option", kOptionWidth) + Padded("accepts", 40) + "now\n";
    for (const SourceSetting& s : settings.settings) {
        table += "  " + Padded(s.name, kNameWidth) + Padded(s.option, kOptionWidth) + Padded(Accepts(s), 40) + Now(s) + "\n";
    }
    // Shows the area as the current value, or "?" when it is not known.
    table += "  " + Padded("area", kNameWidth) + Padded("--area", kOptionWidth) + Padded("within the bed", 40) +
             (settings.areaKnown ? FrameText(settings.area) : std::string("?")) + "\n";
    return table;
}

// The source name goes through JsonString rather than Printable, so control characters survive as
// escapes.
std::string SettingsJson(const SourceSettings& settings) {
    std::string json = "{\"source\": " + JsonString(settings.source) + ",\n \"settings\": [\n";
    for (std::size_t i = 0; i < settings.settings.size(); ++i) {
        // No comma after the last entry, since JSON forbids a trailing one; with no settings the
        // array is simply empty.
        json += "  " + JsonSetting(settings.settings[i]) + (i + 1 < settings.settings.size() ? ",\n" : "\n");
    }
    json += " ],\n \"area\": " + (settings.areaKnown ? JsonFrame(settings.area) : std::string("null")) + "}\n";
    return json;
}

}  // namespace scan
