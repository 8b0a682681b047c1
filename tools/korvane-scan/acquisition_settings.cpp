// The settings the command line asks for, applied before the source is
// enabled: mode, resolution, scan area, brightness and contrast, the
// source's indicators. A refusal names what the source accepts where it
// can tell.
#include <cmath>
#include <cstdio>

#include "accepted_values.h"
#include "acquisition.h"

namespace scan {

namespace {

// Each step sends one requested value to the TWAIN source through twain_, reads the status
// straight after, traces the call and, on refusal, builds a message for Fail. ApplySettings runs
// its steps in a fixed order and stops at the first code other than kExitSaved, so values set
// before a refusal stay in the source. ApplyFeeder stands apart from that chain and handles
// feeder, duplex and page count. The small converters turn millimetres into the source's inches
// and back, and turn capability values into words for messages.
constexpr double kMillimetresPerInch = 25.4;

// bitDepth counts bits per pixel across all channels, not per sample: 16-bit samples in three
// color channels make 48.
struct ModeSettings {
    TW_UINT16 pixelType;
    TW_UINT16 bitDepth;
    const char* words;
};

// Only a bitsPerSample of 16 selects the deep variants; any other value gives 8 bits per sample,
// and black and white ignores it. The default branch would also take kUnchanged as color, so
// ApplyMode returns before calling here in that case.
ModeSettings SettingsFor(Mode mode, std::uint16_t bitsPerSample) {
    const bool wide = bitsPerSample == 16;
    switch (mode) {
        case Mode::kBlackWhite: return {TWPT_BW, 1, "1-bit black and white"};
        case Mode::kGray: return wide ? ModeSettings{TWPT_GRAY, 16, "16-bit gray"} : ModeSettings{TWPT_GRAY, 8, "8-bit gray"};
        default: return wide ? ModeSettings{TWPT_RGB, 48, "48-bit color"} : ModeSettings{TWPT_RGB, 24, "24-bit color"};
    }
}

// %g keeps six significant digits and drops trailing zeros, so 300 prints as "300" and 215.9 as
// "215.9".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

std::string Dpi(double value) { return Number(value) + " dpi"; }

// Takes a double because Accepts passes every listed value through one function type; the cast
// drops any fraction before the switch.
std::string ModeWord(double pixelType) {
    switch (static_cast<int>(pixelType)) {
        case TWPT_BW: return "bw";
        case TWPT_GRAY: return "gray";
        case TWPT_RGB: return "color";
        default: return PixelTypeName(static_cast<std::int32_t>(pixelType));
    }
}

std::string CompressionWord(double compression) {
    switch (static_cast<int>(compression)) {
        case TWCP_NONE: return "none";
        case TWCP_JPEG: return "jpeg";
        default: return "compression " + Number(compression);
    }
}

// TW_FIX32 holds a whole part and 65536ths: 215.9 mm becomes 8.5 inches, stored as Whole 8 and
// Frac 32768.
TW_FIX32 Inches(double millimetres) { return FloatToFIX32(static_cast<float>(millimetres / kMillimetresPerInch)); }
double Millimetres(TW_FIX32 inches) { return std::round(FIX32ToFloat(inches) * kMillimetresPerInch * 10) / 10; }

}  // namespace

// Builds the tail of a refusal message, such as "; it accepts" and the values. When the source
// lists nothing the result is empty, so callers can append it without a test. It queries the
// source again, so a caller must read the status of the refused call first.
std::string Acquisition::Accepts(TW_UINT16 cap, const char* verb, std::string (*word)(double), const char* unit) {
    const std::string values = AcceptedValues(twain_, cap, word, unit);
    console_.Trace("what the source offers for " + CapabilityName(cap) + ": " +
                   (values.empty() ? std::string("it does not say") : values) + "  [" +
                   TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_GET) + "]");
    return values.empty() ? std::string() : std::string("; it ") + verb + " " + values;
}

// kExitSaved doubles as "carry on" here. Units must be settled before resolution and area, because
// both are sent as inch-based numbers.
ExitCode Acquisition::ApplySettings() {
    ExitCode code = ApplyMode();
    if (code == kExitSaved && (options_.dpi != 0 || options_.areaSet)) {
        code = MeasureInInches();
    }
    if (code == kExitSaved && options_.dpi != 0) {
        code = ApplyResolution();
    }
    if (code == kExitSaved && options_.areaSet) {
        code = ApplyArea();
    }
    if (code == kExitSaved) {
        code = ApplyLevels();
    }
    if (code == kExitSaved && options_.transferCompression != TransferCompression::kUnchanged) {
        code = ApplyTransferCompression();
    }
    // Returns nothing, so a source that keeps its indicators cannot change the exit code.
    if (code == kExitSaved && options_.hideIndicators) {
        HideIndicators();
    }
    return code;
}

// The pixel type goes first because the depths a source offers depend on it. If the depth is then
// refused, the new pixel type has already been set.
ExitCode Acquisition::ApplyMode() {
    if (options_.mode == Mode::kUnchanged) {
        return kExitSaved;
    }
    const ModeSettings mode = SettingsFor(options_.mode, options_.bitsPerSample);
    const bool typeSet = twain_.SetImagePixelType(mode.pixelType) != FALSE;
    // Kept in a variable because later calls to the source, such as the query in Accepts, come
    // with a status of their own.
    TW_UINT16 status = twain_.GetTWStatus();
    Traced(typeSet, status, "SetImagePixelType(" + PixelTypeName(mode.pixelType) + ")",
           CapabilityTriplet(MSG_SET, ICAP_PIXELTYPE));
    if (!typeSet) {
        // Made before Accepts queries the source; inside one chain of + the order of the two calls
        // would not be guaranteed.
        const std::string why = Explain(status);
        return Fail(kExitTwainFailure,
                    std::string("the source refused ") + mode.words + why + Accepts(ICAP_PIXELTYPE, "offers", &ModeWord));
    }
    const bool depthSet = twain_.SetImageBitDepth(mode.bitDepth) != FALSE;
    status = twain_.GetTWStatus();
    Traced(depthSet, status, "SetImageBitDepth(" + std::to_string(mode.bitDepth) + ")",
           CapabilityTriplet(MSG_SET, ICAP_BITDEPTH));
    if (!depthSet) {
        // A condition code is asked for only after TWRC_FAILURE. With any other status it stays
        // kNoConditionCode, which is not TWCC_BADCAP, so the depth counts as refused.
        const TW_UINT16 condition = status == TWRC_FAILURE ? twain_.QueryConditionCode() : kNoConditionCode;
        // A source without ICAP_BITDEPTH has one depth per pixel type; the
        // image information tells which.
        if (condition != TWCC_BADCAP) {
            // TWCC_BUMMER and TWCC_SUCCESS explain nothing to a user, so they add no wording here,
            // though the code itself still goes to ConditionSuffix.
            const std::string meaning = condition != kNoConditionCode && condition != TWCC_BUMMER &&
                                                condition != TWCC_SUCCESS
                                            ? std::string(": ") + ConditionCodeMeaning(condition)
                                            : std::string();
            // The depths offered are those of the pixel type just set.
            return Fail(kExitTwainFailure, std::string("the source refused ") + mode.words + meaning + " (" +
                                               StatusWordName(status, StatusContext::kCall) +
                                               ConditionSuffix(condition) + ")" +
                                               Accepts(ICAP_BITDEPTH, "accepts", &Number, " bits per pixel"));
        }
    }
    return kExitSaved;
}

// Without this step a source counting in centimetres would take 300 as 300 dots per centimetre,
// which is 762 dpi. A unit that cannot be read, reported as 0xFFFF, does not stop the scan: the
// current unit is left alone.
ExitCode Acquisition::MeasureInInches() {
    const TW_UINT16 unit = twain_.GetImageUnit();
    Traced(unit != 0xFFFF, twain_.GetTWStatus(), "GetImageUnit()",
           CapabilityTriplet(MSG_GETCURRENT, ICAP_UNITS), StatusContext::kCapabilityRead);
    // Resolutions and the frame are counted in ICAP_UNITS.
    if (unit == 0xFFFF || unit == TWUN_INCHES) {
        return kExitSaved;
    }
    const bool unitSet = twain_.SetImageUnit(TWUN_INCHES) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(unitSet, status, "SetImageUnit(TWUN_INCHES)", CapabilityTriplet(MSG_SET, ICAP_UNITS));
    if (!unitSet) {
        // When both options were given, the message names --dpi only.
        return Fail(kExitTwainFailure, std::string("the source refused to measure in inches, so ") +
                                           (options_.dpi != 0 ? "--dpi" : "--area") + " cannot be set" +
                                           Explain(status));
    }
    return kExitSaved;
}

// Sets the same value on both axes, horizontal first, and returns at the first refusal, so a
// vertical refusal leaves the horizontal resolution already changed.
ExitCode Acquisition::ApplyResolution() {
    const TW_FIX32 dpi = FloatToFIX32(static_cast<float>(options_.dpi));
    const std::string wanted = Dpi(options_.dpi);
    // Member pointers let one loop body serve both axes, with the matching getter at hand for the
    // value the source chose.
    struct Axis {
        BOOL (CDSManager::*set)(TW_FIX32);
        TW_FIX32 (CDSManager::*get)();
        const char* name;
        TW_UINT16 cap;
    };
    const Axis axes[] = {{&CDSManager::SetImageXRes, &CDSManager::GetImageXRes, "SetImageXRes", ICAP_XRESOLUTION},
                         {&CDSManager::SetImageYRes, &CDSManager::GetImageYRes, "SetImageYRes", ICAP_YRESOLUTION}};
    for (const Axis& axis : axes) {
        const bool set = (twain_.*axis.set)(dpi) != FALSE;
        const TW_UINT16 status = twain_.GetTWStatus();
        Traced(set, status, std::string(axis.name) + "(" + std::to_string(options_.dpi) + ")", TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_SET));
        if (set) {
            continue;
        }
        // A substituted resolution ends the run, whereas ApplyArea accepts a trimmed frame with a
        // note.
        if (status == TWRC_CHECKSTATUS) {
            // The source took a value of its own instead: say which.
            const TW_FIX32 offered = (twain_.*axis.get)();
            Traced(offered.Whole >= 0, twain_.GetTWStatus(), "the resolution it took instead", TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT),
                   StatusContext::kCapabilityRead);
            // Below 1 dpi, which includes the negative Whole traced above as a failed read, no
            // substitute is quoted.
            const std::string instead =
                offered.Whole > 0 ? " and would scan at " + Dpi(FIX32ToFloat(offered)) + " instead" : "";
            return Fail(kExitTwainFailure, "the source refused " + wanted + instead + " (" +
                                               StatusWordName(status, StatusContext::kCall) + ")" +
                                               Accepts(axis.cap, "accepts", &Number, " dpi"));
        }
        const std::string why = Explain(status);
        return Fail(kExitTwainFailure, "the source refused " + wanted + why + Accepts(axis.cap, "accepts", &Number, " dpi"));
    }
    return kExitSaved;
}

// Reads the current layout first so that only the frame changes and the document, page and frame
// numbers go back as the source gave them. If that read fails, a zeroed layout numbered 1
// throughout is sent instead.
ExitCode Acquisition::ApplyArea() {
    const ScanArea& area = options_.area;
    TW_IMAGELAYOUT layout{};
    const bool known = twain_.GetImageLayout(layout) != FALSE;
    Traced(known, twain_.GetTWStatus(), "GetImageLayout()", TripletName(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET));
    if (!known) {
        layout = TW_IMAGELAYOUT{};
        layout.DocumentNumber = layout.PageNumber = layout.FrameNumber = 1;
    }
    // A frame holds edges, not a size: left 10 mm and width 200 mm give a right edge of 210 mm,
    // about 8.268 inches.
    layout.Frame = TW_FRAME{Inches(area.left), Inches(area.top), Inches(area.left + area.width),
                            Inches(area.top + area.height)};
    const bool set = twain_.SetImageLayout(layout) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(set, status, "SetImageLayout(" + DescribeArea(area) + ")", TripletName(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET));
    if (set) {
        return kExitSaved;
    }
    if (status == TWRC_CHECKSTATUS) {
        // Taken, but trimmed to what the source can scan: say how.
        TW_IMAGELAYOUT taken{};
        // The note needs this second read; if it fails, the scan still goes on, without the note.
        if (twain_.GetImageLayout(taken)) {
            // Turns edges back into a size: a right edge of 200 mm and a left of 10 mm report a
            // width of 190 mm.
            const ScanArea got{Millimetres(taken.Frame.Left), Millimetres(taken.Frame.Top),
                               Millimetres(taken.Frame.Right) - Millimetres(taken.Frame.Left),
                               Millimetres(taken.Frame.Bottom) - Millimetres(taken.Frame.Top), std::string()};
            console_.Note("the source scans " + DescribeArea(got) + " of the " + DescribeArea(area) + " asked for");
        }
        return kExitSaved;
    }
    // Built before the bed size is read, since those reads are further calls to the source.
    const std::string why = Explain(status);
    const TW_FIX32 width = twain_.GetPhysicalWidth();
    const TW_FIX32 height = twain_.GetPhysicalHeight();
    // A negative whole part on either side, or a width of zero, leaves the bed out of the message.
    const std::string bed = width.Whole >= 0 && height.Whole >= 0 && FIX32ToFloat(width) > 0
                                ? "; its bed is " + Number(Millimetres(width)) + " x " +
                                      Number(Millimetres(height)) + " mm"
                                : std::string();
    return Fail(kExitTwainFailure, "the source refused the scan area " + DescribeArea(area) + why + bed);
}

// Zero is a level that can be asked for, so separate flags, not the values, decide what is sent. A
// level that was not asked for keeps the source's setting.
ExitCode Acquisition::ApplyLevels() {
    struct Level {
        bool wanted;
        double value;
        BOOL (CDSManager::*set)(TW_FIX32);
        const char* name;
        TW_UINT16 cap;
    };
    const Level levels[] = {
        {options_.brightnessSet, options_.brightness, &CDSManager::SetImageBrightness, "brightness", ICAP_BRIGHTNESS},
        {options_.contrastSet, options_.contrast, &CDSManager::SetImageContrast, "contrast", ICAP_CONTRAST},
    };
    for (const Level& level : levels) {
        if (!level.wanted) {
            continue;
        }
        const bool set = (twain_.*level.set)(FloatToFIX32(static_cast<float>(level.value))) != FALSE;
        const TW_UINT16 status = twain_.GetTWStatus();
        Traced(set, status, std::string("Set ") + level.name + " (" + Number(level.value) + ")",
               TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_SET));
        if (!set) {
            // Explain is used only for TWRC_FAILURE; with any other status the message carries
            // just the status word.
            const std::string why = status == TWRC_FAILURE ? Explain(status)
                                                           : " (" + StatusWordName(status, StatusContext::kCall) + ")";
            return Fail(kExitTwainFailure, std::string("the source refused ") + level.name + " " +
                                               Number(level.value) + why + Accepts(level.cap, "accepts", &Number));
        }
    }
    return kExitSaved;
}

// Anything other than kJpeg is sent as TWCP_NONE, so kUnchanged has to be filtered out by the
// caller, as ApplySettings does.
ExitCode Acquisition::ApplyTransferCompression() {
    const bool jpeg = options_.transferCompression == TransferCompression::kJpeg;
    CTW_OneValue_Capability compression(ICAP_COMPRESSION);
    compression.SetItemValue(static_cast<TW_UINT32>(jpeg ? TWCP_JPEG : TWCP_NONE));
    const bool set = twain_.SetCapability(compression) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(set, status, std::string("SetCapability(ICAP_COMPRESSION, ") + (jpeg ? "TWCP_JPEG)" : "TWCP_NONE)"),
           CapabilityTriplet(MSG_SET, ICAP_COMPRESSION));
    if (set) {
        return kExitSaved;
    }
    // The code is needed for more than the message: TWCC_BADCAP forgives a refused uncompressed
    // request, while a refused JPEG request always fails.
    const TW_UINT16 condition = status == TWRC_FAILURE ? twain_.QueryConditionCode() : kNoConditionCode;
    // A source without ICAP_COMPRESSION sends rows as they are.
    if (!jpeg && condition == TWCC_BADCAP) {
        return kExitSaved;
    }
    const std::string meaning = condition != kNoConditionCode && condition != TWCC_BUMMER && condition != TWCC_SUCCESS
                                    ? std::string(": ") + ConditionCodeMeaning(condition)
                                    : std::string();
    return Fail(kExitTwainFailure, std::string("the source refused ") + (jpeg ? "JPEG" : "uncompressed") +
                                       " transfers" + meaning + " (" + StatusWordName(status, StatusContext::kCall) +
                                       ConditionSuffix(condition) + ")" +
                                       Accepts(ICAP_COMPRESSION, "accepts", &CompressionWord));
}

void Acquisition::HideIndicators() {
    CTW_OneValue_Capability shown(CAP_INDICATORS);
    shown.SetItemValue(static_cast<TW_UINT32>(FALSE));
    const bool hidden = twain_.SetCapability(shown) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(hidden, status, "SetCapability(CAP_INDICATORS, FALSE)", TripletName(DG_CONTROL, DAT_CAPABILITY, MSG_SET));
    // Only how the scan looks depends on it, so it is not a reason to stop.
    if (!hidden) {
        console_.Note("the source cannot hide its progress indicators" + Explain(status));
    }
}

// A refused feeder is only traced, but duplex that is missing or refused ends the run, since the
// pages would lack their backs. A refused page count leads to a note at most.
ExitCode Acquisition::ApplyFeeder() {
    // A source without a feeder scans its flatbed: the batch is then
    // whatever it sends.
    const bool feeder = twain_.SetFeederEnabled(TRUE) != FALSE;
    Traced(feeder, twain_.GetTWStatus(), "SetFeederEnabled(TRUE)",
           CapabilityTriplet(MSG_SET, CAP_FEEDERENABLED));
    if (options_.duplex) {
        const TW_UINT16 duplex = twain_.GetDuplex();
        Traced(duplex != 0xFFFF, twain_.GetTWStatus(), "GetDuplex()",
               CapabilityTriplet(MSG_GETCURRENT, CAP_DUPLEX), StatusContext::kCapabilityRead);
        // An unreadable capability and a plain TWDX_NONE both stop here, before duplex is switched
        // on; the message tells them apart.
        if (duplex == 0xFFFF || duplex == TWDX_NONE) {
            return Fail(kExitTwainFailure, "the source cannot scan both sides of a sheet (CAP_DUPLEX " +
                                               std::string(duplex == TWDX_NONE ? "is TWDX_NONE" : "is unknown to it") +
                                               "): scan without --duplex");
        }
        const bool enabled = twain_.SetDuplexEnabled(TRUE) != FALSE;
        const TW_UINT16 status = twain_.GetTWStatus();
        Traced(enabled, status, "SetDuplexEnabled(TRUE)", CapabilityTriplet(MSG_SET, CAP_DUPLEXENABLED));
        if (!enabled) {
            return Fail(kExitTwainFailure, "the source refused to scan both sides of each sheet" + Explain(status));
        }
    }
    // CAP_XFERCOUNT is a signed 16-bit number in which -1 asks for all pages, so batchCount has to
    // fit that range, at most 32767.
    const TW_INT16 count = static_cast<TW_INT16>(options_.batchCount);
    const bool counted = twain_.SetXferCount(count) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(counted, status, "SetXferCount(" + std::to_string(count) + ")",
           CapabilityTriplet(MSG_SET, CAP_XFERCOUNT));
    // Every page is what sources do anyway; the tool stops after a count
    // itself too, and says what the source held beyond it.
    if (!counted && count > 0) {
        // Taken before Accepts queries the source, as in ApplyMode.
        const std::string why = Explain(status);
        console_.Note("the source refused a transfer count of " + std::to_string(count) + why +
                      Accepts(CAP_XFERCOUNT, "accepts", &Number) + "; korvane-scan stops after " +
                      std::to_string(count) + " pages itself");
    }
    return kExitSaved;
}

}  // namespace scan
