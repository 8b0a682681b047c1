#include "acquisition.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "row_layout.h"
#include "image_writer.h"
#include "page_output.h"
#include "progress_bar.h"
#include "strip_placer.h"

namespace scan {

namespace {

const char kOpenTriplet[] = "DG_CONTROL / DAT_IDENTITY / MSG_OPENDS";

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
    // Prepared first, so a destination that cannot be written stops the
    // tool before anything is scanned.
    std::unique_ptr<PageOutput> output = MakePageOutput(options_);
    output_ = output.get();
    if (!output->Prepare()) {
        return Fail(kExitOutputError, output->error());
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
            console_.Note("scanning from " + Quoted(twain_.SourceName()));
            code = ApplySettings();
        }
        if (code == kExitSaved && options_.batch) {
            code = ApplyFeeder();
        }
        if (code == kExitSaved) {
            code = Scan();
        }
    }
    // A file of many pages keeps every page that was saved, however the
    // batch ended.
    if (pagesSaved_ > 0 && output->SavesAtFinish()) {
        if (!output->Finish()) {
            Fail(kExitOutputError, output->error());
            return code == kExitSaved ? kExitOutputError : code;
        }
        console_.Note("saved " + output->Saved(pagesSaved_));
    }
    return code;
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

// ---- The scan --------------------------------------------------------------

ExitCode Acquisition::Scan() {
    const int showUI = options_.showSourceUI ? 1 : 0;
    const bool enabled = twain_.StartTransfer(showUI) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(enabled, status, std::string("StartTransfer(") + (showUI ? "with" : "without") + " the source's dialog)",
           "DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS");
    if (!enabled) {
        const std::string why = Explain(status);
        if (FeederEmpty()) {
            return Fail(kExitNoPaper, "the document feeder is empty: load the sheets and scan again" + why);
        }
        return Fail(kExitTwainFailure, std::string("the source could not be started") + why +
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
    return TakePages();
}

ExitCode Acquisition::TakePage(unsigned page) {
    TW_IMAGEINFO info{};
    const bool haveInfo = twain_.GetImageInfo(info) != FALSE;
    TW_UINT16 status = twain_.GetTWStatus();
    Traced(haveInfo, status, "GetImageInfo()", "DG_IMAGE / DAT_IMAGEINFO / MSG_GET");
    std::string failure;
    ExitCode failureCode = kExitTwainFailure;
    if (!haveInfo) {
        failure = "the source gave no image information" + Explain(status);
    }
    RowLayout format;
    if (failure.empty()) {
        TW_UINT16 flavor = twain_.GetImagePixelFlavor();
        Traced(flavor != 0xFFFF, twain_.GetTWStatus(), "GetImagePixelFlavor()",
               "DG_CONTROL / DAT_CAPABILITY / MSG_GETCURRENT ICAP_PIXELFLAVOR", StatusContext::kCapabilityRead);
        // TWAIN's default when a source does not negotiate it.
        if (flavor == 0xFFFF) {
            flavor = TWPF_CHOCOLATE;
        }
        if (!LayoutFromImageInfo(info, flavor, &format, &failure)) {
            failureCode = kExitTwainFailure;
        } else if (!FileTypeHolds(options_.outputFormat, format.pixelType) ||
                   !FileTypeHoldsDepth(options_.outputFormat, format.BitsPerSample())) {
            const bool wide = format.BitsPerSample() == 16;
            failure = std::string("a ") + FileTypeName(options_.outputFormat) + " file cannot hold the " +
                      DescribeLayout(format) + " image the source sends; use .png, .tif" +
                      (wide ? "" : ", .bmp") + " or .pnm";
            failureCode = kExitOutputError;
        } else {
            console_.Trace("the image: " + DescribeLayout(format) +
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
    if (failure.empty() && !output_->BeginPage(page, format)) {
        failure = output_->error();
        failureCode = kExitOutputError;
    }
    if (!failure.empty()) {
        return Fail(failureCode, failure + OnPage(page) + "; " + SavedSoFar());
    }

    StripPlacer placer(format, *output_);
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
            failure = output_->error();
            failureCode = kExitOutputError;
            break;
        }
        progress.Update(placer.rowsWritten());
    }
    progress.Finish();

    const std::string rowsReceived =
        (format.heightKnown ? std::to_string(placer.rowsWritten()) + " of " + std::to_string(format.height) + " rows"
                            : std::to_string(placer.rowsWritten()) + " rows") +
        OfPage(page);
    std::string why;
    ExitCode code = kExitSaved;
    if (!failure.empty()) {
        code = failureCode;
        why = failure + OnPage(page);
    } else if (cancelled) {
        code = kExitCancelled;
        why = "cancelled after " + rowsReceived;
    } else if (status == TWRC_CANCEL) {
        Traced(false, status, "FetchData()", "DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET");
        code = kExitCancelled;
        why = "the scan was cancelled in the source after " + rowsReceived;
    } else if (status != TWRC_XFERDONE) {
        Traced(false, status, "FetchData()", "DG_IMAGE / DAT_IMAGEMEMXFER / MSG_GET");
        code = kExitTwainFailure;
        why = "the source failed after sending " + rowsReceived + Explain(status);
    } else if (!placer.complete()) {
        code = kExitTwainFailure;
        why = "the source ended the image after " + rowsReceived + " (" + placer.FirstGap() + " never arrived)";
    } else if (placer.rowsWritten() == 0) {
        code = kExitTwainFailure;
        why = "the source ended the image before its first row" + OnPage(page);
    }
    if (code != kExitSaved) {
        output_->AbandonPage();
        return Fail(code, why + "; " + SavedSoFar());
    }
    if (!output_->EndPage()) {
        return Fail(kExitOutputError, output_->error() + OnPage(page) + "; " + SavedSoFar());
    }
    ++pagesSaved_;
    // An image of unknown length is as long as the rows that came.
    format.height = placer.rowsWritten();
    format.heightKnown = true;
    const std::string assembled = placer.assembling() ? " (assembled from tiles or out-of-order strips)" : "";
    const char* verb = output_->SavesAtFinish() ? "scanned " : (IsStandardOutput(options_.outputPath) ? "wrote to " : "saved ");
    console_.Note(verb + output_->PageName(page) + ": " + DescribeLayout(format) + assembled);
    return kExitSaved;
}

std::string Acquisition::OnPage(unsigned page) const {
    return options_.batch ? " on page " + std::to_string(page) : std::string();
}

std::string Acquisition::OfPage(unsigned page) const {
    return options_.batch ? " of page " + std::to_string(page) : std::string();
}

std::string Acquisition::SavedSoFar() const {
    if (pagesSaved_ == 0) {
        return "nothing was saved";
    }
    return std::string(output_->SavesAtFinish() ? "keeping " : "kept ") + output_->Saved(pagesSaved_);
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
