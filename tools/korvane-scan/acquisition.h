// One scan from end to end: choose and open the source, apply the
// settings, enable it, wait for the image, take it strip by strip into the
// output file, and close the source again on every path.
#ifndef KORVANE_SCAN_ACQUISITION_H
#define KORVANE_SCAN_ACQUISITION_H

#include <string>

#include "blank_page.h"
#include "console.h"
#include "exit_codes.h"
#include "interrupt_watch.h"
#include "options.h"
#include "page_output.h"
#include "row_layout.h"
#include "row_pipeline.h"
#include "scan_manager.h"
#include "strip_placer.h"
#include "twain_names.h"

namespace scan {

class Acquisition {
public:
    Acquisition(ScanManager& twain, const Options& options, const Console& console,
                const InterruptWatch& interrupt);
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Reports its failures on the console and returns the exit code.
    ExitCode Run();

private:
    // Closes the source on every way out, exceptions included: the
    // manager's destructor leaves an open source open.
    struct CloseOnExit {
        Acquisition& acquisition;
        ~CloseOnExit() { acquisition.CloseSource(); }
    };

    ExitCode OpenSource();
    // acquisition_listing.cpp: what the source accepts, on standard output.
    ExitCode ListOptions();
    ExitCode OpenByName(const std::string& name);
    // acquisition_settings.cpp
    ExitCode ApplySettings();
    ExitCode ApplyMode();
    ExitCode MeasureInInches();
    ExitCode ApplyResolution();
    ExitCode ApplyArea();
    ExitCode ApplyLevels();
    ExitCode ApplyTransferCompression();
    void HideIndicators();
    ExitCode ApplyFeeder();
    // "; it accepts 50 to 1200 dpi", from what the source offers for `cap`;
    // empty when it does not say.
    std::string Accepts(TW_UINT16 cap, const char* verb, std::string (*word)(double), const char* unit = "");

    ExitCode Scan();

    // acquisition_page.cpp
    struct PageFailure {
        std::string message;  // empty: none
        ExitCode code = kExitTwainFailure;
    };
    ExitCode TakePage(unsigned page);
    // The image information and pixel flavor, as the writers take them.
    PageFailure ReadPageLayout(RowLayout* format);
    // How a page's run of FetchData calls ended.
    struct StripsEnd {
        bool interrupted = false;  // by the user (a signal, Ctrl+C)
        TW_UINT16 status = TWRC_SUCCESS;  // the last FetchData's
    };
    // Fetches strips until the source ends the image, the user interrupts,
    // or `take` returns false for a strip; `describe` names a strip for
    // --verbose and runs only then: a page has thousands of strips.
    template <typename Describe, typename Take>
    StripsEnd FetchStrips(Describe describe, Take take);
    // Every strip of the page into `placer`; reports a failure itself.
    ExitCode ReceiveStrips(unsigned page, const RowLayout& format, StripPlacer& placer);
    // acquisition_compressed_page.cpp: a page that comes as JPEG.
    ExitCode TakeCompressedPage(unsigned page, unsigned outputPage, RowLayout format);
    // Rolls the page back when it is blank, and says so.
    bool SkippedAsBlank(unsigned page, BlankPageJudge& judge);
    void CloseSource();

    // acquisition_pages.cpp
    ExitCode TakePages();
    // Ends the image at hand and whatever the source still holds.
    void EndImage();
    // Warns of pages the source held beyond those scanned: `discarded` as
    // EndImage counted them, else sheets left in the feeder.
    void WarnOfLeftovers(TW_UINT16 discarded);
    // True when the source scans from its feeder and the feeder is empty.
    bool FeederEmpty();
    // " on page 3" in a batch, nothing for a single scan.
    std::string OnPage(unsigned page) const;
    std::string OfPage(unsigned page) const;
    // "nothing was saved", "kept 2 pages, page-1.png to page-2.png".
    std::string SavedSoFar() const;

    // The failing call's code, to append to a message: ": the value is out
    // of range (TWRC_FAILURE, TWCC_BADVALUE)"; asks for the condition code
    // when the call reported TWRC_FAILURE.
    std::string Explain(TW_UINT16 status, StatusContext context = StatusContext::kCall);
    // Prints the request and its result with --verbose; returns `ok`.
    bool Traced(bool ok, TW_UINT16 status, const std::string& call, const std::string& triplet,
                StatusContext context = StatusContext::kCall);
    ExitCode Fail(ExitCode code, const std::string& message);

    ScanManager& twain_;
    const Options& options_;
    const Console& console_;
    const InterruptWatch& interrupt_;
    PageOutput* output_ = nullptr;
    // Takes each page's rows to output_ on a thread of its own.
    RowPipeline* pipeline_ = nullptr;
    unsigned pagesSaved_ = 0;
    unsigned pagesSkipped_ = 0;
};

template <typename Describe, typename Take>
Acquisition::StripsEnd Acquisition::FetchStrips(Describe describe, Take take) {
    StripsEnd end;
    for (;;) {
        if (interrupt_.requested()) {
            end.interrupted = true;
            return end;
        }
        const TW_IMAGEMEMXFER* strip = twain_.FetchData();
        end.status = twain_.GetTWStatus();
        if (strip == nullptr) {
            return end;
        }
        if (console_.verbose()) {
            Traced(true, end.status, "FetchData(): " + describe(*strip),
                   TripletName(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET));
        }
        if (!take(*strip)) {
            return end;
        }
    }
}

}  // namespace scan

#endif  // KORVANE_SCAN_ACQUISITION_H
