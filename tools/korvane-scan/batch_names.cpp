/*
 * Turns a pattern such as page-%03d.png into file names. Parse splits it at its single number
 * conversion into the text before and after, and hands over a result once the whole pattern has
 * proved valid. Name then puts a padded number between the two pieces.
 */
#include "batch_names.h"

#include <cctype>

namespace scan {

bool BatchNames::Parse(const std::string& pattern, BatchNames* names, std::string* why) {
    BatchNames result;
    result.pattern_ = pattern;
    bool numberSeen = false;
    std::string* text = &result.before_;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *text += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *text += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        int width = 0;
        // Stops once the width passes 32, so a long run of digits cannot overflow: %999d stops at
        // 99 and is refused below.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width <= 32) {
            width = width * 10 + (pattern[j] - '0');
            ++j;
        }
        if (j >= pattern.size() || pattern[j] != 'd' || width > 32) {
            *why = "the batch pattern '" + pattern + "' may hold only %d (or %03d and the like) and %%";
            return false;
        }
        if (numberSeen) {
            *why = "the batch pattern '" + pattern + "' holds more than one page number";
            return false;
        }
        numberSeen = true;
        result.width_ = width;
        result.zeroPadded_ = zero;
        text = &result.after_;
        // Leaves i on the d, which the loop's own step then passes.
        i = j;
    }
    if (!numberSeen) {
        *why = "the batch pattern '" + pattern + "' needs a page number: %d, or %03d for 001, 002, ...";
        return false;
    }
    *names = result;
    return true;
}

std::string BatchNames::Name(unsigned long long number) const {
    std::string digits = std::to_string(number);
    const std::size_t width = static_cast<std::size_t>(width_);
    if (digits.size() < width) {
        // Page 7 gives 007 with %03d and two spaces before the 7 with %3d. Longer numbers are not
        // cut.
        digits.insert(0, width - digits.size(), zeroPadded_ ? '0' : ' ');
    }
    return before_ + digits + after_;
}

}  // namespace scan
