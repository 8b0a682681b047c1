// The virtual document feeder: the sheets loaded at each enable, and the
// batch of transfers announced from them. A batch takes as many sheets as
// CAP_XFERCOUNT allows (all when it is -1); every ended transfer uses one
// sheet, whether its data was taken or not. Discarding the batch leaves the
// remaining sheets in the feeder for the next one.
#ifndef KORVANE_VIRTUAL_SCANNER_FEEDER_H
#define KORVANE_VIRTUAL_SCANNER_FEEDER_H

#include <algorithm>
#include <cstdint>

#include "KorvaneTwain.h"

namespace vscan {

class Feeder {
public:
    void Load(std::uint32_t sheets) {
        sheetsLeft_ = sheets;
        pending_ = 0;
        pagesTaken_ = 0;
    }

    // False when the feeder is empty.
    bool StartBatch(TW_INT16 xferCount) {
        if (sheetsLeft_ == 0) {
            return false;
        }
        const std::uint32_t wanted = xferCount < 0 ? sheetsLeft_ : static_cast<std::uint32_t>(xferCount);
        pending_ = std::min(sheetsLeft_, wanted);
        return pending_ > 0;
    }

    // Ends the current transfer; the transfers still pending.
    std::uint32_t EndTransfer() {
        if (pending_ > 0) {
            --pending_;
            --sheetsLeft_;
            ++pagesTaken_;
        }
        return pending_;
    }

    void DiscardBatch() { pending_ = 0; }

    std::uint32_t Pending() const { return pending_; }
    // The page of the transfer at hand, 1 for the first since the enable.
    std::uint32_t CurrentPage() const { return pagesTaken_ + 1; }

private:
    std::uint32_t sheetsLeft_ = 0;
    std::uint32_t pending_ = 0;
    std::uint32_t pagesTaken_ = 0;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_FEEDER_H
