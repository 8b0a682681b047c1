// Fuzz target: the virtual scanner's settings text. Lines are drawn from
// the known keys (as written in a file, as variables, in any case, with
// spaces and comments) and values of every shape. The oracle is a second
// reading of each line written from the settings' documentation: a value
// is taken exactly when it is a whole decimal or 0x number (or a known
// word) inside its bounds, else the setting keeps what it had.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "behaviour_settings.h"
#include "supported_caps.h"

namespace {

using vscan::Behaviour;

// Aborts instead of returning, so libFuzzer treats the mismatch as a crash and keeps the input
// that caused it.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "korvane fuzz: %s\n", what);
    std::abort();
}

// At most one of the two member pointers is set, and it decides how ApplyLine reads the value.
// Rows with both null are matched by name there. min and max matter only for rows with a number;
// flags are held to 0 or 1 in ApplyLine itself.
struct Key {
    const char* name;
    std::uint64_t min;
    std::uint64_t max;
    std::uint32_t Behaviour::*number;
    bool Behaviour::*flag;
};

// Drives key choice, ApplyLine and Equal alike, so a numeric or flag setting left out here is
// never compared. Names must be lower case because ApplyLine lowers the key first, and each max
// must fit 32 bits because the value is narrowed to that.
const Key kKeys[] = {
    {"pages", 0, 10000, &Behaviour::pages, nullptr},
    {"jam_sheet", 0, 1000000, &Behaviour::jamSheet, nullptr},
    {"cancel_sheet", 0, 1000000, &Behaviour::cancelSheet, nullptr},
    {"count_unknown", 0, 1, nullptr, &Behaviour::countUnknown},
    {"cancel_after_strips", 0, 1000000, &Behaviour::cancelAfterStrips, nullptr},
    {"cancel_page", 0, 1000000, &Behaviour::cancelPage, nullptr},
    {"fail_setupmemxfer", 0, 1, nullptr, &Behaviour::failSetupMemXfer},
    {"slow_strip_ms", 0, 60000, &Behaviour::slowStripMs, nullptr},
    {"ready_delay_ms", 0, 60000, &Behaviour::readyDelayMs, nullptr},
    {"strip_rows", 0, 1000000, &Behaviour::stripRows, nullptr},
    {"preferred_buffer", 0, 0xffffffffu, &Behaviour::preferredBuffer, nullptr},
    {"row_align", 1, 256, &Behaviour::rowAlign, nullptr},
    {"vary_strips", 0, 1, nullptr, &Behaviour::varyStrips},
    {"ui_cancel", 0, 1, nullptr, &Behaviour::uiCancel},
    {"ui_scan", 0, 1, nullptr, &Behaviour::uiScan},
    {"refuse_cap", 0, 0, nullptr, nullptr},
    {"bed", 0, 0, nullptr, nullptr},
};

// Several values sit on either side of a bound: 256 and 257 for row_align, 10000 and 10001 for
// pages, 4294967295 and 4294967296 for 32 bits.
const char* const kValues[] = {"0", "1", "2", "0x10", "0X1f", "0x", "256", "257", "10000", "10001",
                               "60000", "4294967295", "4294967296", "99999999999999999999999", "+1",
                               "-1", " 7 ", "1 2", "a4", "A3", "letter", "legal", "ICAP_XFERMECH",
                               "0x0103, 0x0101", "CAP_XFERCOUNT,", ",", "ICAP_NOPE", ""};

// An all-blank string leaves b equal to e and gives an empty result. The casts matter because
// isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Signs and inner spaces fail the digit test. A bare "0x" is too short to count as hex, so its x
// fails as a decimal digit. When the result is false, out may still have been overwritten by a
// value above max.
bool Number(const std::string& text, std::uint64_t max, std::uint64_t& out) {
    const std::string t = Trim(text);
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const std::string digits = hex ? t.substr(2) : t;
    if (digits.empty()) return false;
    for (unsigned char c : digits) {
        if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    // Leading zeros do not count towards the size of the number.
    const std::size_t first = digits.find_first_not_of('0');
    // Up to 16 hex or 19 decimal digits always fit 64 bits, so strtoull cannot overflow. Text made
    // only of zeros has no first digit and reads as 0.
    if (first != std::string::npos && digits.size() - first > (hex ? 16u : 19u)) return false;
    out = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return out <= max;
}

// Changes s only for a known key with an acceptable value; a later line for the same key overrides
// an earlier one.
void ApplyLine(Behaviour& s, const std::string& rawKey, const std::string& value) {
    std::string key = Lower(Trim(rawKey));
    if (key.rfind("korvane_vs_", 0) == 0) key.erase(0, 11);
    for (const Key& k : kKeys) {
        if (key != k.name) continue;
        std::uint64_t v;
        if (k.number != nullptr) {
            // v is read only once Number has succeeded. For row_align, 0 passes the maximum but
            // fails the minimum of 1, so the old value stays.
            if (Number(value, k.max, v) && v >= k.min) s.*k.number = static_cast<std::uint32_t>(v);
        } else if (k.flag != nullptr) {
            if (Number(value, 1, v)) s.*k.flag = v != 0;
        } else if (key == "bed") {
            const std::string name = Lower(Trim(value));
            if (name == "a4") s.bed = vscan::kA4Bed;
            else if (name == "letter") s.bed = vscan::kLetterBed;
            else if (name == "a3") s.bed = vscan::kA3Bed;
        } else {
            // Collected apart from s, so one bad item leaves the previous list whole.
            std::vector<TW_UINT16> caps;
            std::size_t start = 0;
            bool ok = true;
            // The <= allows a last pass at the end of the text. "CAP_XFERCOUNT," has 14
            // characters: the second pass starts at 14, finds an empty item and skips it, then
            // start becomes 15 and the loop ends.
            while (ok && start <= value.size()) {
                std::size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                const std::string item = Trim(value.substr(start, comma - start));
                start = comma + 1;
                TW_UINT16 id;
                if (item.empty()) continue;
                if (Number(item, 0xffff, v)) caps.push_back(static_cast<TW_UINT16>(v));
                else if (vscan::CapabilityByName(item.c_str(), id)) caps.push_back(id);
                else ok = false;
            }
            // Replaces the list instead of adding to it, so an empty value clears it.
            if (ok) s.refusedCaps = caps;
        }
    }
}

// Capabilities must match in order and in duplicates too, as the vectors are compared element by
// element.
bool Equal(const Behaviour& a, const Behaviour& b) {
    for (const Key& k : kKeys) {
        if (k.number != nullptr && a.*k.number != b.*k.number) return false;
        if (k.flag != nullptr && a.*k.flag != b.*k.flag) return false;
    }
    return a.refusedCaps == b.refusedCaps && a.bed.width == b.bed.width && a.bed.height == b.bed.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    std::string text;
    Behaviour expected;
    while (in.remaining_bytes() > 0 && text.size() < 4096) {
        std::string key, value;
        if (in.ConsumeBool()) {
            key = kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)].name;
            if (in.ConsumeBool()) key = "KORVANE_VS_" + key;
            if (in.ConsumeBool()) key = " " + Lower(key) + "\t";
            if (in.ConsumeBool()) for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            key = in.ConsumeRandomLengthString(16);
        }
        if (in.ConsumeBool()) {
            value = kValues[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kValues) - 1)];
        } else {
            value = in.ConsumeRandomLengthString(24);
        }
        std::string line = key + "=" + value;
        if (in.ConsumeBool()) line = in.ConsumeRandomLengthString(8) + line;
        if (in.ConsumeBool()) line += " # " + in.ConsumeRandomLengthString(8);
        // The oracle reads each line as the documentation says a file is read.
        std::size_t start = 0;
        // Random keys, values and prefixes may hold newlines, so one generated line can be several
        // settings lines.
        while (start <= line.size()) {
            std::size_t end = line.find('\n', start);
            if (end == std::string::npos) end = line.size();
            std::string part = line.substr(start, end - start);
            start = end + 1;
            const std::size_t hash = part.find('#');
            // Cut before looking for the equals sign, so "pages#=5" sets nothing.
            if (hash != std::string::npos) part.erase(hash);
            const std::size_t equals = part.find('=');
            // Splits at the first equals sign: "pages=1=2" gives the value "1=2", which Number
            // refuses.
            if (equals != std::string::npos) ApplyLine(expected, part.substr(0, equals), part.substr(equals + 1));
        }
        text += line + "\n";
    }
    Behaviour read;
    vscan::ApplySettingsText(read, text);
    if (!Equal(read, expected)) {
        Fail("the settings read differ from what the text says");
    }
    // Checked apart from the oracle, so a bound missed by both readings would still be caught.
    if (read.rowAlign < 1 || read.rowAlign > 256 || read.pages > 10000) {
        Fail("a setting outside its bounds was taken");
    }
    return 0;
}
