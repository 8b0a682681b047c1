/*
 * Turns text settings into a Behaviour. LoadBehaviour starts from the defaults, passes the
 * settings file through ApplySettingsText and then looks up one environment variable per entry of
 * kKeys. Both routes end in ApplySetting, which normalises the key and picks the parser and bounds
 * for its field. A parser writes its field only once the whole value is accepted, so a refused
 * value leaves what an earlier source set. A later accepted value replaces an earlier one, which
 * is why the file has to be applied before the environment.
 */
#include "behaviour_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "supported_caps.h"

namespace vscan {
namespace {

// Used in both directions: LoadBehaviour puts it before an upper-cased key, and ApplySetting
// strips its lower-cased form from a key.
constexpr const char* kEnvPrefix = "KORVANE_VS_";
constexpr const char* kSettingsFileVariable = "KORVANE_VS_SETTINGS";
// A settings file is a handful of lines; anything longer is not one.
constexpr long kMaxSettingsFileBytes = 64 * 1024;

// The keys looked up in the environment. ApplySetting holds its own chain of keys, so one added
// only there works in the file but is not read from a variable.
constexpr const char* kKeys[] = {
    "pages",           "cancel_after_strips", "cancel_page",      "refuse_cap",
    "fail_setupmemxfer", "slow_strip_ms",     "ready_delay_ms",   "strip_rows",
    "preferred_buffer", "row_align",          "vary_strips",      "ui_cancel",
    "ui_scan",         "bed",                 "jam_sheet",        "cancel_sheet",
    "count_unknown",   "vanilla",             "paper",            "jpeg_strips",
    "jpeg_abbreviated", "jpeg_truncate_page",
};

std::string Trim(const std::string& s) {
    // The parameter is unsigned char because std::isspace is undefined for a negative char.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    const auto begin = std::find_if(s.begin(), s.end(), notSpace);
    // base() turns the reverse iterator into the position just past the last non-space. In text
    // that is all spaces the two searches cross, begin is not before end, and the result is empty.
    const auto end = std::find_if(s.rbegin(), s.rend(), notSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Decimal, or hexadecimal after 0x; the whole text must be the number.
bool ParseNumber(const std::string& text, std::uint64_t max, std::uint64_t& out) {
    const std::string t = Trim(text);
    std::size_t i = 0;
    unsigned base = 10;
    // Asking for more than two characters leaves a bare "0x" to the decimal path, where the x
    // refuses it.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= t.size()) {
        return false;
    }
    std::uint64_t value = 0;
    for (; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        unsigned digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(c)) {
            digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        } else {
            return false;
        }
        value = value * base + digit;
        // Checked after each digit, so value is at most max before the next multiplication; with
        // the limits used here 64 bits cannot overflow. With a max of 256, "300" goes 3, 30, 300
        // and is refused at the last digit.
        if (value > max) {
            return false;
        }
    }
    out = value;
    return true;
}

bool SetNumber(const std::string& text, std::uint64_t min, std::uint64_t max, std::uint32_t& field) {
    std::uint64_t value;
    // The minimum is tested after parsing: "0" for row_align parses, then fails against 1. Callers
    // must keep max within 32 bits, or the cast below would drop high bits.
    if (!ParseNumber(text, max, value) || value < min) {
        return false;
    }
    field = static_cast<std::uint32_t>(value);
    return true;
}

bool SetFlag(const std::string& text, bool& field) {
    std::uint64_t value;
    // A maximum of 1 leaves 0 and 1 as the accepted numbers; words such as "true" are refused.
    if (!ParseNumber(text, 1, value)) {
        return false;
    }
    field = value != 0;
    return true;
}

// A comma-separated list, each item read by `take` (false refuses the
// list); empty items are skipped.
template <typename Item, typename Take>
bool SetList(const std::string& text, std::vector<Item>& field, Take take) {
    constexpr std::size_t kMaxItems = 10000;
    std::vector<Item> items;
    std::size_t start = 0;
    // The bound is inclusive so that empty text still makes one pass, which yields an empty list.
    // After the last item start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string item = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            continue;
        }
        Item value;
        // The count is tested before the item is read, so 10000 items pass and one more refuses
        // the whole list.
        if (items.size() == kMaxItems || !take(item, value)) {
            return false;
        }
        items.push_back(value);
    }
    // The list is replaced, not extended: a second refuse_cap drops the first, and an empty value
    // clears it.
    field = items;
    return true;
}

bool SetCapList(const std::string& text, std::vector<TW_UINT16>& field) {
    return SetList(text, field, [](const std::string& item, TW_UINT16& id) {
        std::uint64_t number;
        // Numbers are tried first and need not name a supported capability. "0x0103" gives 259,
        // while "ICAP_XFERMECH" fails at its first letter and goes on to the lookup by name.
        if (ParseNumber(item, 0xffff, number)) {
            id = static_cast<TW_UINT16>(number);
            return true;
        }
        return CapabilityByName(item.c_str(), id);
    });
}

bool SetPapers(const std::string& text, std::vector<chart::Paper>& field) {
    return SetList(text, field, [](const std::string& item, chart::Paper& paper) {
        return chart::PaperFromName(Lower(item), &paper);
    });
}

bool SetBed(const std::string& text, Bed& field) {
    const std::string name = Lower(Trim(text));
    if (name == "a4") {
        field = kA4Bed;
    } else if (name == "letter") {
        field = kLetterBed;
    } else if (name == "a3") {
        field = kA3Bed;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool Behaviour::Refuses(TW_UINT16 cap) const {
    return std::find(refusedCaps.begin(), refusedCaps.end(), cap) != refusedCaps.end();
}

chart::Paper Behaviour::PaperOf(std::uint32_t imageNumber) const {
    // Images count from 1: with two papers listed, image 2 takes papers[1], and images 0 and 3
    // both give the chart.
    return imageNumber >= 1 && imageNumber <= papers.size() ? papers[imageNumber - 1] : chart::Paper::Chart;
}

bool ApplySetting(Behaviour& settings, const std::string& rawKey, const std::string& value) {
    std::string key = Lower(Trim(rawKey));
    const std::string prefix = Lower(kEnvPrefix);
    // Makes "KORVANE_VS_PAGES" and "pages" the same key, since both sides are in lower case by
    // now.
    if (key.compare(0, prefix.size(), prefix) == 0) {
        key.erase(0, prefix.size());
    }
    constexpr std::uint64_t kMaxMs = 60000;
    constexpr std::uint64_t kMaxCount = 1000000;
    if (key == "pages") return SetNumber(value, 0, 10000, settings.pages);
    if (key == "cancel_after_strips") return SetNumber(value, 0, kMaxCount, settings.cancelAfterStrips);
    if (key == "cancel_page") return SetNumber(value, 0, kMaxCount, settings.cancelPage);
    if (key == "refuse_cap") return SetCapList(value, settings.refusedCaps);
    if (key == "fail_setupmemxfer") return SetFlag(value, settings.failSetupMemXfer);
    if (key == "slow_strip_ms") return SetNumber(value, 0, kMaxMs, settings.slowStripMs);
    if (key == "ready_delay_ms") return SetNumber(value, 0, kMaxMs, settings.readyDelayMs);
    if (key == "strip_rows") return SetNumber(value, 0, kMaxCount, settings.stripRows);
    if (key == "preferred_buffer") return SetNumber(value, 0, 0xffffffffu, settings.preferredBuffer);
    if (key == "row_align") return SetNumber(value, 1, 256, settings.rowAlign);
    if (key == "vary_strips") return SetFlag(value, settings.varyStrips);
    if (key == "ui_cancel") return SetFlag(value, settings.uiCancel);
    if (key == "ui_scan") return SetFlag(value, settings.uiScan);
    if (key == "bed") return SetBed(value, settings.bed);
    if (key == "jam_sheet") return SetNumber(value, 0, kMaxCount, settings.jamSheet);
    if (key == "cancel_sheet") return SetNumber(value, 0, kMaxCount, settings.cancelSheet);
    if (key == "count_unknown") return SetFlag(value, settings.countUnknown);
    if (key == "paper") return SetPapers(value, settings.papers);
    if (key == "vanilla") return SetFlag(value, settings.vanilla);
    if (key == "jpeg_strips") return SetFlag(value, settings.jpegStrips);
    if (key == "jpeg_abbreviated") return SetFlag(value, settings.jpegAbbreviated);
    if (key == "jpeg_truncate_page") return SetNumber(value, 0, kMaxCount, settings.jpegTruncatePage);
    return false;
}

void ApplySettingsText(Behaviour& settings, const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // The comment is cut before the equals sign is sought, so a commented-out setting is not
        // applied. "pages = 3 # three" becomes "pages " and " 3 ", and the spaces, like the
        // carriage return of a CRLF line, are trimmed later.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            // The result is dropped on purpose of tolerance: an unknown key or refused value skips
            // that line and the rest still apply.
            ApplySetting(settings, line.substr(0, equals), line.substr(equals + 1));
        }
    }
}

Behaviour LoadBehaviour() {
    Behaviour settings;
    if (const char* path = std::getenv(kSettingsFileVariable)) {
        if (std::FILE* file = std::fopen(path, "rb")) {
            std::string text;
            char buffer[4096];
            std::size_t n;
            bool tooLong = false;
            while (!tooLong && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                text.append(buffer, n);
                // Reading stops as soon as the limit is passed; exactly 65536 bytes is still
                // accepted. A longer file is ignored whole rather than applied in part.
                tooLong = text.size() > static_cast<std::size_t>(kMaxSettingsFileBytes);
            }
            std::fclose(file);
            if (!tooLong) {
                ApplySettingsText(settings, text);
            }
        }
    }
    for (const char* key : kKeys) {
        std::string variable = kEnvPrefix;
        for (const char* c = key; *c != '\0'; ++c) {
            // Builds the variable's name from the key: "strip_rows" gives KORVANE_VS_STRIP_ROWS.
            variable += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
        if (const char* value = std::getenv(variable.c_str())) {
            ApplySetting(settings, key, value);
        }
    }
    return settings;
}

}  // namespace vscan
