// A page the source sends as JPEG: its strips gathered, then saved as the
// source's own stream where the output holds JPEG and the stream is whole,
// or decoded into rows and saved as asked. The output sees the page only
// once all of it has come, so a failed transfer leaves nothing to undo.
#include "acquisition.h"
#include "blank_page.h"
#include "compressed_page.h"
#include "file_type.h"
#include "output_file.h"

namespace scan {

namespace {

// Rows that go nowhere: a page kept as its stream is judged blank or not
// from its decoded rows alone.
class NoRows : public RowSink {
public:
    bool WriteRow(const std::uint8_t*) override { return true; }
};

std::string Bytes(std::size_t size) { return std::to_string(size) + (size == 1 ? " byte" : " bytes"); }

}  // namespace

ExitCode Acquisition::TakeCompressedPage(unsigned page, unsigned outputPage, RowLayout format) {
    CompressedPage data(format);
    std::string failure;
    const StripsEnd end = FetchStrips(
        [](const TW_IMAGEMEMXFER& strip) { return Bytes(strip.BytesWritten) + " of JPEG"; },
        [&](const TW_IMAGEMEMXFER& strip) {
            if (!data.Add(strip)) {
                failure = data.error();
                return false;
            }
            return true;
        });
    const bool cancelled = end.interrupted;
    const TW_UINT16 status = end.status;
    const std::string received = Bytes(data.size()) + " of JPEG" + OfPage(page);
    if (!failure.empty()) {
        return Fail(kExitTwainFailure, failure + OnPage(page) + "; " + SavedSoFar());
    }
    if (cancelled) {
        return Fail(kExitCancelled, "cancelled after " + received + "; " + SavedSoFar());
    }
    if (status != TWRC_XFERDONE) {
        Traced(false, status, "FetchData()", TripletName(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET));
        const std::string why = status == TWRC_CANCEL ? "the scan was cancelled in the source after " + received
                                                      : "the source failed after sending " + received + Explain(status);
        return Fail(status == TWRC_CANCEL ? kExitCancelled : kExitTwainFailure, why + "; " + SavedSoFar());
    }
    if (!data.Examine()) {
        return Fail(kExitTwainFailure, data.error() + OnPage(page) + "; " + SavedSoFar());
    }
    format.height = data.height();
    format.heightKnown = true;
    const bool kept = data.IsOneStream() && FileTypeKeepsJpegStreams(options_.outputFormat);
    console_.Trace("the page came as " + (data.IsOneStream() ? std::string("one JPEG stream") :
                                          std::to_string(data.strips()) + " JPEG streams, one per strip") +
                   " of " + Bytes(data.size()) + (kept ? ", kept as it came" : ", decoded"));

    NoRows nowhere;
    BlankPageJudge judge(format, kept ? static_cast<RowSink&>(nowhere) : *output_);
    RowSink& rows = options_.skipBlank ? static_cast<RowSink&>(judge) : *output_;
    const bool begun = kept ? output_->BeginJpegPage(outputPage, format, data.bytes().data(), data.size())
                            : output_->BeginPage(outputPage, format);
    if (!begun) {
        return Fail(kExitOutputError, output_->error() + OnPage(page) + "; " + SavedSoFar());
    }
    // A kept stream is decoded only to be judged; decoded rows go to the
    // writers on the pipeline's thread, as a page of rows does.
    bool decoded = true;
    if (kept && options_.skipBlank) {
        decoded = data.Decode(judge);
    } else if (!kept) {
        pipeline_->Begin(rows, format.RowBytes());
        decoded = data.Decode(*pipeline_);
        if (decoded) {
            decoded = pipeline_->Finish();
        } else {
            pipeline_->Drop();
        }
    }
    if (!decoded) {
        output_->AbandonPage();
        return data.error().empty()
                   ? Fail(kExitOutputError, output_->error() + OnPage(page) + "; " + SavedSoFar())
                   : Fail(kExitTwainFailure, data.error() + OnPage(page) + "; " + SavedSoFar());
    }
    if (options_.skipBlank && SkippedAsBlank(page, judge)) {
        return kExitSaved;
    }
    if (!output_->EndPage()) {
        return Fail(kExitOutputError, output_->error() + OnPage(page) + "; " + SavedSoFar());
    }
    ++pagesSaved_;
    const char* verb = output_->SavesAtFinish() ? "scanned " : (IsStandardOutput(options_.outputPath) ? "wrote to " : "saved ");
    console_.Note(verb + output_->PageName(outputPage) + ": " + DescribeLayout(format) +
                  (kept ? " (the source's JPEG, as it came)" : " (decoded from the source's JPEG)"));
    return kExitSaved;
}

}  // namespace scan
