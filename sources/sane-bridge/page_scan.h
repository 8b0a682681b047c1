// One page from SANE, sane_start to SANE_STATUS_EOF, handed to the
// application strip by strip: each DAT_IMAGEMEMXFER is filled with whole
// rows from as many sane_read calls as it takes, whatever size each read
// returns; the bytes of a row begun wait for the next strip. A page of
// unknown length (lines -1) is read one row ahead, so that the strip that
// reaches the end is the one answered TWRC_XFERDONE.
//
// The parameters are the backend's and are checked: single-frame gray or
// RGB of 1, 8 or 16 bits, rows long enough for their pixels. 16-bit
// samples pass in the byte order SANE gives them, the host's.
#ifndef KORVANE_SANE_BRIDGE_PAGE_SCAN_H
#define KORVANE_SANE_BRIDGE_PAGE_SCAN_H

#include <sane/sane.h>

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"
#include "reply.h"

namespace sanebridge {

class PageScan {
public:
    // The session that starts pages also cancels them (sane_cancel).
    explicit PageScan(SANE_Handle handle) : handle_(handle) {}
    PageScan(const PageScan&) = delete;
    PageScan& operator=(const PageScan&) = delete;

    // sane_start, then the parameters; SANE_STATUS_INVAL when they are
    // none this source can pass on.
    SANE_Status Start();

    // Whether the image's samples are inverted on the way, to give the
    // pixel flavor asked for (SANE's 1-bit zero is white, its gray zero black).
    void SetInverted(bool inverted) { inverted_ = inverted; }

    dskit::Reply NextStrip(TW_IMAGEMEMXFER& block);
    void FillImageInfo(TW_IMAGEINFO& info, TW_UINT16 units, double xDpi, double yDpi) const;

    const SANE_Parameters& parameters() const { return parameters_; }
    // All rows arrived, up to SANE_STATUS_EOF.
    bool Complete() const { return eof_ && !failed_; }

private:
    // One sane_read into `at`; GOOD with the bytes read, or the status.
    SANE_Status Read(unsigned char* at, std::size_t wanted, std::size_t& got);
    // Reads until `buffer` holds `target` bytes or the page ends.
    SANE_Status Fill(unsigned char* buffer, std::size_t target, std::size_t& filled);
    bool Check() const;
    dskit::Reply Fail(dskit::Reply reply);

    SANE_Handle handle_;
    SANE_Parameters parameters_{};
    bool started_ = false;
    bool inverted_ = false;
    std::vector<unsigned char> carry_;  // a row read ahead, or begun
    std::size_t carried_ = 0;
    std::int64_t rowsDone_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    bool done_ = false;  // TWRC_XFERDONE was answered
};

}  // namespace sanebridge

#endif  // KORVANE_SANE_BRIDGE_PAGE_SCAN_H
