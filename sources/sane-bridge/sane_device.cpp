/*
 * Looks up SANE options by name, checks each descriptor against the kind of value wanted, and
 * moves values between C++ types and buffers sized from that descriptor. Open makes the object
 * around a live handle, and the destructor closes it unless Cancel gave the device up. Reads,
 * writes and constraint queries all start with Find, because setting one option can change which
 * others are active. Successful reads are remembered by option name, so a read that SANE refuses
 * later can still be answered.
 */
#include "sane_device.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "sane_runtime.h"
#include "timed_call.h"

namespace sanebridge {
namespace {

// Bounds for what a backend describes: options, list lengths, value sizes.
constexpr SANE_Int kMaxOptions = 4096;
constexpr SANE_Int kMaxListItems = 4096;
// One mebibyte: a descriptor cannot demand huge buffers, and adding 1 to a size cannot overflow.
constexpr SANE_Int kMaxValueSize = 1 << 20;

// Longer than any device takes to stop: a real scanner may return its head
// or eject a sheet first.
constexpr std::chrono::seconds kCancelWait(15);

// A size above one word is accepted, since SANE describes an array of numbers that way.
bool IsNumber(const SANE_Option_Descriptor& d) {
    return (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED) && d.size >= static_cast<SANE_Int>(sizeof(SANE_Word)) &&
           d.size <= kMaxValueSize;
}

// Exactly one word, because ReadFlag gives SANE the address of a single word; a larger option
// would be written past it.
bool IsFlag(const SANE_Option_Descriptor& d) {
    return d.type == SANE_TYPE_BOOL && d.size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

bool IsString(const SANE_Option_Descriptor& d) {
    return d.type == SANE_TYPE_STRING && d.size > 0 && d.size <= kMaxValueSize;
}

double FromWord(const SANE_Option_Descriptor& d, SANE_Word word) {
    return d.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

SANE_Word ToWord(const SANE_Option_Descriptor& d, double value) {
    // Beyond a word the device could not take it anyway.
    const double limit = d.type == SANE_TYPE_FIXED ? 32767.0 : 2147483647.0;
    const double clamped = value < -limit ? -limit : value > limit ? limit : value;
    return d.type == SANE_TYPE_FIXED ? static_cast<SANE_Word>(std::lround(clamped * (1 << SANE_FIXED_SCALE_SHIFT)))
                                     : static_cast<SANE_Word>(std::lround(clamped));
}

}  // namespace

SANE_Status SaneDevice::Open(const std::string& name, std::unique_ptr<SaneDevice>& device) {
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD) {
        return status;
    }
    // Success without a handle counts as a failure, so the other methods can rely on having one.
    if (handle == nullptr) {
        return SANE_STATUS_IO_ERROR;
    }
    SaneRuntime::KeepBackendsLoaded();  // sane_open may have loaded one
    // The constructor is private, so std::make_unique could not call it. A device the pointer
    // already held is destroyed here.
    device.reset(new SaneDevice(handle));
    return SANE_STATUS_GOOD;
}

// sane_close cancels what the device is still doing.
SaneDevice::~SaneDevice() {
    if (!abandoned_) {
        sane_close(handle_);
    }
}

bool SaneDevice::Cancel() {
    if (abandoned_) {
        return false;
    }
    // A copy, so that the lambda does not capture this: after a timeout sane_cancel may still be
    // running when the object is gone.
    SANE_Handle handle = handle_;
    if (ReturnsWithin(kCancelWait, [handle] { sane_cancel(handle); })) {
        return true;
    }
    abandoned_ = true;
    return false;
}

// The first option with the name decides: when it is inactive the answer is -1, even if another
// follows. On -1 the descriptor is left unset, so callers test the index before they dereference
// it.
SANE_Int SaneDevice::Find(const char* name, const SANE_Option_Descriptor** descriptor) const {
    // Option 0 is the number of options.
    SANE_Int count = 0;
    const SANE_Option_Descriptor* first = sane_get_option_descriptor(handle_, 0);
    if (first != nullptr && first->type == SANE_TYPE_INT &&
        sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) == SANE_STATUS_GOOD) {
        optionCount_ = count;
    }
    // When the count could not be read, the last one known serves. Before any successful read it
    // is 0, and no option is found.
    count = optionCount_;
    for (SANE_Int i = 1; i < count && i < kMaxOptions; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0) {
            if (!SANE_OPTION_IS_ACTIVE(d->cap)) {
                return -1;
            }
            *descriptor = d;
            return i;
        }
    }
    return -1;
}

bool SaneDevice::HasNumber(const char* name) const {
    const SANE_Option_Descriptor* d = nullptr;
    return Find(name, &d) >= 0 && IsNumber(*d);
}

bool SaneDevice::HasString(const char* name) const {
    const SANE_Option_Descriptor* d = nullptr;
    return Find(name, &d) >= 0 && IsString(*d);
}

bool SaneDevice::IsSettable(const char* name) const {
    const SANE_Option_Descriptor* d = nullptr;
    return Find(name, &d) >= 0 && SANE_OPTION_IS_SETTABLE(d->cap);
}

bool SaneDevice::ReadNumber(const char* name, double& value) const {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = Find(name, &d);
    if (index < 0 || !IsNumber(*d)) {
        return false;
    }
    // An array option: the first element stands for all.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1, 0);
    // The buffer has one word to spare, which also covers a size that is no multiple of a word: 6
    // bytes get two words, 8 bytes.
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD) {
        const auto last = lastNumbers_.find(name);
        if (last == lastNumbers_.end()) {
            return false;
        }
        value = last->second;
        return true;
    }
    value = FromWord(*d, words[0]);
    // Only reads update this, not WriteNumber, since the device may round what it is given. A
    // value written has to be read back before a scan for the fallback to know it.
    lastNumbers_[name] = value;
    return true;
}

bool SaneDevice::ReadFlag(const char* name, bool& value) const {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = Find(name, &d);
    if (index < 0 || !IsFlag(*d)) {
        return false;
    }
    SANE_Word word = SANE_FALSE;
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD) {
        const auto last = lastNumbers_.find(name);
        if (last == lastNumbers_.end()) {
            return false;
        }
        value = last->second != 0;
        return true;
    }
    value = word != SANE_FALSE;
    // Flags share the map of numbers, as 1 or 0.
    lastNumbers_[name] = value ? 1 : 0;
    return true;
}

bool SaneDevice::ReadString(const char* name, std::string& value) const {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = Find(name, &d);
    if (index < 0 || !IsString(*d)) {
        return false;
    }
    std::vector<char> text(static_cast<std::size_t>(d->size) + 1, '\0');
    if (sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD) {
        const auto last = lastStrings_.find(name);
        if (last == lastStrings_.end()) {
            return false;
        }
        value = last->second;
        return true;
    }
    // The buffer is one byte longer than the option, so text that fills all of its size without a
    // terminator still ends here.
    text.back() = '\0';
    value = text.data();
    lastStrings_[name] = value;
    return true;
}

SANE_Status SaneDevice::WriteNumber(const char* name, double value, bool* inexact) {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = Find(name, &d);
    if (index < 0 || !IsNumber(*d) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        // This return leaves `inexact` as the caller set it.
        return SANE_STATUS_UNSUPPORTED;
    }
    // Each element of an array option gets the same value, matching ReadNumber, which lets the
    // first stand for all.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 1, ToWord(*d, value));
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, words.data(), &info);
    if (inexact != nullptr) {
        *inexact = (info & SANE_INFO_INEXACT) != 0;
    }
    return status;
}

SANE_Status SaneDevice::WriteString(const char* name, const std::string& value) {
    const SANE_Option_Descriptor* d = nullptr;
    const SANE_Int index = Find(name, &d);
    if (index < 0 || !IsString(*d) || !SANE_OPTION_IS_SETTABLE(d->cap)) {
        return SANE_STATUS_UNSUPPORTED;
    }
    // The size includes the terminator: an option of 8 bytes takes at most 7 characters. Longer
    // text is refused rather than cut, as a shortened choice would be a different one.
    if (value.size() + 1 > static_cast<std::size_t>(d->size)) {
        return SANE_STATUS_INVAL;
    }
    std::vector<char> text(static_cast<std::size_t>(d->size), '\0');
    std::memcpy(text.data(), value.c_str(), value.size());
    return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
}

// False means there is no such number option. A number without a usable constraint gives true with
// Kind::None.
bool SaneDevice::Constraint(const char* name, NumberConstraint& constraint) const {
    const SANE_Option_Descriptor* d = nullptr;
    if (Find(name, &d) < 0 || !IsNumber(*d)) {
        return false;
    }
    constraint = NumberConstraint{};
    constraint.unit = d->unit;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        const SANE_Range& r = *d->constraint.range;
        if (r.min > r.max) {
            return true;  // no usable constraint
        }
        constraint.kind = NumberConstraint::Kind::Range;
        constraint.min = FromWord(*d, r.min);
        constraint.max = FromWord(*d, r.max);
        constraint.quant = r.quant > 0 ? FromWord(*d, r.quant) : 0;
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
        const SANE_Word* list = d->constraint.word_list;
        // A SANE word list starts with its own length: {3, 75, 150, 300} gives n = 3 and the
        // values at 1 to 3. A negative length counts as empty.
        const SANE_Int n = list[0] < 0 ? 0 : list[0] > kMaxListItems ? kMaxListItems : list[0];
        constraint.kind = NumberConstraint::Kind::List;
        for (SANE_Int i = 1; i <= n; ++i) {
            constraint.list.push_back(FromWord(*d, list[i]));
        }
    }
    return true;
}

std::vector<std::string> SaneDevice::StringList(const char* name) const {
    std::vector<std::string> items;
    const SANE_Option_Descriptor* d = nullptr;
    if (Find(name, &d) < 0 || !IsString(*d) || d->constraint_type != SANE_CONSTRAINT_STRING_LIST ||
        d->constraint.string_list == nullptr) {
        return items;
    }
    // The limit is tested before the entry is read, so a list lacking its null end is not followed
    // beyond kMaxListItems. The strings are copied, and stay valid if the backend changes its
    // list.
    for (SANE_Int i = 0; i < kMaxListItems && d->constraint.string_list[i] != nullptr; ++i) {
        items.emplace_back(d->constraint.string_list[i]);
    }
    return items;
}

}  // namespace sanebridge
