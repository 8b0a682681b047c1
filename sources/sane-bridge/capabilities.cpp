/*
 * Answers TWAIN capability messages from the state of a DeviceSettings object. NegotiateCapability
 * first has ViewOf describe the capability as a CapView holding its type, current value, default
 * and choices. Get messages are answered from that view, while a set goes through Store, which
 * checks the item against the view before it changes the settings. Views are built afresh for each
 * message, since a write to one option can change what another offers. SupportedCaps probes the
 * same ViewOf to find out which capabilities exist. Resolutions and physical sizes are expressed
 * in the settings' units, so setting ICAP_UNITS changes how later answers and requests read.
 */
#include "capabilities.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

#include "cap_view.h"
#include "containers.h"
#include "lengths.h"

namespace sanebridge {
namespace {

using dskit::Answer;
using dskit::CapView;
using dskit::Failure;
using dskit::Reply;
using dskit::Shape;
using dskit::Success;

// Makes the dpi whole before converting it, the same steps StoreResolution uses for its exactness
// check, so a value handed out here compares equal when the application sends it back.
TW_UINT32 DpiItem(double dpi, TW_UINT16 units) { return dskit::RawToItem(dskit::DpiToUnits(WholeDpi(dpi), units)); }

// A level travels as FIX32, so it is scaled by kFixOne and rounded to the nearest raw step rather
// than cut off.
TW_UINT32 LevelItem(double level) { return dskit::RawToItem(std::llround(level * dskit::kFixOne)); }

CapView Flag(bool value, bool settable) {
    CapView v = dskit::ReadOnly(TWTY_BOOL, value ? 1 : 0);
    v.settable = settable;
    return v;
}

// Fails when the device gives no constraint for the resolution option, which makes ViewOf report
// the capability as missing. The values in the view are in s.units, not necessarily dpi.
bool ResolutionView(const DeviceSettings& s, bool vertical, CapView& view) {
    NumberConstraint choices;
    if (!s.ResolutionChoices(vertical, choices)) {
        return false;
    }
    const TW_UINT32 current = DpiItem(s.Resolution(vertical), s.units);
    const TW_UINT32 defaultValue = DpiItem(s.DefaultResolution(vertical), s.units);
    switch (choices.kind) {
        case NumberConstraint::Kind::Range: {
            // A quant of 0 means the device names no step, and a fraction would vanish in whole
            // dpi, so the step is at least 1: quant 0 or 0.5 gives 1, quant 25 stays 25.
            const double step = std::max(1.0, choices.quant);
            view = dskit::FixRange(dskit::DpiToUnits(WholeDpi(choices.min), s.units),
                                   dskit::DpiToUnits(WholeDpi(choices.max), s.units),
                                   dskit::DpiToUnits(WholeDpi(step), s.units), dskit::ItemToRaw(current),
                                   dskit::ItemToRaw(defaultValue));
            return true;
        }
        case NumberConstraint::Kind::List:
            view = dskit::Enumerated({}, current, defaultValue);
            view.itemType = TWTY_FIX32;
            for (const double dpi : choices.list) {
                view.items.push_back(DpiItem(dpi, s.units));
            }
            return true;
        default:
            // With neither a range nor a list there are no choices to show, so a settable
            // one-value view is borrowed from Flag and its type and values are replaced.
            view = Flag(false, true);
            view.itemType = TWTY_FIX32;
            view.current = current;
            view.defaultValue = defaultValue;
            return true;
    }
}

// Measures the whole bed, not the area now selected. The resolution goes in with the length
// because s.units may be TWUN_PIXELS, and a length in pixels means nothing without a dpi.
TW_UINT32 PhysicalSize(const DeviceSettings& s, bool vertical) {
    const Area bed = s.Bed();
    const double mm = vertical ? bed.bottom - bed.top : bed.right - bed.left;
    const std::uint32_t dpi = WholeDpi(s.Resolution(vertical));
    return dskit::RawToItem(Saturated(dskit::LengthToUnits(MillimetresToLength(mm), s.units, dpi)));
}

// Whatever is not ICAP_BRIGHTNESS maps to contrast, so callers must pass one of these two
// capabilities.
const char* LevelOption(TW_UINT16 cap) { return cap == ICAP_BRIGHTNESS ? SANE_NAME_BRIGHTNESS : SANE_NAME_CONTRAST; }

// Decides both whether a capability exists and what it looks like: false means the device lacks
// it, and NegotiateCapability turns that into TWCC_BADCAP. A capability added here also needs an
// entry in SupportedCaps and, if it can change, cases in Store and ResetToDefault.
bool ViewOf(const DeviceSettings& s, TW_UINT16 cap, CapView& view) {
    switch (cap) {
        case CAP_XFERCOUNT:
            // The cast through TW_INT32 extends the sign, so a count of -1 becomes 0xFFFFFFFF, the
            // same bits as the default below. Store reverses it with its cast back to TW_INT32.
            view = dskit::ReadOnly(TWTY_INT16, static_cast<TW_UINT32>(static_cast<TW_INT32>(s.xferCount)));
            view.defaultValue = static_cast<TW_UINT32>(-1);
            view.settable = true;
            return true;
        case CAP_SUPPORTEDCAPS:
            view = dskit::ReadOnly(TWTY_UINT16, 0);
            view.shape = Shape::Array;
            // SupportedCaps calls ViewOf in turn; it skips that call for CAP_SUPPORTEDCAPS, which
            // keeps the two from recursing without end.
            view.items = SupportedCaps(s);
            return true;
        case CAP_UICONTROLLABLE:
        case CAP_DEVICEONLINE:
            view = Flag(true, false);
            return true;
        case CAP_INDICATORS:
            view = Flag(s.indicators, true);
            view.defaultValue = 1;
            return true;
        case ICAP_XFERMECH:
            view = dskit::Enumerated({TWSX_MEMORY}, TWSX_MEMORY, TWSX_MEMORY);
            return true;
        case ICAP_COMPRESSION:
            view = dskit::Enumerated({TWCP_NONE}, TWCP_NONE, TWCP_NONE);
            return true;
        case ICAP_PLANARCHUNKY:
            view = dskit::Enumerated({TWPC_CHUNKY}, TWPC_CHUNKY, TWPC_CHUNKY);
            return true;
        case ICAP_PIXELTYPE: {
            const std::vector<TW_UINT32> types = s.PixelTypes();
            // Taking front() is valid because PixelTypes adds the current type when it finds no
            // other. The order of its list therefore also picks the default.
            view = dskit::Enumerated(types, s.PixelType(), types.front());
            return true;
        }
        case ICAP_BITDEPTH: {
            const std::vector<TW_UINT32> depths = s.BitDepths();
            // BitDepths is never empty either, and its depths are bits per pixel for the current
            // pixel type, so this list changes with ICAP_PIXELTYPE.
            view = dskit::Enumerated(depths, s.BitDepth(), depths.front());
            return true;
        }
        case ICAP_PIXELFLAVOR:
            view = dskit::Enumerated({TWPF_CHOCOLATE, TWPF_VANILLA}, s.pixelFlavor, TWPF_CHOCOLATE);
            return true;
        case ICAP_UNITS:
            view = dskit::Enumerated({TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, s.units, TWUN_INCHES);
            return true;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
            // HasResolution looks at the main resolution option for both axes; a device without a
            // separate vertical option uses the main one for ICAP_YRESOLUTION too.
            return s.HasResolution() && ResolutionView(s, cap == ICAP_YRESOLUTION, view);
        case ICAP_PHYSICALWIDTH:
        case ICAP_PHYSICALHEIGHT:
            if (!s.HasArea()) {
                return false;
            }
            view = dskit::ReadOnly(TWTY_FIX32, PhysicalSize(s, cap == ICAP_PHYSICALHEIGHT));
            return true;
        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST: {
            const char* option = LevelOption(cap);
            if (!s.HasLevel(option)) {
                return false;
            }
            // The range is symmetric around 0 in whole steps, whatever numbers the device uses
            // itself; Level and DefaultLevel have already mapped those onto this scale.
            view = dskit::FixRange(static_cast<std::int64_t>(-kLevelLimit) * dskit::kFixOne,
                                   static_cast<std::int64_t>(kLevelLimit) * dskit::kFixOne, dskit::kFixOne,
                                   dskit::ItemToRaw(LevelItem(s.Level(option))),
                                   dskit::ItemToRaw(LevelItem(s.DefaultLevel(option))));
            return true;
        }
        case CAP_FEEDERENABLED:
            if (!s.HasFeeder()) {
                return false;
            }
            view = Flag(s.FeederEnabled(), true);
            view.defaultValue = 0;
            return true;
        case CAP_FEEDERLOADED:
            if (!s.HasFeeder()) {
                return false;
            }
            view = Flag(s.FeederLoaded(), false);
            return true;
        case CAP_AUTOFEED:
            if (!s.HasFeeder()) {
                return false;
            }
            view = Flag(true, true);  // SANE feeds every sheet itself
            return true;
        case CAP_DUPLEX:
            if (!s.HasFeeder()) {
                return false;
            }
            // Answered for any device with a feeder, so an application can learn that there is no
            // duplex, whereas CAP_DUPLEXENABLED is missing altogether on such a device.
            view = dskit::ReadOnly(TWTY_UINT16, s.HasDuplex() ? TWDX_1PASSDUPLEX : TWDX_NONE);
            return true;
        case CAP_DUPLEXENABLED:
            if (!s.HasDuplex()) {
                return false;
            }
            view = Flag(s.DuplexEnabled(), true);
            view.defaultValue = 0;
            return true;
        default:
            return false;
    }
}

// Takes a raw FIX32 value in s.units, checks it against the device's choices, writes it and then
// compares the resolution read back with the request.
Reply StoreResolution(DeviceSettings& s, bool vertical, std::int64_t value) {
    NumberConstraint choices;
    // The result can be ignored: NegotiateCapability has already built the view for this
    // capability, which fails without these choices.
    s.ResolutionChoices(vertical, choices);
    const double dpi = static_cast<double>(dskit::UnitsToDpi(value, s.units));
    // Range limits are widened to whole dpi, since the view offers whole numbers: a device range
    // of 50.5 to 1200.5 accepts 50 through 1201. List entries are compared as whole dpi for the
    // same reason.
    const bool allowed = choices.kind == NumberConstraint::Kind::Range
                             ? dpi >= std::floor(choices.min) && dpi <= std::ceil(choices.max)
                         : choices.kind == NumberConstraint::Kind::List
                             ? std::any_of(choices.list.begin(), choices.list.end(),
                                           [&](double d) { return WholeDpi(d) == WholeDpi(dpi); })
                             : dpi >= 1;
    if (!allowed) {
        return Failure(TWCC_BADVALUE);
    }
    bool inexact = false;
    if (s.SetResolution(vertical, dpi, inexact) != SANE_STATUS_GOOD) {
        return Failure(TWCC_BADVALUE);
    }
    // Compared in the caller's units, so a change made by the device and a loss in the conversion
    // both show. If 200 dpi was asked for and the device settled on 150, the answer is
    // TWRC_CHECKSTATUS.
    const bool exact = !inexact && dskit::DpiToUnits(WholeDpi(s.Resolution(vertical)), s.units) == value;
    return Answer(exact ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

Reply StoreFix(DeviceSettings& s, TW_UINT16 cap, std::int64_t value) {
    switch (cap) {
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
            return StoreResolution(s, cap == ICAP_YRESOLUTION, value);
        // Everything but the two resolutions is treated as a level, and LevelOption would send an
        // unknown capability to contrast. A new settable FIX32 capability needs its own case
        // above.
        default: {
            const double level = static_cast<double>(value) / dskit::kFixOne;
            if (level < -kLevelLimit || level > kLevelLimit) {
                return Failure(TWCC_BADVALUE);
            }
            bool inexact = false;
            if (s.SetLevel(LevelOption(cap), level, inexact) != SANE_STATUS_GOOD) {
                return Failure(TWCC_BADVALUE);
            }
            return Answer(inexact ? TWRC_CHECKSTATUS : TWRC_SUCCESS);
        }
    }
}

Reply Done(bool ok) { return ok ? Success() : Failure(TWCC_BADVALUE); }

// Filters in stages: settable, item type, value, and then the write. The view must describe the
// settings as they are before the write, because its items serve as the list of allowed values.
Reply Store(DeviceSettings& s, TW_UINT16 cap, const CapView& view, TW_UINT16 itemType, TW_UINT32 item) {
    if (!view.settable) {
        return Failure(TWCC_BADVALUE);
    }
    // FIX32 items must arrive as FIX32, because an integer's bits would be read as a fraction. For
    // the other capabilities any integral type will do, as the value itself is checked below.
    if (view.itemType == TWTY_FIX32) {
        return itemType == TWTY_FIX32 ? StoreFix(s, cap, dskit::ItemToRaw(item)) : Failure(TWCC_BADVALUE);
    }
    if (!dskit::IsIntegral(itemType)) {
        return Failure(TWCC_BADVALUE);
    }
    const auto value = static_cast<TW_INT32>(item);
    switch (cap) {
        case CAP_XFERCOUNT:
            // Either -1, for no limit, or a positive count that fits TW_INT16; 0 is refused.
            if (value != -1 && (value < 1 || value > 32767)) {
                return Failure(TWCC_BADVALUE);
            }
            s.xferCount = static_cast<TW_INT16>(value);
            return Success();
        case CAP_INDICATORS:
        case CAP_FEEDERENABLED:
        case CAP_AUTOFEED:
        case CAP_DUPLEXENABLED:
            if (value != 0 && value != 1) {
                return Failure(TWCC_BADVALUE);
            }
            if (cap == CAP_INDICATORS) {
                s.indicators = value == 1;
                return Success();
            }
            // Nothing is written: 1 confirms what the view reports and 0 is refused.
            if (cap == CAP_AUTOFEED) {
                return Done(value == 1);
            }
            return Done(cap == CAP_FEEDERENABLED ? s.SetFeederEnabled(value == 1) : s.SetDuplexEnabled(value == 1));
        default:
            break;
    }
    // The remaining capabilities accept just what their view lists, so a pixel type or depth the
    // device does not offer now is stopped before any option is written.
    if (std::find(view.items.begin(), view.items.end(), item) == view.items.end()) {
        return Failure(TWCC_BADVALUE);
    }
    const auto chosen = static_cast<TW_UINT16>(item);
    switch (cap) {
        case ICAP_PIXELTYPE:
            return Done(s.SetPixelType(chosen));
        case ICAP_BITDEPTH:
            return Done(s.SetBitDepth(chosen));
        case ICAP_PIXELFLAVOR:
            s.pixelFlavor = chosen;
            return Success();
        // Only the settings change, with no write to the device. From here on, resolutions and
        // sizes are reported and read in the new unit.
        case ICAP_UNITS:
            s.units = chosen;
            return Success();
        default:
            return Success();  // single-valued: nothing changes
    }
}

// Leaves it to MSG_RESET to read back the outcome, which is why neither the inexact flag nor a
// status is passed on.
void ResetToDefault(DeviceSettings& s, TW_UINT16 cap) {
    bool inexact = false;
    switch (cap) {
        case CAP_XFERCOUNT:
            s.xferCount = -1;
            break;
        case CAP_INDICATORS:
            s.indicators = true;
            break;
        // Mode and depth are put back together because the mode governs which depths exist, so
        // resetting either capability resets both.
        case ICAP_PIXELTYPE:
        case ICAP_BITDEPTH:
            s.ResetPixelType();
            break;
        case ICAP_PIXELFLAVOR:
            s.pixelFlavor = TWPF_CHOCOLATE;
            break;
        case ICAP_UNITS:
            s.units = TWUN_INCHES;
            break;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
            s.SetResolution(cap == ICAP_YRESOLUTION, s.DefaultResolution(cap == ICAP_YRESOLUTION), inexact);
            break;
        case ICAP_BRIGHTNESS:
        case ICAP_CONTRAST:
            s.SetLevel(LevelOption(cap), s.DefaultLevel(LevelOption(cap)), inexact);
            break;
        // Feeder and duplex are two readings of the one scan source option, so resetting either
        // restores that option and affects both.
        case CAP_FEEDERENABLED:
        case CAP_DUPLEXENABLED:
            s.ResetSource();
            break;
        // Capabilities with nothing to restore end here, and the caller still answers with their
        // current value.
        default:
            break;
    }
}

}  // namespace

std::vector<TW_UINT32> SupportedCaps(const DeviceSettings& settings) {
    static const TW_UINT16 kAll[] = {CAP_XFERCOUNT,      CAP_SUPPORTEDCAPS,   CAP_UICONTROLLABLE, CAP_DEVICEONLINE,
                                     CAP_INDICATORS,     ICAP_XFERMECH,       ICAP_COMPRESSION,   ICAP_PLANARCHUNKY,
                                     ICAP_PIXELTYPE,     ICAP_BITDEPTH,       ICAP_PIXELFLAVOR,   ICAP_UNITS,
                                     ICAP_XRESOLUTION,   ICAP_YRESOLUTION,    ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,
                                     ICAP_BRIGHTNESS,    ICAP_CONTRAST,       CAP_FEEDERENABLED,  CAP_FEEDERLOADED,
                                     CAP_AUTOFEED,       CAP_DUPLEX,          CAP_DUPLEXENABLED};
    std::vector<TW_UINT32> caps;
    for (const TW_UINT16 cap : kAll) {
        CapView view;
        // The view itself is thrown away; only its existence counts. CAP_SUPPORTEDCAPS is listed
        // without a call, as its view is built from this very list.
        if (cap == CAP_SUPPORTEDCAPS || ViewOf(settings, cap, view)) {
            caps.push_back(cap);
        }
    }
    return caps;
}

// Existence is checked before the message, so a capability the device lacks gives TWCC_BADCAP
// whatever the message is.
Reply NegotiateCapability(DeviceSettings& settings, TW_UINT16 msg, TW_CAPABILITY& cap) {
    CapView view;
    if (!ViewOf(settings, cap.Cap, view)) {
        return Failure(TWCC_BADCAP);
    }
    switch (msg) {
        case MSG_GET:
            return dskit::AnswerWith(cap, view, true, view.current);
        case MSG_GETCURRENT:
            return dskit::AnswerWith(cap, view, false, view.current);
        case MSG_GETDEFAULT:
            return dskit::AnswerWith(cap, view, false, view.defaultValue);
        case MSG_RESET: {
            ResetToDefault(settings, cap.Cap);
            // The first view still holds the values from before the reset, so a second one is
            // built. It can fail where the first did not, as the reset may change which options
            // the device has.
            CapView after;
            if (!ViewOf(settings, cap.Cap, after)) {
                return Failure(TWCC_BADCAP);
            }
            return dskit::AnswerWith(cap, after, false, after.current);
        }
        case MSG_SET: {
            TW_UINT16 itemType;
            TW_UINT32 item;
            // The container type is tested first, so the handle is read as a one-value container
            // only when it is declared as one. Arrays, ranges and enumerations are refused for
            // setting.
            if (cap.ConType != TWON_ONEVALUE || !dskit::ReadOneValue(cap.hContainer, itemType, item)) {
                return Failure(TWCC_BADVALUE);
            }
            return Store(settings, cap.Cap, view, itemType, item);
        }
        default:
            return Failure(TWCC_BADPROTOCOL);
    }
}

}  // namespace sanebridge
