// One page of the scan: what the source says it is, its strips placed into
// the output as they arrive, how the transfer ended, and the page saved,
// left out as blank, or dropped with a message.
#include <cstdio>

#include "acquisition.h"
#include "blank_page.h"
#include "output_file.h"
#include "progress_bar.h"
#include "strip_placer.h"

namespace scan {

namespace {

// Three significant digits at most, so 12.345 prints as 12.3% and 0.04567 as 0.0457%.
std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3g%%", value);
    return text;
}

std::string StripDescription(const TW_IMAGEMEMXFER& strip) {
    return std::to_string(strip.Rows) + " rows of " + std::to_string(strip.BytesPerRow) + " bytes, " +
           std::to_string(strip.Columns) + " pixels at (" + std::to_string(strip.XOffset) + ", " +
           std::to_string(strip.YOffset) + "), " + std::to_string(strip.BytesWritten) + " bytes";
}

}  // namespace

// Returns kExitSaved for a page left out as blank too, so a batch goes on past it; any other code
// has already been reported and stops the batch. The image is not ended here on any path:
// TakePages does that.
ExitCode Acquisition::TakePage(unsigned page) {
    RowLayout format;
    PageFailure failure = ReadPageLayout(&format);
    // Once a transfer is ready it must be started and ended with the
    // source, whatever else goes wrong.
    const bool started = twain_.StartImage() != FALSE;
    // Read at once, before a further call to the source can replace it; both the trace and the
    // message below use this copy.
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(started, status, "StartImage()", TripletName(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET),
           StatusContext::kAllocation);
    // A layout failure came first and keeps its message. The code stays kExitTwainFailure, the
    // default of PageFailure.
    if (failure.message.empty() && !started) {
        failure.message = "the image could not be started" + Explain(status, StatusContext::kAllocation);
    }
    // Named by the pages saved, so that blank pages left out leave no gap.
    const unsigned outputPage = pagesSaved_ + 1;
    // Branches off before BeginPage, because the compressed path opens the output page itself,
    // once the whole image has come.
    if (failure.message.empty() && format.sourceCompression != TWCP_NONE) {
        return TakeCompressedPage(page, outputPage, format);
    }
    if (failure.message.empty() && !output_->BeginPage(outputPage, format)) {
        failure = {output_->error(), kExitOutputError};
    }
    if (!failure.message.empty()) {
        return Fail(failure.code, failure.message + OnPage(page) + "; " + SavedSoFar());
    }

    // Rows travel from the placer through the pipeline to the judge and on to the output; without
    // skipBlank the pipeline feeds the output directly and the judge sees nothing. The pipeline
    // has to be begun before the first strip is placed.
    BlankPageJudge judge(format, *output_);
    pipeline_->Begin(options_.skipBlank ? static_cast<RowSink&>(judge) : *output_, format.RowBytes());
    StripPlacer placer(format, *pipeline_);
    const ExitCode received = ReceiveStrips(page, format, placer);
    // The message is already printed, so only the half-written page is left to undo. pagesSaved_
    // has not moved, and the next page would take the same number.
    if (received != kExitSaved) {
        output_->AbandonPage();
        return received;
    }
    // Has to come before EndPage, while the page is still open and can be abandoned.
    if (options_.skipBlank && SkippedAsBlank(page, judge)) {
        return kExitSaved;
    }
    if (!output_->EndPage()) {
        return Fail(kExitOutputError, output_->error() + OnPage(page) + "; " + SavedSoFar());
    }
    // Counted only once EndPage has succeeded, so a failure above names just the earlier pages.
    // With page 1 saved and page 2 blank, the source's page 3 becomes output page 2.
    ++pagesSaved_;
    // An image of unknown length is as long as the rows that came.
    format.height = placer.rowsWritten();
    format.heightKnown = true;
    const std::string assembled = placer.assembling() ? " (assembled from tiles or out-of-order strips)" : "";
    const char* verb = output_->SavesAtFinish() ? "scanned " : (IsStandardOutput(options_.outputPath) ? "wrote to " : "saved ");
    console_.Note(verb + output_->PageName(outputPage) + ": " + DescribeLayout(format) + assembled);
    return kExitSaved;
}

// Success is an empty message, whatever the code says; the caller must not use the format
// otherwise.
Acquisition::PageFailure Acquisition::ReadPageLayout(RowLayout* format) {
    TW_IMAGEINFO info{};
    const bool haveInfo = twain_.GetImageInfo(info) != FALSE;
    const TW_UINT16 status = twain_.GetTWStatus();
    Traced(haveInfo, status, "GetImageInfo()", TripletName(DG_IMAGE, DAT_IMAGEINFO, MSG_GET));
    if (!haveInfo) {
        return {"the source gave no image information" + Explain(status), kExitTwainFailure};
    }
    // 0xFFFF means no answer: it is traced as a failed call, but the page goes on with the default
    // below.
    TW_UINT16 flavor = twain_.GetImagePixelFlavor();
    Traced(flavor != 0xFFFF, twain_.GetTWStatus(), "GetImagePixelFlavor()",
           CapabilityTriplet(MSG_GETCURRENT, ICAP_PIXELFLAVOR), StatusContext::kCapabilityRead);
    // TWAIN's default when a source does not negotiate it.
    if (flavor == 0xFFFF) {
        flavor = TWPF_CHOCOLATE;
    }
    PageFailure failure;
    if (!LayoutFromImageInfo(info, flavor, format, &failure.message)) {
        return failure;
    }
    // Checked before BeginPage, so an image the file type cannot hold never opens a page. Pixel
    // type and depth must both fit; at 16 bits a sample the advice leaves out .bmp.
    if (!FileTypeHolds(options_.outputFormat, format->pixelType) ||
        !FileTypeHoldsDepth(options_.outputFormat, format->BitsPerSample())) {
        const bool wide = format->BitsPerSample() == 16;
        return {std::string("a ") + FileTypeName(options_.outputFormat) + " file cannot hold the " +
                    DescribeLayout(*format) + " image the source sends; use .png, .tif" + (wide ? "" : ", .bmp") +
                    " or .pnm",
                kExitOutputError};
    }
    console_.Trace("the image: " + DescribeLayout(*format) + (flavor == TWPF_VANILLA ? " (vanilla: zero is white)" : ""));
    return failure;
}

// Fetches on this thread while the pipeline writes, then brings both to an end and settles on one
// outcome. The bar stays off with --verbose, whose line for each strip would break it up.
ExitCode Acquisition::ReceiveStrips(unsigned page, const RowLayout& format, StripPlacer& placer) {
    ProgressBar progress(console_.interactive() && !console_.quiet() && !console_.verbose(), format.height);
    PageFailure failure;
    const StripsEnd end = FetchStrips([](const TW_IMAGEMEMXFER& strip) { return StripDescription(strip); },
                                      [&](const TW_IMAGEMEMXFER& strip) {
                                          const StripPlacer::Result placed = placer.Place(strip);
                                          // Any result but kPlaced stops the fetching, yet only a
                                          // bad strip brings a message of its own; a failed write
                                          // is picked up from the pipeline after the loop.
                                          if (placed == StripPlacer::Result::kBadStrip) {
                                              failure.message = placer.error();
                                          }
                                          if (placed != StripPlacer::Result::kPlaced) {
                                              return false;
                                          }
                                          progress.Update(placer.rowsWritten());
                                          return true;
                                      });
    const bool cancelled = end.interrupted;
    const TW_UINT16 status = end.status;
    // A page abandoned on a cancel need not be written to its end. A
    // failing write came before whatever ended the loop, as the rows came.
    if (cancelled || pipeline_->failed()) {
        pipeline_->Drop();
    } else {
        // The result is not needed, as failed() is asked next. That second question matters: rows
        // still queued when the loop ended may fail only now. The pipeline is also done with the
        // output before its error is read or the page abandoned.
        pipeline_->Finish();
    }
    // Replaces a bad strip's message, since the write error came earlier in the page.
    if (pipeline_->failed()) {
        failure = {output_->error(), kExitOutputError};
    }
    progress.Finish();

    // "120 of 3300 rows" when the length was announced, "120 rows" when it was not.
    const std::string rowsReceived =
        (format.heightKnown ? std::to_string(placer.rowsWritten()) + " of " + std::to_string(format.height) + " rows"
                            : std::to_string(placer.rowsWritten()) + " rows") +
        OfPage(page);
    std::string why;
    ExitCode code = kExitSaved;
    // The order of the cases matters. When a strip is refused or the user interrupts, the status
    // is still that of the last good fetch, or TWRC_SUCCESS if there was none, and would pass for
    // a source failure if it were tested first.
    if (!failure.message.empty()) {
        code = failure.code;
        why = failure.message + OnPage(page);
    } else if (cancelled) {
        code = kExitCancelled;
        why = "cancelled after " + rowsReceived;
    } else if (status == TWRC_CANCEL) {
        Traced(false, status, "FetchData()", TripletName(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET));
        code = kExitCancelled;
        why = "the scan was cancelled in the source after " + rowsReceived;
    } else if (status != TWRC_XFERDONE) {
        Traced(false, status, "FetchData()", TripletName(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET));
        code = kExitTwainFailure;
        why = "the source failed after sending " + rowsReceived + Explain(status);
    } else if (!placer.complete()) {
        // TWRC_XFERDONE is only the source's word that it is done; the rows placed must bear it
        // out.
        code = kExitTwainFailure;
        why = "the source ended the image after " + rowsReceived + " (" + placer.FirstGap() + " never arrived)";
    } else if (placer.rowsWritten() == 0) {
        // complete() alone does not rule out an image without a single row.
        code = kExitTwainFailure;
        why = "the source ended the image before its first row" + OnPage(page);
    }
    return code == kExitSaved ? code : Fail(code, why + "; " + SavedSoFar());
}

// Call it after the last row has reached the judge and before EndPage. A negative coverage never
// counts as blank, and the limit itself is kept: with 0.5, a page of 0.49 is skipped and one of
// 0.5 saved, while a limit of 0 skips nothing.
bool Acquisition::SkippedAsBlank(unsigned page, BlankPageJudge& judge) {
    const double ink = judge.InkPercent();
    console_.Trace("ink coverage" + OfPage(page) + ": " + Percent(ink));
    if (ink < 0 || ink >= options_.blankPercent) {
        return false;
    }
    // Rolled back: the output is cut back to where the page began.
    output_->AbandonPage();
    ++pagesSkipped_;
    // Gives the source's page number, as a skipped page has no number in the output.
    console_.Note(std::string("skipped ") + (options_.batch ? "page " + std::to_string(page) : "the page") +
                  ": blank (" + Percent(ink) + " ink, below " + Percent(options_.blankPercent) + ")");
    return true;
}

}  // namespace scan
