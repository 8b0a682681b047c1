// The pages of one enable: the first, and in a batch every further one the
// source holds (NextImage), up to the count asked for. No page is left
// behind without a word: whatever the source still holds when the scan
// ends is counted in a warning.
#include "acquisition.h"

namespace scan {

namespace {

std::string PendingTriplet() { return TripletName(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER); }

// 0xFFFF is TWAIN's count for "more, but unknown how many", so it must not be printed as 65535.
std::string Pages(TW_UINT16 count) {
    if (count == 0xFFFF) {
        return "more pages (it cannot tell how many)";
    }
    return std::to_string(count) + (count == 1 ? " more page" : " more pages");
}

}  // namespace

// Every way out ends the transfer that TakePage left open, through EndImage or NextImage. Pages
// are counted as scanned, blank ones included: with a batch count of 3 and page 2 blank, the scan
// stops after page 3 with two saved.
ExitCode Acquisition::TakePages() {
    for (unsigned page = 1;; ++page) {
        const ExitCode taken = TakePage(page);
        if (taken != kExitSaved) {
            EndImage();
            return taken;
        }
        // A batchCount of 0 sets no limit.
        const bool lastAsked = !options_.batch || (options_.batchCount > 0 &&
                                                   page == static_cast<unsigned>(options_.batchCount));
        if (lastAsked) {
            EndImage();
            WarnOfLeftovers(twain_.GetPendingCount());
            return kExitSaved;
        }
        // Asked before NextImage, so no further page is requested after an interrupt. After the
        // last page asked for, an interrupt no longer matters: the scan has already returned as
        // saved.
        if (interrupt_.requested()) {
            EndImage();
            return Fail(kExitCancelled, "cancelled after page " + std::to_string(page) + "; " + SavedSoFar());
        }
        const bool more = twain_.NextImage() != FALSE;
        const TW_UINT16 status = twain_.GetTWStatus();
        // False with TWRC_SUCCESS is the normal end of a batch, not a failure.
        Traced(more || status == TWRC_SUCCESS, status,
               "NextImage(): " + (more ? Pages(twain_.GetPendingCount()) + " to come"
                                       : std::string(status == TWRC_SUCCESS ? "the batch is over" : "failed")),
               PendingTriplet());
        if (more) {
            continue;
        }
        if (status == TWRC_SUCCESS) {
            // NextImage has already ended the transfer and found nothing pending, so 0 leaves only
            // the feeder to check.
            WarnOfLeftovers(0);
            return kExitSaved;
        }
        // The page is still outstanding: end it, with what the source holds.
        const std::string why = Explain(status);
        // The reason is fetched before this call, because the condition code belongs to the latest
        // operation and ending the image would replace it.
        EndImage();
        return Fail(kExitTwainFailure, "the source could not go on after page " + std::to_string(page) + why +
                                           "; " + SavedSoFar());
    }
}

// A failure here is only traced, so it cannot hide the result the caller is about to report.
void Acquisition::EndImage() {
    const bool ended = twain_.EndImage() != FALSE;
    const TW_UINT16 discarded = ended ? twain_.GetPendingCount() : 0;
    // EndImage sends MSG_RESET only when the source held more.
    const std::string triplets = discarded != 0 ? PendingTriplet() + ", then MSG_RESET (" +
                                                      Pages(discarded) + " discarded)"
                                                : PendingTriplet();
    Traced(ended, twain_.GetTWStatus(), "EndImage()", triplets);
}

// Pages known to be discarded are warned of first, and the feeder is then not asked, so there is
// one warning at most. A feeder that gives no answer (0xFFFF) brings none.
void Acquisition::WarnOfLeftovers(TW_UINT16 discarded) {
    const std::string hint = !options_.batch ? "; scan every page with --batch"
                             : options_.batchCount > 0 ? " (--batch-count " + std::to_string(options_.batchCount) + ")"
                                                       : std::string();
    if (discarded != 0) {
        console_.Error("warning: the source held " + Pages(discarded) + " that were not scanned" + hint);
        return;
    }
    const TW_UINT16 loaded = twain_.GetFeederLoaded();
    Traced(loaded != 0xFFFF, twain_.GetTWStatus(), "GetFeederLoaded()",
           CapabilityTriplet(MSG_GETCURRENT, CAP_FEEDERLOADED), StatusContext::kCapabilityRead);
    if (loaded == 1) {
        console_.Error("warning: the document feeder still holds sheets that were not scanned" + hint);
    }
}

// Without a clear answer the result is false: a disabled feeder, or 0xFFFF from either call, does
// not count as empty.
bool Acquisition::FeederEmpty() {
    const TW_UINT16 feeder = twain_.GetFeederEnabled();
    Traced(feeder != 0xFFFF, twain_.GetTWStatus(), "GetFeederEnabled()",
           CapabilityTriplet(MSG_GETCURRENT, CAP_FEEDERENABLED), StatusContext::kCapabilityRead);
    if (feeder != 1) {
        return false;
    }
    const TW_UINT16 loaded = twain_.GetFeederLoaded();
    Traced(loaded != 0xFFFF, twain_.GetTWStatus(), "GetFeederLoaded()",
           CapabilityTriplet(MSG_GETCURRENT, CAP_FEEDERLOADED), StatusContext::kCapabilityRead);
    return loaded == 0;
}

}  // namespace scan
