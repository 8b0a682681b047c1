/*
 * Translates between the terms of TWAIN, such as pixel type, bits per pixel, millimetres and
 * levels, and a SANE device's named options. Getters go to the device on each call instead of
 * keeping copies, so the effect of one write on other options shows at once. The constructor
 * records the starting mode, depth, resolution, source and levels, which the reset methods and
 * default getters use later, so the object must be built before anything changes the device.
 * Setters check against the choices the device offers at that moment, and some write several
 * options in an order that matters.
 */
#include "device_settings.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

#include "option_names.h"

namespace sanebridge {
namespace {

constexpr double kMillimetresPerInch = 25.4;

// A list needs an exact match, while a range checks the limits and not the step: {1, 8, 16}
// refuses 12, but a range of 1 to 16 accepts it. Without a constraint any value passes.
bool Allows(const NumberConstraint& c, double value) {
    switch (c.kind) {
        case NumberConstraint::Kind::List:
            return std::find(c.list.begin(), c.list.end(), value) != c.list.end();
        case NumberConstraint::Kind::Range:
            return value >= c.min && value <= c.max;
        default:
            return true;
    }
}

// Compares text rather than pointers. Any option other than the two x corners counts as vertical,
// so this is meant for the four corner options alone.
bool Horizontal(const char* option) {
    return std::string(option) == SANE_NAME_SCAN_TL_X || std::string(option) == SANE_NAME_SCAN_BR_X;
}

}  // namespace

// Levels are recorded on the common scale, not in the device's numbers, so DefaultLevel can be
// handed straight to SetLevel. A level the device lacks is recorded as 0, the middle of the scale.
DeviceSettings::DeviceSettings(SaneDevice& device) : device_(device) {
    device_.ReadString(SANE_NAME_SCAN_MODE, defaultMode_);
    device_.ReadNumber(SANE_NAME_BIT_DEPTH, defaultDepth_);
    defaultResolution_[0] = Resolution(false);
    defaultResolution_[1] = Resolution(true);
    defaultArea_ = CurrentArea();
    device_.ReadString(SANE_NAME_SCAN_SOURCE, defaultSource_);
    defaultBrightness_ = HasLevel(SANE_NAME_BRIGHTNESS) ? Level(SANE_NAME_BRIGHTNESS) : 0;
    defaultContrast_ = HasLevel(SANE_NAME_CONTRAST) ? Level(SANE_NAME_CONTRAST) : 0;
}

// The values read are dropped; what counts is the effect the reads have inside device_, so the
// calls are not dead code. An option that another method starts to use must be added here to be
// covered.
void DeviceSettings::Remember() const {
    std::string text;
    double number = 0;
    device_.ReadString(SANE_NAME_SCAN_MODE, text);
    device_.ReadString(SANE_NAME_SCAN_SOURCE, text);
    bool flag = false;
    device_.ReadFlag(SANE_NAME_PAGE_LOADED, flag);
    for (const char* option : {SANE_NAME_BIT_DEPTH, SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_Y_RESOLUTION,
                               SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y,
                               SANE_NAME_BRIGHTNESS, SANE_NAME_CONTRAST}) {
        device_.ReadNumber(option, number);
    }
}

std::string DeviceSettings::Mode() const {
    std::string mode;
    device_.ReadString(SANE_NAME_SCAN_MODE, mode);
    return mode;
}

// Returns 0 when there is no readable depth. That matches neither 1 nor 16, so callers end up with
// their 8-bit case.
double DeviceSettings::Depth() const {
    double depth = 0;
    return device_.ReadNumber(SANE_NAME_BIT_DEPTH, depth) ? depth : 0;
}

namespace {

// Without a depth option a device scans gray and colour at 8 bits.
bool DepthAllowed(const SaneDevice& device, double depth) {
    NumberConstraint c;
    if (!device.Constraint(SANE_NAME_BIT_DEPTH, c)) {
        return depth == 8;
    }
    return Allows(c, depth);
}

}  // namespace

std::vector<TW_UINT32> DeviceSettings::PixelTypes() const {
    const std::vector<std::string> modes = device_.StringList(SANE_NAME_SCAN_MODE);
    std::string found;
    // Gray and colour are offered at 8 or 16 bits per sample only, so a mode whose depths include
    // neither is left out.
    const bool multibit = DepthAllowed(device_, 8) || DepthAllowed(device_, 16);
    std::vector<TW_UINT32> types;
    // Black and white needs either a mode of its own or a gray mode that can run at 1 bit. A
    // device with one gray and one colour mode and depths 1, 8 and 16 therefore offers all three
    // types.
    if (FirstModeOf(modes, TWPT_BW, found) || (FirstModeOf(modes, TWPT_GRAY, found) && DepthAllowed(device_, 1))) {
        types.push_back(TWPT_BW);
    }
    if (FirstModeOf(modes, TWPT_GRAY, found) && multibit) {
        types.push_back(TWPT_GRAY);
    }
    if (FirstModeOf(modes, TWPT_RGB, found) && multibit) {
        types.push_back(TWPT_RGB);
    }
    // Keeps the list from being empty, which ViewOf relies on when it takes the first entry.
    // PixelType does not call back here, so there is no loop.
    if (types.empty()) {
        types.push_back(PixelType());  // a device without a mode of its own
    }
    return types;
}

TW_UINT16 DeviceSettings::PixelType() const {
    TW_UINT16 type;
    if (!PixelTypeOfMode(Mode(), type)) {
        // The mode's name said nothing, or there is no mode, so the frame the device would deliver
        // decides: RGB is colour, 1 bit is black and white, and the rest is gray.
        SANE_Parameters p{};
        if (sane_get_parameters(device_.handle(), &p) != SANE_STATUS_GOOD) {
            return TWPT_GRAY;
        }
        return p.format == SANE_FRAME_RGB ? TWPT_RGB : p.depth == 1 ? TWPT_BW : TWPT_GRAY;
    }
    // Gray at 1 bit counts as black and white, the counterpart of SetPixelType, which may set up
    // black and white in just that way.
    return type == TWPT_GRAY && Depth() == 1 ? TWPT_BW : type;
}

std::vector<TW_UINT32> DeviceSettings::BitDepths() const {
    std::vector<TW_UINT32> depths;
    const TW_UINT16 type = PixelType();
    if (type == TWPT_BW) {
        depths.push_back(1);
        return depths;
    }
    // SANE gives depth per sample and TWAIN per pixel, so colour counts three times: 8 becomes 24
    // and 16 becomes 48.
    const TW_UINT32 samples = type == TWPT_RGB ? 3 : 1;
    for (const double depth : {8.0, 16.0}) {
        if (DepthAllowed(device_, depth)) {
            depths.push_back(static_cast<TW_UINT32>(depth) * samples);
        }
    }
    // Falls back to the depth in use, so callers may take the first entry without a check.
    if (depths.empty()) {
        depths.push_back(BitDepth());
    }
    return depths;
}

TW_UINT16 DeviceSettings::BitDepth() const {
    const TW_UINT16 type = PixelType();
    if (type == TWPT_BW) {
        return 1;
    }
    // Any depth but 16, including an unknown one, is reported as 8, or 24 in colour.
    const TW_UINT16 depth = Depth() == 16 ? 16 : 8;
    return static_cast<TW_UINT16>(type == TWPT_RGB ? depth * 3 : depth);
}

// Writes the mode first and settles the depth afterwards, because the depth constraint has to be
// read under the new mode. Returns false if no mode fits or a write fails.
bool DeviceSettings::SetPixelType(TW_UINT16 pixelType) {
    const std::vector<std::string> modes = device_.StringList(SANE_NAME_SCAN_MODE);
    std::string mode;
    // A mode made for black and white needs no depth, so the work ends here. Otherwise the gray
    // mode is used below and set to 1 bit.
    if (pixelType == TWPT_BW && FirstModeOf(modes, TWPT_BW, mode)) {
        return device_.WriteString(SANE_NAME_SCAN_MODE, mode) == SANE_STATUS_GOOD;
    }
    const TW_UINT16 family = pixelType == TWPT_BW ? TWPT_GRAY : pixelType;
    if (!FirstModeOf(modes, family, mode) || device_.WriteString(SANE_NAME_SCAN_MODE, mode) != SANE_STATUS_GOOD) {
        return false;
    }
    // The mode may change which depths there are; keep the current one if it fits.
    double depth = pixelType == TWPT_BW ? 1 : Depth() == 16 && DepthAllowed(device_, 16) ? 16 : 8;
    // Reached when 8 does not fit the new mode: a device that offers 16 alone moves from 8 to 16
    // here.
    if (pixelType != TWPT_BW && !DepthAllowed(device_, depth)) {
        depth = 16;
    }
    // With no depth option there is nothing to write, and the request holds only if it is for 8
    // bits, the depth DepthAllowed assumes for such a device.
    if (!device_.HasNumber(SANE_NAME_BIT_DEPTH)) {
        return depth == 8;
    }
    return device_.WriteNumber(SANE_NAME_BIT_DEPTH, depth) == SANE_STATUS_GOOD;
}

bool DeviceSettings::SetBitDepth(TW_UINT16 bitDepth) {
    const std::vector<TW_UINT32> depths = BitDepths();
    if (std::find(depths.begin(), depths.end(), bitDepth) == depths.end()) {
        return false;
    }
    // Saves a write, and lets a device without a depth option accept the one depth it has.
    if (bitDepth == BitDepth()) {
        return true;
    }
    // Back from bits per pixel to bits per sample: 48 in colour becomes 16. The division leaves no
    // remainder, since the value was found in BitDepths.
    const double depth = PixelType() == TWPT_RGB ? bitDepth / 3 : bitDepth;
    return device_.WriteNumber(SANE_NAME_BIT_DEPTH, depth) == SANE_STATUS_GOOD;
}

// The mode goes first because it decides which depths the device will take. An empty mode or a
// depth of 0 means there is no default to restore.
void DeviceSettings::ResetPixelType() {
    if (!defaultMode_.empty()) {
        device_.WriteString(SANE_NAME_SCAN_MODE, defaultMode_);
    }
    if (defaultDepth_ != 0) {
        device_.WriteNumber(SANE_NAME_BIT_DEPTH, defaultDepth_);
    }
}

// Without a separate vertical option both axes share the main one, so on such a device setting the
// vertical resolution changes the horizontal one as well.
const char* DeviceSettings::ResolutionOption(bool vertical) const {
    return vertical && device_.HasNumber(SANE_NAME_SCAN_Y_RESOLUTION) ? SANE_NAME_SCAN_Y_RESOLUTION
                                                                      : SANE_NAME_SCAN_RESOLUTION;
}

bool DeviceSettings::HasResolution() const { return device_.HasNumber(SANE_NAME_SCAN_RESOLUTION); }

// Returns 0 when the option can't be read; the length conversions test for that before they
// divide.
double DeviceSettings::Resolution(bool vertical) const {
    double dpi = 0;
    return device_.ReadNumber(ResolutionOption(vertical), dpi) ? dpi : 0;
}

double DeviceSettings::DefaultResolution(bool vertical) const { return defaultResolution_[vertical ? 1 : 0]; }

bool DeviceSettings::ResolutionChoices(bool vertical, NumberConstraint& choices) const {
    return device_.Constraint(ResolutionOption(vertical), choices);
}

SANE_Status DeviceSettings::SetResolution(bool vertical, double dpi, bool& inexact) {
    return device_.WriteNumber(ResolutionOption(vertical), dpi, &inexact);
}

// Some devices give the scan corners in pixels. These are converted at the current resolution of
// the matching axis, so 600 pixels at 300 dpi are 600 * 25.4 / 300 = 50.8 mm. Other values, and
// pixels without a known dpi, pass unchanged.
double DeviceSettings::ToMillimetres(const char* option, double value) const {
    NumberConstraint c;
    if (device_.Constraint(option, c) && c.unit == SANE_UNIT_PIXEL) {
        const double dpi = Resolution(!Horizontal(option));
        return dpi > 0 ? value * kMillimetresPerInch / dpi : value;
    }
    return value;
}

// The inverse of ToMillimetres: 50.8 mm at 300 dpi gives 600 pixels. Both must use the same axis
// and resolution, or an area would not survive being written and read back.
double DeviceSettings::FromMillimetres(const char* option, double mm) const {
    NumberConstraint c;
    if (device_.Constraint(option, c) && c.unit == SANE_UNIT_PIXEL) {
        const double dpi = Resolution(!Horizontal(option));
        return dpi > 0 ? mm * dpi / kMillimetresPerInch : mm;
    }
    return mm;
}

// On failure mm is left as it was, so in CurrentArea a side that can't be read keeps its initial
// value.
bool DeviceSettings::ReadLength(const char* option, double& mm) const {
    double value = 0;
    if (!device_.ReadNumber(option, value)) {
        return false;
    }
    mm = ToMillimetres(option, value);
    return true;
}

bool DeviceSettings::HasArea() const {
    return device_.HasNumber(SANE_NAME_SCAN_TL_X) && device_.HasNumber(SANE_NAME_SCAN_TL_Y) &&
           device_.HasNumber(SANE_NAME_SCAN_BR_X) && device_.HasNumber(SANE_NAME_SCAN_BR_Y);
}

Area DeviceSettings::CurrentArea() const {
    Area a;
    ReadLength(SANE_NAME_SCAN_TL_X, a.left);
    ReadLength(SANE_NAME_SCAN_TL_Y, a.top);
    ReadLength(SANE_NAME_SCAN_BR_X, a.right);
    ReadLength(SANE_NAME_SCAN_BR_Y, a.bottom);
    return a;
}

// Starts from the current area and replaces each side whose option has a range: the top left
// corner takes the minimum, the bottom right the maximum. A side without a range keeps its current
// position as the limit.
Area DeviceSettings::Bed() const {
    Area bed = CurrentArea();
    NumberConstraint c;
    if (device_.Constraint(SANE_NAME_SCAN_TL_X, c) && c.kind == NumberConstraint::Kind::Range) {
        bed.left = ToMillimetres(SANE_NAME_SCAN_TL_X, c.min);
    }
    if (device_.Constraint(SANE_NAME_SCAN_TL_Y, c) && c.kind == NumberConstraint::Kind::Range) {
        bed.top = ToMillimetres(SANE_NAME_SCAN_TL_Y, c.min);
    }
    if (device_.Constraint(SANE_NAME_SCAN_BR_X, c) && c.kind == NumberConstraint::Kind::Range) {
        bed.right = ToMillimetres(SANE_NAME_SCAN_BR_X, c.max);
    }
    if (device_.Constraint(SANE_NAME_SCAN_BR_Y, c) && c.kind == NumberConstraint::Kind::Range) {
        bed.bottom = ToMillimetres(SANE_NAME_SCAN_BR_Y, c.max);
    }
    return bed;
}

// Clips the request to the bed, writes the corners and answers TWRC_CHECKSTATUS if clipping or
// rounding changed anything.
dskit::Reply DeviceSettings::SetArea(const Area& wanted) {
    const Area bed = Bed();
    const Area clipped{std::clamp(wanted.left, bed.left, bed.right), std::clamp(wanted.top, bed.top, bed.bottom),
                       std::clamp(wanted.right, bed.left, bed.right),
                       std::clamp(wanted.bottom, bed.top, bed.bottom)};
    // An area wholly off the bed collapses when clipped: on a bed 216 mm wide, a left of 230 and a
    // right of 250 both become 216, and the request is refused before any write.
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) {
        return dskit::Failure(TWCC_BADVALUE);
    }
    // The top left corner goes to the bed's first, so that no step puts it
    // past the bottom right one.
    bool inexact = false;
    bool rounded = false;
    // To go from 100-150 mm to 10-50 mm, for instance, writing the right side first would put it
    // at 50 while the left still stood at 100. Moving the left to the bed's edge first avoids
    // that.
    const struct {
        const char* option;
        double mm;
    } steps[] = {{SANE_NAME_SCAN_TL_X, bed.left},          {SANE_NAME_SCAN_TL_Y, bed.top},
                 {SANE_NAME_SCAN_BR_X, clipped.right},     {SANE_NAME_SCAN_BR_Y, clipped.bottom},
                 {SANE_NAME_SCAN_TL_X, clipped.left},      {SANE_NAME_SCAN_TL_Y, clipped.top}};
    for (const auto& step : steps) {
        if (device_.WriteNumber(step.option, FromMillimetres(step.option, step.mm), &inexact) != SANE_STATUS_GOOD) {
            return dskit::Failure(TWCC_BADVALUE);
        }
        // Gathers rounding over all the steps, as one variable is passed to every write.
        rounded = rounded || inexact;
    }
    // Exact comparison of doubles is fine here, because std::clamp returns a value inside the
    // limits unchanged.
    const bool same = clipped.left == wanted.left && clipped.top == wanted.top && clipped.right == wanted.right &&
                      clipped.bottom == wanted.bottom;
    return dskit::Answer(same && !rounded ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

// A duplex source counts as a feeder, so a device that lists only a duplex source still has one.
bool DeviceSettings::HasFeeder() const {
    std::string found;
    const std::vector<std::string> sources = device_.StringList(SANE_NAME_SCAN_SOURCE);
    return FirstSourceOf(sources, SourceKind::Feeder, found) || FirstSourceOf(sources, SourceKind::Duplex, found);
}

bool DeviceSettings::FeederEnabled() const {
    std::string source;
    return device_.ReadString(SANE_NAME_SCAN_SOURCE, source) && KindOfSource(source) != SourceKind::Flatbed;
}

bool DeviceSettings::FeederLoaded() const {
    if (!FeederEnabled()) {
        return false;
    }
    bool sensed = false;
    // Without a page sensor the feeder is taken as loaded until feederFoundEmpty is set.
    return device_.ReadFlag(SANE_NAME_PAGE_LOADED, sensed) ? sensed : !feederFoundEmpty;
}

// When the feeder is already in use nothing is written, so asking for it while a duplex source is
// selected keeps duplex on.
bool DeviceSettings::SetFeederEnabled(bool enabled) {
    if (enabled == FeederEnabled()) {
        return true;
    }
    const std::vector<std::string> sources = device_.StringList(SANE_NAME_SCAN_SOURCE);
    std::string source;
    // One-sided feeding is preferred, with duplex used if there is nothing else. Switching off
    // needs a flatbed source, so a device with only a feeder returns false.
    const bool found = enabled ? FirstSourceOf(sources, SourceKind::Feeder, source) ||
                                     FirstSourceOf(sources, SourceKind::Duplex, source)
                               : FirstSourceOf(sources, SourceKind::Flatbed, source);
    return found && device_.WriteString(SANE_NAME_SCAN_SOURCE, source) == SANE_STATUS_GOOD;
}

bool DeviceSettings::HasDuplex() const {
    std::string found;
    return FirstSourceOf(device_.StringList(SANE_NAME_SCAN_SOURCE), SourceKind::Duplex, found);
}

bool DeviceSettings::DuplexEnabled() const {
    std::string source;
    return device_.ReadString(SANE_NAME_SCAN_SOURCE, source) && KindOfSource(source) == SourceKind::Duplex;
}

// Selecting duplex also selects the feeder, as both live in the one source option.
bool DeviceSettings::SetDuplexEnabled(bool enabled) {
    if (enabled == DuplexEnabled()) {
        return true;
    }
    const std::vector<std::string> sources = device_.StringList(SANE_NAME_SCAN_SOURCE);
    std::string source;
    // Switching off prefers the one-sided feeder, so that sheets keep coming from the feeder; the
    // flatbed is the last resort.
    const bool found = enabled ? FirstSourceOf(sources, SourceKind::Duplex, source)
                               : FirstSourceOf(sources, SourceKind::Feeder, source) ||
                                     FirstSourceOf(sources, SourceKind::Flatbed, source);
    return found && device_.WriteString(SANE_NAME_SCAN_SOURCE, source) == SANE_STATUS_GOOD;
}

void DeviceSettings::ResetSource() {
    if (!defaultSource_.empty()) {
        device_.WriteString(SANE_NAME_SCAN_SOURCE, defaultSource_);
    }
}

// Only a settable range with some width counts. Level and SetLevel map linearly between its ends,
// and equal ends would mean dividing by zero.
bool DeviceSettings::HasLevel(const char* name) const {
    NumberConstraint c;
    return device_.IsSettable(name) && device_.Constraint(name, c) && c.kind == NumberConstraint::Kind::Range &&
           c.max > c.min;
}

double DeviceSettings::Level(const char* name) const {
    NumberConstraint c;
    double value = 0;
    if (!device_.Constraint(name, c) || !device_.ReadNumber(name, value) || c.max <= c.min) {
        return 0;
    }
    // Maps the minimum to -kLevelLimit, the middle to 0 and the maximum to kLevelLimit. In a range
    // of 0 to 200, 150 is three quarters of the way and gives half of kLevelLimit.
    return (value - c.min) / (c.max - c.min) * 2 * kLevelLimit - kLevelLimit;
}

double DeviceSettings::DefaultLevel(const char* name) const {
    return std::string(name) == SANE_NAME_BRIGHTNESS ? defaultBrightness_ : defaultContrast_;
}

SANE_Status DeviceSettings::SetLevel(const char* name, double level, bool& inexact) {
    NumberConstraint c;
    if (!device_.Constraint(name, c) || c.max <= c.min) {
        return SANE_STATUS_UNSUPPORTED;
    }
    // Reverses the mapping in Level: in a range of 0 to 200, level 0 gives 100.
    double value = c.min + (level + kLevelLimit) / (2 * kLevelLimit) * (c.max - c.min);
    // Snaps to the device's steps, counted from the minimum. Rounding up can overshoot, hence the
    // cap: with 0 to 10 in steps of 4, 10 rounds to 12 and is brought back to 10.
    if (c.quant > 0) {
        value = std::min(c.max, c.min + std::round((value - c.min) / c.quant) * c.quant);
    }
    const SANE_Status status = device_.WriteNumber(name, value, &inexact);
    // The snapping above happens before the write, so the level is read back to catch it. A
    // difference below half a level counts as exact.
    inexact = inexact || std::fabs(Level(name) - level) >= 0.5;
    return status;
}

}  // namespace sanebridge
