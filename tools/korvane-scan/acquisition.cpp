/*
 * Carries one run of the tool from the options to an exit code. Run prepares the output, opens a
 * source, applies the settings and enters Scan, which enables the source, waits for an image and
 * hands over to TakePages. The steps return an ExitCode, and kExitSaved means that the next one
 * may go on. Library calls are followed at once by reading their status, which goes to Traced for
 * the verbose log and, on failure, to Explain and Fail for the user's message. The page counters
 * decide at the end whether a file is finished and what is said about it.
 */
#include "acquisition.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "row_layout.h"
#include "page_output.h"

namespace scan {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Sizes are compared first, so one index serves both strings. The casts matter: tolower is
// undefined for a negative char, which a name with bytes above 127 can hold where char is signed.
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

// Two sources named A and B give "A", "B" with the quotes included; no sources give an empty
// string.
std::string NameList(const std::vector<TW_IDENTITY>& sources) {
    std::string list;
    for (const TW_IDENTITY& source : sources) {
        list += (list.empty() ? "" : ", ") + Quoted(ProductName(source));
    }
    return list;
}

}  // namespace

Acquisition::Acquisition(ScanManager& twain, const Options& options, const Console& console,
                         const InterruptWatch& interrupt)
    : twain_(twain), options_(options), console_(console), interrupt_(interrupt) {}

ExitCode Acquisition::Run() {
    // Listing the options leaves before any output is prepared, so it neither needs nor touches a
    // destination.
    if (options_.action == Action::kListOptions) {
        CloseOnExit closer{*this};
        return ListOptions();
    }
    // Prepared first, so a destination that cannot be written stops the
    // tool before anything is scanned.
    std::unique_ptr<PageOutput> output = MakePageOutput(options_);
    // output_ and pipeline_ point at locals of this call, so they must not be used once Run has
    // returned.
    output_ = output.get();
    if (!output->Prepare()) {
        return Fail(kExitOutputError, output->error());
    }
    // After the output, so that its thread is done with the output before
    // the output goes, whatever way the run ends.
    RowPipeline pipeline;
    pipeline_ = &pipeline;
    ExitCode code = kExitSaved;
    {
        // The closer's scope ends before the output is finished below, so its work is done by then
        // on success and on failure alike.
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
        if (output->Finish()) {
            console_.Note("saved " + output->Saved(pagesSaved_));
        } else {
            // Fail's result is dropped on purpose: the error is printed, but an earlier failure
            // keeps its code. A cancelled batch still returns kExitCancelled, while kExitSaved
            // becomes kExitOutputError.
            Fail(kExitOutputError, output->error());
            code = code == kExitSaved ? kExitOutputError : code;
        }
    }
    // Standard output written in place holds what it held before, unless
    // the cut failed: then the caller must know, whatever else happened.
    output->DropUnsaved();
    if (!output->cutFailure().empty()) {
        return Fail(kExitOutputError, output->cutFailure());
    }
    // A run of blank pages alone is no failure: the note is printed and the code stays kExitSaved.
    if (code == kExitSaved && pagesSaved_ == 0 && pagesSkipped_ > 0) {
        console_.Note("nothing was saved: every page was blank");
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
        Traced(opened, status, "OpenDS(null): the selection dialog", TripletName(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT));
        if (opened) {
            return kExitSaved;
        }
        // Cancelling is an answer, not an error, so it is told apart before Explain would look for
        // a reason.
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
    Traced(rc == TWRC_SUCCESS, rc, "the default source", TripletName(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT));
    // A manager may report success and still leave the name empty; such an answer counts as no
    // default.
    if (rc == TWRC_SUCCESS && !ProductName(source).empty()) {
        return OpenByName(ProductName(source));
    }
    // Not every manager keeps a default: then the first installed source.
    std::vector<TW_IDENTITY> sources;
    // The return code is not needed here: an empty list decides. OpenByName lists again and traces
    // the outcome.
    twain_.ListSources(&sources);
    if (sources.empty()) {
        return Fail(kExitNoSource, "no TWAIN source is installed");
    }
    return OpenByName(ProductName(sources.front()));
}

ExitCode Acquisition::OpenByName(const std::string& wanted) {
    std::vector<TW_IDENTITY> sources;
    // TWRC_ENDOFLIST is how a complete listing normally ends, so it is traced as success. A
    // listing that failed is only traced, and whatever sources it gave are still searched.
    const TW_UINT16 listed = twain_.ListSources(&sources);
    Traced(listed == TWRC_ENDOFLIST || listed == TWRC_SUCCESS, listed,
           "listing the sources: " + std::to_string(sources.size()) + " found",
           TripletName(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST) + ", MSG_GETNEXT");
    std::string name;
    // An exact match wins over one that differs in case. With "Scan A" and "scan a" installed,
    // asking for "scan a" opens the second, although the first would match without regard to case.
    for (const TW_IDENTITY& source : sources) {
        if (ProductName(source) == wanted) {
            name = wanted;
        }
    }
    for (const TW_IDENTITY& source : sources) {
        // The empty-name test keeps an exact match from the loop above, and otherwise the first
        // match in list order. The source's own spelling is kept, not the user's.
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
    Traced(opened, status, "OpenDS(" + Quoted(name) + ")", TripletName(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS));
    if (opened) {
        return kExitSaved;
    }
    if (status == TWRC_SUCCESS) {
        // The library opened it and closed it again: it refused ICAP_XFERMECH.
        return Fail(kExitTwainFailure, "the source " + Quoted(name) +
                                           " cannot hand images over in memory, which korvane-scan needs");
    }
    const std::string why = Explain(status);
    // TWRC_ENDOFLIST means that the library walked the list without meeting the name, so it counts
    // as a missing source; other statuses count as a TWAIN failure.
    return Fail(status == TWRC_ENDOFLIST ? kExitNoSource : kExitTwainFailure,
                "the source " + Quoted(name) + " could not be opened" + why);
}

void Acquisition::CloseSource() {
    // With no source open this does nothing, so it may be called after a failed open or a second
    // time.
    if (!twain_.DSIsOpen()) {
        return;
    }
    // CloseDS disables the source first, and ends an image still
    // outstanding; nothing it reports changes the outcome any more.
    const bool wasEnabled = twain_.sourceEnabled();
    const bool closed = twain_.CloseDS() != FALSE;
    Traced(closed, twain_.GetTWStatus(), "CloseDS()",
           wasEnabled ? TripletName(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS) + ", then " + TripletName(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS)
                      : TripletName(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS));
}

// ---- The scan --------------------------------------------------------------

ExitCode Acquisition::Scan() {
    const int showUI = options_.showSourceUI ? 1 : 0;
    const bool enabled = twain_.StartTransfer(showUI) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(enabled, status, std::string("StartTransfer(") + (showUI ? "with" : "without") + " the source's dialog)",
           TripletName(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS));
    if (!enabled) {
        // Explain comes before FeederEmpty because a condition code belongs to the latest failed
        // call, and another question to the source could replace it.
        const std::string why = Explain(status);
        if (FeederEmpty()) {
            return Fail(kExitNoPaper, "the document feeder is empty: load the sheets and scan again" + why);
        }
        // The hint about --ui is given only when the dialog was off, as it would be no help
        // otherwise.
        return Fail(kExitTwainFailure, std::string("the source could not be started") + why +
                                           (showUI ? "" : "; it may need its own dialog: try --ui"));
    }
    const bool ready = twain_.WaitTillDSReady() != FALSE;
    console_.Trace(std::string("WaitTillDSReady(): ") + (ready ? "an image is ready (MSG_XFERREADY)" : "no image"));
    if (!ready) {
        // The order of these tests settles which cause is named. An interrupt goes first, so it is
        // reported even if the source also asked to be closed; the last message is left for a
        // source that is no longer enabled and gave no such reason.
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

// The leading space is part of the result, so messages can append it as it is: page 3 of a batch
// gives " on page 3", a single scan gives nothing.
std::string Acquisition::OnPage(unsigned page) const {
    return options_.batch ? " on page " + std::to_string(page) : std::string();
}

std::string Acquisition::OfPage(unsigned page) const {
    return options_.batch ? " of page " + std::to_string(page) : std::string();
}

std::string Acquisition::SavedSoFar() const {
    // Tested before output_ is used, so a run that saved nothing does not need an output here.
    if (pagesSaved_ == 0) {
        return "nothing was saved";
    }
    // "keeping" is for an output that is completed only by Finish at the end of Run; "kept" is for
    // pages already saved.
    return std::string(output_->SavesAtFinish() ? "keeping " : "kept ") + output_->Saved(pagesSaved_);
}

// ---- Reporting -------------------------------------------------------------

std::string Acquisition::Explain(TW_UINT16 status, StatusContext context) {
    // The result is made to follow a message directly: a colon and the meaning, if there is one,
    // then the codes in parentheses. Call it before any other request to the source, since it may
    // ask for the condition code.
    std::string codes = StatusWordName(status, context);
    std::string meaning;
    // The library never writes TWRC_FAILURE itself: it is always a call's.
    if (status == TWRC_FAILURE) {
        const TW_UINT16 condition = twain_.QueryConditionCode();
        console_.Trace("condition code: " +
                       (condition == kNoConditionCode ? std::string("not available")
                                                      : std::to_string(condition)) +
                       "  [" + TripletName(DG_CONTROL, DAT_STATUS, MSG_GET) + "]");
        codes += ConditionSuffix(condition);
        // TWCC_BUMMER is TWAIN's general failure and TWCC_SUCCESS names no fault, so neither gets
        // a sentence; the code in parentheses has to do.
        if (condition != kNoConditionCode && condition != TWCC_BUMMER && condition != TWCC_SUCCESS) {
            meaning = ConditionCodeMeaning(condition);
        }
    }
    return (meaning.empty() ? std::string() : ": " + meaning) + " (" + codes + ")";
}

bool Acquisition::Traced(bool ok, TW_UINT16 status, const std::string& call, const std::string& triplet,
                         StatusContext context) {
    // Skips building the line when it would not be shown. The outcome is passed in because the
    // status alone does not tell it: a listing that ends with TWRC_ENDOFLIST went well.
    if (console_.verbose()) {
        console_.Trace(call + "  [" + triplet + "]  -> " + StatusWordName(status, context) + (ok ? "" : "  (failed)"));
    }
    return ok;
}

// Prints the message and hands the code back, so a caller can report and return in one statement;
// it does not end the run by itself.
ExitCode Acquisition::Fail(ExitCode code, const std::string& message) {
    console_.Error(message);
    return code;
}

}  // namespace scan
