// Where the pages of a scan go: one file, one file per page named from a
// batch pattern, or the pages of one multi-page TIFF or PDF. Each page appears
// only once it is complete; a page abandoned midway leaves nothing of
// itself and the pages saved before it as they were.
#ifndef KORVANE_SCAN_PAGE_OUTPUT_H
#define KORVANE_SCAN_PAGE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "row_layout.h"
#include "options.h"
#include "output_file.h"
#include "row_sink.h"

namespace scan {

class PageOutput : public RowSink {
public:
    // Creates what the first page needs, so that a destination that cannot
    // be written stops the tool before anything is scanned.
    virtual bool Prepare() = 0;
    // Page `page` (1 for the first) of this format begins; its rows follow
    // through WriteRow.
    virtual bool BeginPage(unsigned page, const RowLayout& format) = 0;
    // The page's rows are all there: it is saved (a file of its own takes
    // its name now).
    virtual bool EndPage() = 0;
    // The page begun is dropped.
    virtual void AbandonPage() = 0;
    // In place of BeginPage and the rows: page `page` as one complete JPEG
    // stream, kept as it is where the format holds JPEG data
    // (FileTypeKeepsJpegStreams); EndPage or AbandonPage follow.
    virtual bool BeginJpegPage(unsigned page, const RowLayout& format, const std::uint8_t* data, std::size_t size) {
        (void)page;
        (void)format;
        (void)data;
        (void)size;
        return Fail("this output does not keep JPEG streams");
    }
    // After the last page: a file holding many pages takes its name. Only
    // with at least one page ended.
    virtual bool Finish() = 0;
    // A page as the messages name it: "page-003.png", "book.tif, page 3".
    virtual std::string PageName(unsigned page) const = 0;
    // What the first `pages` pages were saved as, for a closing message.
    virtual std::string Saved(unsigned pages) const = 0;
    // True when nothing is saved before Finish.
    virtual bool SavesAtFinish() const = 0;
    // Once the run is over (after Finish, or in its place): drops what was
    // not saved, so that standard output written in place holds what it
    // held before.
    virtual void DropUnsaved() = 0;

    const std::string& error() const { return error_; }
    // Why a destination written in place could not be cut back, so that it
    // holds part of an image; empty when none.
    const std::string& cutFailure() const { return cutFailure_; }

protected:
    bool Fail(const std::string& message) {
        error_ = message;
        return false;
    }
    void Discard(OutputFile& file) {
        std::string why;
        if (!file.Discard(&why) && cutFailure_.empty()) {
            cutFailure_ = why;
        }
    }

private:
    std::string error_;
    std::string cutFailure_;
};

std::unique_ptr<PageOutput> MakePageOutput(const Options& options);

}  // namespace scan

#endif  // KORVANE_SCAN_PAGE_OUTPUT_H
