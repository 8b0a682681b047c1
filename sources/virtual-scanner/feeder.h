// Where the virtual scanner's paper comes from: the page on the flatbed, or
// the sheets loaded into the document feeder at each enable, read on one
// side or, in one pass, on both. A batch takes as many images as
// CAP_XFERCOUNT allows (all when it is -1), each side of a sheet being an
// image; every ended transfer uses its image, whether its data was taken or
// not. Discarding the batch leaves the images not yet begun for the next
// one; a fault (a jam or a cancel) also ends the sheet it struck.
#ifndef KORVANE_VIRTUAL_SCANNER_FEEDER_H
#define KORVANE_VIRTUAL_SCANNER_FEEDER_H

#include <algorithm>
#include <cstdint>

#include "KorvaneTwain.h"

namespace vscan {

// A TWAIN 1.8 condition code, so not among the 1.6 declarations: the
// feeder is jammed.
constexpr TW_UINT16 TWCC_PAPERJAM = 20;

// One image: a side of a sheet (the flatbed's page is sheet 1's front).
struct Image {
    std::uint32_t sheet = 1;
    bool back = false;
    std::uint32_t number = 1;  // 1 for the first image since the enable
    bool fromFeeder = true;
};

class Feeder {
public:
    // `fromFeeder` false: the flatbed, one image of its page per batch.
    void Load(bool fromFeeder, std::uint32_t sheets, bool duplex) {
        fromFeeder_ = fromFeeder;
        sheets_ = sheets;
        sides_ = fromFeeder && duplex ? 2 : 1;
        sidesTaken_ = 0;
        imagesTaken_ = 0;
        pending_ = 0;
    }

    // False when there is nothing to scan.
    bool StartBatch(TW_INT16 xferCount) {
        const std::uint64_t left = fromFeeder_ ? std::uint64_t{sheets_} * sides_ - sidesTaken_ : 1;
        const std::uint64_t wanted = xferCount < 0 ? left : static_cast<std::uint64_t>(xferCount);
        pending_ = static_cast<std::uint32_t>(std::min(left, wanted));
        return pending_ > 0;
    }

    // Ends the current transfer; the transfers still pending.
    std::uint32_t EndTransfer() {
        if (pending_ > 0) {
            --pending_;
            ++imagesTaken_;
            if (fromFeeder_) {
                ++sidesTaken_;
            }
        }
        return pending_;
    }

    void DiscardBatch() { pending_ = 0; }

    // A jammed or cancelled sheet leaves the scanner with the batch: what
    // was not read of it is not offered again.
    void EndBatchAfterFault() {
        if (pending_ > 0) {
            EndTransfer();
        }
        if (fromFeeder_ && sidesTaken_ % sides_ != 0) {
            ++sidesTaken_;
        }
        pending_ = 0;
    }

    std::uint32_t Pending() const { return pending_; }

    // The transfer at hand, or the next one.
    Image Current() const {
        Image image;
        image.sheet = fromFeeder_ ? sidesTaken_ / sides_ + 1 : 1;
        image.back = sidesTaken_ % sides_ == 1;
        image.number = imagesTaken_ + 1;
        image.fromFeeder = fromFeeder_;
        return image;
    }

    // Sheets not yet drawn in: a sheet leaves the feeder when its first
    // side is ready. The flatbed leaves the feeder alone.
    std::uint32_t SheetsLoaded() const {
        if (!fromFeeder_) {
            return sheets_;
        }
        const std::uint64_t begun = std::uint64_t{sidesTaken_} + (pending_ > 0 ? 1 : 0);
        const std::uint64_t drawn = (begun + sides_ - 1) / sides_;
        return static_cast<std::uint32_t>(sheets_ - std::min<std::uint64_t>(sheets_, drawn));
    }

private:
    bool fromFeeder_ = true;
    std::uint32_t sheets_ = 0;
    std::uint32_t sides_ = 1;
    std::uint32_t sidesTaken_ = 0;  // sides of sheets read or passed over
    std::uint32_t imagesTaken_ = 0;
    std::uint32_t pending_ = 0;
};

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_FEEDER_H
