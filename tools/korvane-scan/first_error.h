// The first failure's message, kept by the writers and encoders whose
// calls answer only true or false.
#ifndef KORVANE_SCAN_FIRST_ERROR_H
#define KORVANE_SCAN_FIRST_ERROR_H

#include <string>

namespace scan {

class FirstError {
public:
    const std::string& error() const { return error_; }

protected:
    // Keeps `message` unless an earlier one is kept; always false.
    bool Fail(const std::string& message) {
        if (error_.empty()) {
            error_ = message;
        }
        return false;
    }

private:
    std::string error_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_FIRST_ERROR_H
