// The file names of a batch, from a pattern in the style of scanimage's
// --batch: "page-%03d.png" with the page numbers from a start value in
// steps of an increment. The pattern is read here, never handed to printf.
#ifndef KORVANE_SCAN_BATCH_NAMES_H
#define KORVANE_SCAN_BATCH_NAMES_H

#include <string>

namespace scan {

class BatchNames {
public:
    // Exactly one number conversion (%d, %Nd or %0Nd, N up to 32); "%%" is
    // a percent sign. False, with the reason, for anything else.
    static bool Parse(const std::string& pattern, BatchNames* names, std::string* why);

    // The name of the file numbered `number`.
    std::string Name(unsigned long long number) const;
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
    std::string before_;
    std::string after_;
    int width_ = 0;
    bool zeroPadded_ = false;
};

}  // namespace scan

#endif  // KORVANE_SCAN_BATCH_NAMES_H
