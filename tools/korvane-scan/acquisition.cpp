#include "acquisition.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "image_format.h"
#include "image_writer.h"
#include "progress_bar.h"
#include "strip_placer.h"

namespace scan {

namespace {

const char kOpenTriplet[] = "DG_CONTROL / DAT_IDENTITY / MSG_OPENDS";
const char kSetCapabilityTriplet[] = "DG_CONTROL / DAT_CAPABILITY / MSG_SET";
const char kGetCapabilityTriplet[] = "DG_CONTROL / DAT_CAPABILITY / MSG_GETCURRENT";
// EndImage discards what the source still holds.
const char kEndImageTriplets[] =
    "DG_CONTROL / DAT_PENDINGXFERS / MSG_ENDXFER, then MSG_RESET if the source holds more";

struct ModeSettings {
    TW_UINT16 pixelType;
    TW_UINT16 bitDepth;
    const char* words;
};

ModeSettings SettingsFor(Mode mode, std::uint16_t bitsPerSample) {
    const bool wide = bitsPerSample == 16;
    switch (mode) {
        case Mode::kBlackWhite: return {TWPT_BW, 1, "1-bit black and white"};
        case Mode::kGray: return wide ? ModeSettings{TWPT_GRAY, 16, "16-bit gray"} : ModeSettings{TWPT_GRAY, 8, "8-bit gray"};
        default: return wide ? ModeSettings{TWPT_RGB, 48, "48-bit color"} : ModeSettings{TWPT_RGB, 24, "24-bit color"};
    }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string NameList(const std::vector<TW_IDENTITY>& sources) {
    std::string list;
    for (const TW_IDENTITY& source : sources) {
        list += (list.empty() ? "" : ", ") + Quoted(ProductName(source));
    }
    return list;
}

std::string Dpi(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g dpi", value);
    return text;
}

std::string StripDescription(const TW_IMAGEMEMXFER& strip) {
    return std::to_string(strip.Rows) + " rows of " + std::to_string(strip.BytesPerRow) + " bytes, " +
           std::to_string(strip.Columns) + " pixels at (" + std::to_string(strip.XOffset) + ", " +
           std::to_string(strip.YOffset) + "), " + std::to_string(strip.BytesWritten) + " bytes";
}

}  // namespace

Acquisition::Acquisition(ScanManager& twain, const Options& options, const Console& console,
                         const InterruptWatch& interrupt)
    : twain_(twain), options_(options), console_(console), interrupt_(interrupt) {}

ExitCode Acquisition::Run() {
    // Made first, so a destination that cannot be written stops the tool
    // before anything is scanned.
    OutputFile output(options_.outputPath);
    std::string error;
    if (!output.Create(&error)) {
        return Fail(kExitOutputError, error);
    }
    // Closes the source on every way out, exceptions included: the
    // manager's destructor leaves an open source open.
    struct CloseOnExit {
        Acquisition& acquisition;
        ~CloseOnExit() { acquisition.CloseSource(); }
    };
    ExitCode code = kExitSaved;
    {
        CloseOnExit closer{*this};
        code = OpenSource();
        if (code == kExitSaved) {
            code = ApplySettings();
        }
        if (code == kExitSaved) {
            code = Scan(output);
        }
    }
    if (code != kExitSaved) {
        return code;
    }
    if (!output.Commit(&error)) {
        return Fail(kExitOutputError, error);
    }
    return kExitSaved;
}

// ---- Choosing and opening the source ---------------------------------------

ExitCode Acquisition::OpenSource() {
    if (options_.sourceChoice == SourceChoice::kByName) {
        return OpenByName(options_.sourceName);
    }
    if (options_.sourceChoice == SourceChoice::kDialog) {
        const bool opened = twain_.OpenDS(nullptr) != FALSE;
        const TW_UINT16 status = twain_.GetTWStatus();
        Traced(opened, status, "OpenDS(null): the selection dialog", "DG_CONTROL / DAT_IDENTITY / MSG_USERSELECT");
        if (opened) {
            return kExitSaved;
        }
        if (status == TWRC_CANCEL) {
            return Fail(kExitCancelled, "no source was chosen in the selection dialog");
        }
        if (status == TWRC_SUCCESS) {
            // The library opened it and closed it again: it refused ICAP_XFERMECH.
            return Fail(kExitTwainFailure, "the chosen source cannot hand images over in memory, which korvane-scan needs");
        }
        const std::string why = Explain(status);
        return Fail(kExitNoSource, "the selection dialog gave no source that could be opened" + why);
    }
    TW_IDENTITY source{};
    const TW_UINT16 rc = twain_.DefaultSource(&source);
    Traced(rc == TWRC_SUCCESS, rc, "the default source", "DG_CONTROL / DAT_IDENTITY / MSG_GETDEFAULT");
    if (rc == TWRC_SUCCESS && !ProductName(source).empty()) {
        return OpenByName(ProductName(source));
    }
    // Not every manager keeps a default: then the first installed source.
    std::vector<TW_IDENTITY> sources;
    twain_.ListSources(&sources);
    if (sources.empty()) {
        return Fail(kExitNoSource, "no TWAIN source is installed");
    }
    return OpenByName(ProductName(sources.front()));
}

ExitCode Acquisition::OpenByName(const std::string& wanted) {
    std::vector<TW_IDENTITY> sources;
    const TW_UINT16 listed = twain_.ListSources(&sources);
    Traced(listed == TWRC_ENDOFLIST || listed == TWRC_SUCCESS, listed,
           "listing the sources: " + std::to_string(sources.size()) + " found",
           "DG_CONTROL / DAT_IDENTITY / MSG_GETFIRST, MSG_GETNEXT");
    std::string name;
    for (const TW_IDENTITY& source : sources) {
        if (ProductName(source) == wanted) {
            name = wanted;
        }
    }
    for (const TW_IDENTITY& source : sources) {
        if (name.empty() && SameIgnoringCase(ProductName(source), wanted)) {
            name = ProductName(source);
        }
    }
    if (name.empty()) {
        return Fail(kExitNoSource, "there is no source named " + Quoted(wanted) +
                                       (sources.empty() ? std::string("; no TWAIN source is installed")
                                                        : "; the installed sources are " + NameList(sources)));
    }
    const bool opened = twain_.OpenDS(name.c_str()) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(opened, status, "OpenDS(" + Quoted(name) + ")", kOpenTriplet);
    if (opened) {
        return kExitSaved;
    }
    if (status == TWRC_SUCCESS) {
        // The library opened it and closed it again: it refused ICAP_XFERMECH.
        return Fail(kExitTwainFailure, "the source " + Quoted(name) +
                                           " cannot hand images over in memory, which korvane-scan needs");
    }
    const std::string why = Explain(status);
    return Fail(status == TWRC_ENDOFLIST ? kExitNoSource : kExitTwainFailure,
                "the source " + Quoted(name) + " could not be opened" + why);
}

void Acquisition::CloseSource() {
    if (!twain_.DSIsOpen()) {
        return;
    }
    // CloseDS disables the source first, and ends an image still
    // outstanding; nothing it reports changes the outcome any more.
    const bool wasEnabled = twain_.sourceEnabled();
    const bool closed = twain_.CloseDS() != FALSE;
    Traced(closed, twain_.GetTWStatus(), "CloseDS()",
           wasEnabled ? "DG_CONTROL / DAT_USERINTERFACE / MSG_DISABLEDS, then DG_CONTROL / DAT_IDENTITY / MSG_CLOSEDS"
                      : "DG_CONTROL / DAT_IDENTITY / MSG_CLOSEDS");
}

// ---- Settings --------------------------------------------------------------

ExitCode Acquisition::ApplySettings() {
    if (options_.mode != Mode::kUnchanged) {
        const ModeSettings mode = SettingsFor(options_.mode, options_.bitsPerSample);
        const bool typeSet = twain_.SetImagePixelType(mode.pixelType) != FALSE;
        TW_UINT16 status = twain_.GetTWStatus();
        Traced(typeSet, status, "SetImagePixelType(" + PixelTypeName(mode.pixelType) + ")",
               "DG_CONTROL / DAT_CAPABILITY / MSG_SET ICAP_PIXELTYPE");
        if (!typeSet) {
            return Fail(kExitTwainFailure, std::string("the source refused ") + mode.words + Explain(status));
        }
        const bool depthSet = twain_.SetImageBitDepth(mode.bitDepth) != FALSE;
        status = twain_.GetTWStatus();
        Traced(depthSet, status, "SetImageBitDepth(" + std::to_string(mode.bitDepth) + ")",
               "DG_CONTROL / DAT_CAPABILITY / MSG_SET ICAP_BITDEPTH");
        if (!depthSet) {
            const TW_UINT16 condition = status == TWRC_FAILURE ? twain_.QueryConditionCode() : kNoConditionCode;
            // A source without ICAP_BITDEPTH has one depth per pixel type;
            // the image information tells which.
            if (condition != TWCC_BADCAP) {
                return Fail(kExitTwainFailure, std::string("the source refused ") + mode.words + " (" +
                                                   StatusWordName(status, StatusContext::kCall) +
                                                   ConditionSuffix(condition) + ")");
            }
        }
    }
    if (options_.dpi != 0) {
        const TW_UINT16 unit = twain_.GetImageUnit();
        Traced(unit != 0xFFFF, twain_.GetTWStatus(), "GetImageUnit()", "DG_CONTROL / DAT_CAPABILITY / MSG_GETCURRENT ICAP_UNITS",
               StatusContext::kCapabilityRead);
        // Resolutions are counted per unit of ICAP_UNITS.
        if (unit != 0xFFFF && unit != TWUN_INCHES) {
            const bool unitSet = twain_.SetImageUnit(TWUN_INCHES) != FALSE;
            const TW_UINT16 status = twain_.GetTWStatus();
            Traced(unitSet, status, "SetImageUnit(TWUN_INCHES)", "DG_CONTROL / DAT_CAPABILITY / MSG_SET ICAP_UNITS");
            if (!unitSet) {
                return Fail(kExitTwainFailure, "the source refused to measure in inches, so --dpi cannot be set" +
                                                   Explain(status));
            }
        }
        const TW_FIX32 dpi = FloatToFIX32(static_cast<float>(options_.dpi));
        const std::string wanted = Dpi(options_.dpi);
        struct Axis {
            BOOL (CDSManager::*set)(TW_FIX32);
            TW_FIX32 (CDSManager::*get)();
            const char* name;
        };
        const Axis axes[] = {{&CDSManager::SetImageXRes, &CDSManager::GetImageXRes, "SetImageXRes"},
                             {&CDSManager::SetImageYRes, &CDSManager::GetImageYRes, "SetImageYRes"}};
        for (const Axis& axis : axes) {
            const bool set = (twain_.*axis.set)(dpi) != FALSE;
            const TW_UINT16 status = twain_.GetTWStatus();
            Traced(set, status, std::string(axis.name) + "(" + std::to_string(options_.dpi) + ")", kSetCapabilityTriplet);
            if (set) {
                continue;
            }
            if (status == TWRC_CHECKSTATUS) {
                // The source took a value of its own instead: say which.
                const TW_FIX32 offered = (twain_.*axis.get)();
                Traced(offered.Whole >= 0, twain_.GetTWStatus(), "the resolution it took instead", kGetCapabilityTriplet,
                       StatusContext::kCapabilityRead);
                const std::string instead =
                    offered.Whole > 0 ? " and would scan at " + Dpi(FIX32ToFloat(offered)) + " instead" : "";
                return Fail(kExitTwainFailure,
                            "the source refused " + wanted + instead + " (" +
                                StatusWordName(status, StatusContext::kCall) + ")");
            }
            return Fail(kExitTwainFailure, "the source refused " + wanted + Explain(status));
        }
    }
    return kExitSaved;
}

// ---- The scan --------------------------------------------------------------

ExitCode Acquisition::Scan(OutputFile& output) {
    const int showUI = options_.showSourceUI ? 1 : 0;
    const bool enabled = twain_.StartTransfer(showUI) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(enabled, status, std::string("StartTransfer(") + (showUI ? "with" : "without") + " the source's dialog)",
           "DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS");
    if (!enabled) {
        return Fail(kExitTwainFailure, std::string("the source could not be started") + Explain(status) +
                                           (showUI ? "" : "; it may need its own dialog: try --ui"));
    }
    const bool ready = twain_.WaitTillDSReady() != FALSE;
    console_.Trace(std::string("WaitTillDSReady(): ") + (ready ? "an image is ready (MSG_XFERREADY)" : "no image"));
    if (!ready) {
        if (interrupt_.requested()) {
            return Fail(kExitCancelled, "cancelled before the image arrived");
        }
        if (twain_.closeRequested()) {
            return Fail(kExitCancelled, "the scan was cancelled in the source (it asked to be closed)");
        }
        if (twain_.sourceEnabled()) {
            // Nothing ended the wait but the message loop itself.
            return Fail(kExitTwainFailure, "waiting for the image failed: the message loop ended (GetMessageA failed) "
                                           "while the source was still enabled");
        }
        return Fail(kExitTwainFailure, "the source stopped without sending an image");
    }
    return TakeImage(output);
}

ExitCode Acquisition::TakeImage(OutputFile& output) {
    TW_IMAGEINFO info{};
    const bool haveInfo = twain_.GetImageInfo(info) != FALSE;
    TW_UINT16 status = twain_.GetTWStatus();
    Traced(haveInfo, status, "GetImageInfo()", "DG_IMAGE / DAT_IMAGEINFO / MSG_GET");
    std::string failure;
    ExitCode failureCode = kExitTwainFailure;
    if (!haveInfo) {
        failure = "the source gave no image information" + Explain(status);
    }
    ImageFormat format;
    if (failure.empty()) {
        TW_UINT16 flavor = twain_.GetImagePixelFlavor();
        Traced(flavor != 0xFFFF, twain_.GetTWStatus(), "GetImagePixelFlavor()",
               "DG_CONTROL / DAT_CAPABILITY / MSG_GETCURRENT ICAP_PIXELFLAVOR", StatusContext::kCapabilityRead);
        // TWAIN's default when a source does not negotiate it.
        if (flavor == 0xFFFF) {
            flavor = TWPF_CHOCOLATE;
        }
        if (!FormatFromImageInfo(info, flavor, &format, &failure)) {
            failureCode = kExitTwainFailure;
        } else if (!FormatHolds(options_.outputFormat, format.pixelType) ||
                   !FormatHoldsDepth(options_.outputFormat, format.BitsPerSample())) {
            const bool wide = format.BitsPerSample() == 16;
            failure = std::string("a ") + FormatName(options_.outputFormat) + " file cannot hold the " +
                      DescribeFormat(format) + " image the source sends; use .png, .tif" +
                      (wide ? "" : ", .bmp") + " or .pnm";
            failureCode = kExitOutputError;
        } else {
            console_.Trace("the image: " + DescribeFormat(format) +
                           (flavor == TWPF_VANILLA ? " (vanilla: zero is white)" : ""));
        }
    }

    // Once a transfer is ready it must be started and ended with the
    // source, whatever else goes wrong.
    const bool started = twain_.StartImage() != FALSE;
    status = twain_.GetTWStatus();
    Traced(started, status, "StartImage()", "DG_CONTROL / DAT_SETUPMEMXFER / MSG_GET", StatusContext::kAllocation);
    if (failure.empty() && !started) {
        failure = "the image could not be started" + Explain(status, StatusContext::kAllocation);
    }
    std::unique_ptr<ImageWriter> writer;
    if (failure.empty()) {
        writer = MakeImageWriter(options_.outputFormat, output, options_.tiffCompression);
        if (!writer->Begin(format)) {
            failure = writer->error();
            failureCode = kExitOutputError;
        }
    }
    if (!failure.empty()) {
        const bool ended = twain_.EndImage() != FALSE;
        Traced(ended, twain_.GetTWStatus(), "EndImage()", kEndImageTriplets);
        return Fail(failureCode, failure);
    }

    StripPlacer placer(format, *writer);
    ProgressBar progress(console_.interactive() && !console_.quiet() && !console_.verbose(), format.height);
    bool cancelled = false;
    for (;;) {
        if (interrupt_.requested()) {
            cancelled = true;
            break;
        }
        const TW_IMAGEMEMXFER* strip = twain_.FetchData();
        status = twain_.GetTWStatus();
        if (strip == nullptr) {
            break;
        }
        // Described only when it is shown: a page has thousands of strips.
        if (console_.verbose()) {
            Traced(true, status, "FetchData(): " + StripDescription(*strip), "DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET");
        }
        const StripPlacer::Result placed = placer.Place(*strip);
        if (placed == StripPlacer::Result::kBadStrip) {
            failure = placer.error();
            break;
        }
        if (placed == StripPlacer::Result::kSinkFailed) {
            failure = writer->error();
            failureCode = kExitOutputError;
            break;
        }
        progress.Update(placer.rowsWritten());
    }
    progress.Finish();

    const std::string rowsReceived =
        format.heightKnown ? std::to_string(placer.rowsWritten()) + " of " + std::to_string(format.height) + " rows"
                           : std::to_string(placer.rowsWritten()) + " rows";
    ExitCode code = kExitSaved;
    if (!failure.empty()) {
        code = Fail(failureCode, failure);
    } else if (cancelled) {
        code = Fail(kExitCancelled, "cancelled after " + rowsReceived + "; nothing was saved");
    } else if (status == TWRC_CANCEL) {
        Traced(false, status, "FetchData()", "DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET");
        code = Fail(kExitCancelled, "the scan was cancelled in the source after " + rowsReceived +
                                        "; nothing was saved");
    } else if (status != TWRC_XFERDONE) {
        Traced(false, status, "FetchData()", "DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET");
        code = Fail(kExitTwainFailure, "the source failed after sending " + rowsReceived + Explain(status));
    } else if (!placer.complete()) {
        code = Fail(kExitTwainFailure, "the source ended the image after " + rowsReceived + " (" + placer.FirstGap() +
                                           " never arrived); nothing was saved");
    } else if (placer.rowsWritten() == 0) {
        code = Fail(kExitTwainFailure, "the source ended the image before its first row; nothing was saved");
    }

    const bool ended = twain_.EndImage() != FALSE;
    Traced(ended, twain_.GetTWStatus(), "EndImage()", kEndImageTriplets);
    if (code != kExitSaved) {
        return code;
    }
    if (!writer->Finish()) {
        return Fail(kExitOutputError, writer->error());
    }
    // An image of unknown length is as long as the rows that came.
    format.height = placer.rowsWritten();
    format.heightKnown = true;
    console_.Note("saved " + options_.outputPath + ": " + DescribeFormat(format) +
                  (placer.assembling() ? " (assembled from tiles or out-of-order strips)" : ""));
    return kExitSaved;
}

// ---- Reporting -------------------------------------------------------------

std::string Acquisition::Explain(TW_UINT16 status, StatusContext context) {
    std::string codes = StatusWordName(status, context);
    std::string meaning;
    // The library never writes TWRC_FAILURE itself: it is always a call's.
    if (status == TWRC_FAILURE) {
        const TW_UINT16 condition = twain_.QueryConditionCode();
        console_.Trace("condition code: " +
                       (condition == kNoConditionCode ? std::string("not available")
                                                      : std::to_string(condition)) +
                       "  [DG_CONTROL / DAT_STATUS / MSG_GET]");
        codes += ConditionSuffix(condition);
        if (condition != kNoConditionCode && condition != TWCC_BUMMER && condition != TWCC_SUCCESS) {
            meaning = ConditionCodeMeaning(condition);
        }
    }
    return (meaning.empty() ? std::string() : ": " + meaning) + " (" + codes + ")";
}

bool Acquisition::Traced(bool ok, TW_UINT16 status, const std::string& call, const char* triplet,
                         StatusContext context) {
    if (console_.verbose()) {
        console_.Trace(call + "  [" + triplet + "]  -> " + StatusWordName(status, context) + (ok ? "" : "  (failed)"));
    }
    return ok;
}

ExitCode Acquisition::Fail(ExitCode code, const std::string& message) {
    console_.Error(message);
    return code;
}

}  // namespace scan
