// One open SANE device (sane_open to sane_close) and its options by name.
// Numbers are read and written as doubles whatever the option's type (int
// or fixed); constraints come back in the same form. Whatever the backend
// describes is checked before use: a missing name, an odd size or an
// unterminated list makes an option unusable, never a crash. Many backends
// refuse to read options while a page is being scanned: a read that fails
// answers the value last read.
#ifndef KORVANE_SANE_BRIDGE_SANE_DEVICE_H
#define KORVANE_SANE_BRIDGE_SANE_DEVICE_H

#include <sane/sane.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sanebridge {

struct NumberConstraint {
    enum class Kind { None, Range, List };
    Kind kind = Kind::None;
    double min = 0;  // range
    double max = 0;
    double quant = 0;  // 0: any value in the range
    std::vector<double> list;
    SANE_Unit unit = SANE_UNIT_NONE;
};

class SaneDevice {
public:
    // sane_open; the status when it fails.
    static SANE_Status Open(const std::string& name, std::unique_ptr<SaneDevice>& device);
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    SANE_Handle handle() const { return handle_; }

    // sane_cancel, waited for a while. A backend's reader thread that was
    // cancelled inside malloc can never end (glibc's arena lock stays held
    // by it), and sane_cancel joins it: rather than hang the host for ever,
    // such a device is given up after kCancelWait, and never used or
    // closed again. False when it was given up.
    bool Cancel();
    // A device given up: nothing more is asked of it.
    bool abandoned() const { return abandoned_; }

    // An active option of that name that holds a number (int or fixed) or a string.
    bool HasNumber(const char* name) const;
    bool HasString(const char* name) const;
    bool IsSettable(const char* name) const;

    bool ReadNumber(const char* name, double& value) const;
    // An active boolean option, a sensor's for one; false when there is none.
    bool ReadFlag(const char* name, bool& value) const;
    bool ReadString(const char* name, std::string& value) const;
    // The value the device took may differ (`inexact`).
    SANE_Status WriteNumber(const char* name, double value, bool* inexact = nullptr);
    SANE_Status WriteString(const char* name, const std::string& value);

    bool Constraint(const char* name, NumberConstraint& constraint) const;
    std::vector<std::string> StringList(const char* name) const;

private:
    explicit SaneDevice(SANE_Handle handle) : handle_(handle) {}
    // The option's index and descriptor; -1 when there is none usable.
    SANE_Int Find(const char* name, const SANE_Option_Descriptor** descriptor) const;

    SANE_Handle handle_;
    bool abandoned_ = false;
    mutable SANE_Int optionCount_ = 0;
    mutable std::map<std::string, double> lastNumbers_;
    mutable std::map<std::string, std::string> lastStrings_;
};

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_SANE_DEVICE_H
