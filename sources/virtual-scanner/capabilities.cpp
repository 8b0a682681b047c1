/*
 * Answers capability negotiation over a session's ScanSettings. NegotiateCapability wraps the
 * settings, the behaviour and the feeder's state in a ScannerSettings and hands it to Negotiate,
 * which works through that type's members. ViewOf describes a capability from the current
 * settings, and Store checks a new value against such a view before writing the field. What a
 * capability offers can therefore depend on what was set earlier, such as the pixel type or the
 * units. Resolutions are kept in dpi and converted to the current units on the way in and out.
 */
#include "capabilities.h"

#include <algorithm>
#include <vector>

#include "negotiation.h"
#include "dskit_names.h"
#include "supported_caps.h"

namespace vscan {
namespace {

// The limits are raw fixed-point values, where kFixOne stands for 1.0: levels run from -1000 to
// 1000, and gamma from 0.5 to 4.
constexpr std::int64_t kLevelLimit = 1000 * kFixOne;  // brightness, contrast
constexpr std::int64_t kGammaMin = kFixOne / 2;
constexpr std::int64_t kGammaMax = 4 * kFixOne;

// Builds on ReadOnly and then marks the view settable, without which Store would refuse the value.
CapView Flag(bool current, bool defaultValue) {
    CapView v = ReadOnly(TWTY_BOOL, current ? 1 : 0);
    v.defaultValue = defaultValue ? 1 : 0;
    v.settable = true;
    return v;
}

// Returns false, with view untouched, for a capability it does not know. CAP_SUPPORTEDCAPS is
// filled from kSupportedCaps, so that table and this switch must be kept in step, or a capability
// is listed without being answered.
bool ViewOf(const ScanSettings& s, bool feederLoaded, TW_UINT16 cap, CapView& view) {
    const ScanSettings defaults;
    switch (cap) {
        case CAP_XFERCOUNT:
            // Widening through a signed type keeps the sign, so a count of -1 becomes 0xFFFFFFFF,
            // the same bits as the default below.
            view = ReadOnly(TWTY_INT16, static_cast<TW_UINT32>(static_cast<TW_INT32>(s.xferCount)));
            view.defaultValue = static_cast<TW_UINT32>(-1);
            view.settable = true;
            return true;
        case CAP_SUPPORTEDCAPS:
            view = ReadOnly(TWTY_UINT16, 0);
            view.shape = Shape::Array;
            for (std::size_t i = 0; i < kSupportedCapCount; ++i) {
                view.items.push_back(kSupportedCaps[i].id);
            }
            return true;
        case CAP_UICONTROLLABLE:
        case CAP_DEVICEONLINE:
            view = ReadOnly(TWTY_BOOL, 1);
            return true;
        case CAP_INDICATORS:
            view = Flag(s.indicators, defaults.indicators);
            return true;
        case CAP_FEEDERENABLED:
            view = Flag(s.feederEnabled, defaults.feederEnabled);
            return true;
        case CAP_DUPLEXENABLED:
            view = Flag(s.duplexEnabled, defaults.duplexEnabled);
            return true;
        case CAP_FEEDERLOADED:
            view = ReadOnly(TWTY_BOOL, feederLoaded ? 1 : 0);
            return true;
        case CAP_PAPERDETECTABLE:
            view = ReadOnly(TWTY_BOOL, 1);
            return true;
        case CAP_DUPLEX:
            view = ReadOnly(TWTY_UINT16, TWDX_1PASSDUPLEX);
            return true;
        case ICAP_XFERMECH:
            view = Enumerated({TWSX_MEMORY}, s.xferMech, TWSX_MEMORY);
            return true;
        case ICAP_COMPRESSION:
            // Black and white offers no JPEG, so Store refuses it there. Changing the pixel type
            // does not touch the stored compression; a JPEG choice made in gray stays in
            // s.compression while this view shows TWCP_NONE.
            view = s.pixelType == TWPT_BW
                       ? Enumerated({TWCP_NONE}, TWCP_NONE, TWCP_NONE)
                       : Enumerated({TWCP_NONE, TWCP_JPEG}, s.TransferCompression(), TWCP_NONE);
            return true;
        case ICAP_PIXELTYPE:
            view = Enumerated({TWPT_BW, TWPT_GRAY, TWPT_RGB}, s.pixelType, TWPT_RGB);
            return true;
        case ICAP_BITDEPTH:
            // One depth per pixel type; it follows ICAP_PIXELTYPE.
            view = Enumerated({s.BitDepth()}, s.BitDepth(), s.BitDepth());
            return true;
        case ICAP_PIXELFLAVOR:
            view = Enumerated({TWPF_CHOCOLATE, TWPF_VANILLA}, s.pixelFlavor, TWPF_CHOCOLATE);
            return true;
        case ICAP_UNITS:
            view = Enumerated({TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}, s.units, TWUN_INCHES);
            return true;
        case ICAP_PLANARCHUNKY:
            view = Enumerated({TWPC_CHUNKY}, TWPC_CHUNKY, TWPC_CHUNKY);
            return true;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const std::uint32_t dpi = cap == ICAP_XRESOLUTION ? s.xDpi : s.yDpi;
            // The bounds, the step of 1 dpi and the current value are all converted to the units
            // in force, so the same stored dpi is reported differently after ICAP_UNITS changes.
            view = FixRange(DpiToUnits(kMinDpi, s.units), DpiToUnits(kMaxDpi, s.units),
                            DpiToUnits(1, s.units), DpiToUnits(dpi, s.units),
                            DpiToUnits(ScanSettings().xDpi, s.units));
            return true;
        }
        case ICAP_PHYSICALWIDTH:
            // Width is converted with the horizontal resolution and height with the vertical one,
            // because a length counted in pixels depends on the resolution of its own axis.
            view = ReadOnly(TWTY_FIX32, RawToItem(LengthToUnits(s.bed.width, s.units, s.xDpi)));
            return true;
        case ICAP_PHYSICALHEIGHT:
            view = ReadOnly(TWTY_FIX32, RawToItem(LengthToUnits(s.bed.height, s.units, s.yDpi)));
            return true;
        case ICAP_BRIGHTNESS:
            // The step of one whole unit matches the rounding Store asks of StoreLevel for
            // brightness and contrast; gamma below steps by one raw unit and is stored unrounded.
            view = FixRange(-kLevelLimit, kLevelLimit, kFixOne, s.brightness, 0);
            return true;
        case ICAP_CONTRAST:
            view = FixRange(-kLevelLimit, kLevelLimit, kFixOne, s.contrast, 0);
            return true;
        case ICAP_GAMMA:
            view = FixRange(kGammaMin, kGammaMax, 1, s.gamma, ScanSettings::DefaultGamma());
            return true;
        default:
            return false;
    }
}

// Stores a TW_FIX32 within [min, max], rounded to whole units when
// `whole`; CHECKSTATUS when it was rounded.
Reply StoreLevel(std::int64_t value, std::int64_t minValue, std::int64_t maxValue, bool whole,
                 std::int64_t& field) {
    // Tested before rounding. The limits used with `whole` are whole units themselves, so rounding
    // cannot carry a value past them. A brightness of 12.25 is stored as 12 and answered with
    // TWRC_CHECKSTATUS.
    if (value < minValue || value > maxValue) {
        return Failure(TWCC_BADVALUE);
    }
    const std::int64_t stored = whole ? MulDivRound(value, 1, kFixOne) * kFixOne : value;
    field = stored;
    return Answer(stored == value ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

Reply StoreResolution(std::int64_t value, TW_UINT16 units, std::uint32_t& field) {
    // The request is compared in the host's units, and one outside the range is refused, not
    // clamped.
    if (value < DpiToUnits(kMinDpi, units) || value > DpiToUnits(kMaxDpi, units)) {
        return Failure(TWCC_BADVALUE);
    }
    // The clamp only absorbs rounding in the conversion back to dpi, for a request at the edge of
    // the range.
    const std::int64_t dpi = std::clamp<std::int64_t>(UnitsToDpi(value, units), kMinDpi, kMaxDpi);
    field = static_cast<std::uint32_t>(dpi);
    // The field holds whole dpi, so it is converted back to see whether the request survived; any
    // difference tells the host to read the value again.
    return Answer(DpiToUnits(field, units) == value ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

// Writes one value after checking it against the view. The order matters: fixed-point values leave
// first, then the transfer count and the flags, which have rules of their own, and what remains
// must be one of the view's items.
Reply Store(ScanSettings& s, TW_UINT16 cap, const CapView& view, TW_UINT16 itemType, TW_UINT32 item) {
    if (!view.settable) {
        return Failure(TWCC_BADVALUE);
    }
    if (view.itemType == TWTY_FIX32) {
        // No conversion from integers: the item's bits are read as a TW_FIX32 below, so a plain
        // 300 of an integer type would come out as another number.
        if (itemType != TWTY_FIX32) {
            return Failure(TWCC_BADVALUE);
        }
        const std::int64_t value = ItemToRaw(item);
        switch (cap) {
            case ICAP_XRESOLUTION:
                // The value is read in the units in force, so a host has to set ICAP_UNITS before
                // a resolution meant in them.
                return StoreResolution(value, s.units, s.xDpi);
            case ICAP_YRESOLUTION:
                return StoreResolution(value, s.units, s.yDpi);
            case ICAP_BRIGHTNESS:
                return StoreLevel(value, -kLevelLimit, kLevelLimit, true, s.brightness);
            case ICAP_CONTRAST:
                return StoreLevel(value, -kLevelLimit, kLevelLimit, true, s.contrast);
            // Gamma is the one settable fixed-point capability left; another one added to ViewOf
            // needs its own case, or it would overwrite gamma.
            default:
                return StoreLevel(value, kGammaMin, kGammaMax, false, s.gamma);
        }
    }
    // The integer type need not equal the view's own; the checks below judge the value alone.
    if (!IsIntegral(itemType)) {
        return Failure(TWCC_BADVALUE);
    }
    const auto value = static_cast<TW_INT32>(item);
    if (cap == CAP_XFERCOUNT) {
        // Accepts -1, which in TWAIN means no limit, or 1 to 32767, the most a TW_INT16 holds.
        // Zero is refused.
        if (value != -1 && (value < 1 || value > 32767)) {
            return Failure(TWCC_BADVALUE);
        }
        s.xferCount = static_cast<TW_INT16>(value);
        return Success();
    }
    if (view.itemType == TWTY_BOOL) {
        if (value != 0 && value != 1) {
            return Failure(TWCC_BADVALUE);
        }
        // The last arm takes whatever flag is not named before it, so a new settable flag needs an
        // arm of its own or it would change duplexEnabled.
        bool& field = cap == CAP_INDICATORS      ? s.indicators
                      : cap == CAP_FEEDERENABLED ? s.feederEnabled
                                                 : s.duplexEnabled;
        field = value == 1;
        return Success();
    }
    // Compares the full 32-bit item before it is narrowed below, so 0x10001 is not taken for 1.
    if (std::find(view.items.begin(), view.items.end(), item) == view.items.end()) {
        return Failure(TWCC_BADVALUE);
    }
    const auto chosen = static_cast<TW_UINT16>(item);
    switch (cap) {
        case ICAP_PIXELTYPE:
            s.pixelType = chosen;
            break;
        case ICAP_PIXELFLAVOR:
            s.pixelFlavor = chosen;
            break;
        case ICAP_UNITS:
            s.units = chosen;
            break;
        case ICAP_XFERMECH:
            s.xferMech = chosen;
            break;
        case ICAP_COMPRESSION:
            s.compression = chosen;
            break;
        default:
            break;  // single-valued: nothing changes
    }
    return Success();
}

// Copies a single field from fresh settings and leaves the others alone: resetting ICAP_UNITS
// keeps the stored dpi. Capabilities without a field of their own, such as ICAP_BITDEPTH, fall
// through unchanged.
void ResetToDefault(ScanSettings& s, TW_UINT16 cap) {
    const ScanSettings defaults;
    switch (cap) {
        case CAP_XFERCOUNT:
            s.xferCount = defaults.xferCount;
            break;
        case CAP_INDICATORS:
            s.indicators = defaults.indicators;
            break;
        case CAP_FEEDERENABLED:
            s.feederEnabled = defaults.feederEnabled;
            break;
        case CAP_DUPLEXENABLED:
            s.duplexEnabled = defaults.duplexEnabled;
            break;
        case ICAP_XFERMECH:
            s.xferMech = defaults.xferMech;
            break;
        case ICAP_COMPRESSION:
            s.compression = defaults.compression;
            break;
        case ICAP_PIXELTYPE:
            s.pixelType = defaults.pixelType;
            break;
        case ICAP_PIXELFLAVOR:
            s.pixelFlavor = defaults.pixelFlavor;
            break;
        case ICAP_UNITS:
            s.units = defaults.units;
            break;
        case ICAP_XRESOLUTION:
            s.xDpi = defaults.xDpi;
            break;
        case ICAP_YRESOLUTION:
            s.yDpi = defaults.yDpi;
            break;
        case ICAP_BRIGHTNESS:
            s.brightness = defaults.brightness;
            break;
        case ICAP_CONTRAST:
            s.contrast = defaults.contrast;
            break;
        case ICAP_GAMMA:
            s.gamma = defaults.gamma;
            break;
        default:
            break;
    }
}

// What negotiation asks of the scanner's settings; the behaviour may refuse
// MSG_SET and MSG_RESET for a capability.
struct ScannerSettings {
    // References to the caller's objects: Store and Reset change the session's settings directly,
    // and this wrapper must not outlive them.
    ScanSettings& scan;
    const Behaviour& behaviour;
    bool feederLoaded;

    // Built anew on each call, so a view asked for after a Store or Reset shows the new value.
    bool View(TW_UINT16 cap, CapView& view) const { return ViewOf(scan, feederLoaded, cap, view); }
    bool Refuses(TW_UINT16 cap) const { return behaviour.Refuses(cap); }
    void Reset(TW_UINT16 cap) { ResetToDefault(scan, cap); }
    Reply Store(TW_UINT16 cap, const CapView& view, TW_UINT16 itemType, TW_UINT32 item) {
        // The qualification is needed because this member hides the free function of the same
        // name.
        return vscan::Store(scan, cap, view, itemType, item);
    }
};

}  // namespace

Reply NegotiateCapability(ScanSettings& scan, const Behaviour& behaviour, bool feederLoaded, TW_UINT16 msg,
                          TW_CAPABILITY& cap) {
    // Initialised by position, so the order has to follow the struct's members. The wrapper lives
    // for this one call.
    ScannerSettings settings{scan, behaviour, feederLoaded};
    return Negotiate(settings, msg, cap);
}

}  // namespace vscan
