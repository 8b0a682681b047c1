// Feeder batches from the virtual scanner through the library, the way a
// host takes them: the first page on its ready event, every further one
// with NextImage; each page checked byte for byte against the chart for the
// sheet and side it should be. The scenarios are shared by the program that
// runs through our Linux manager and the one under Wine's own manager, so
// both managers are held to the same answers.
#ifndef KORVANE_TESTS_VIRTUAL_SCANNER_BATCH_CHECK_H
#define KORVANE_TESTS_VIRTUAL_SCANNER_BATCH_CHECK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Korvane.h"
#include "image_check.h"
#include "scoped_env.h"

namespace testhost {

constexpr const char* kVirtualScanner = "Korvane Virtual Scanner";
// Far beyond any page at 50 dpi; a lost event fails instead of hanging.
constexpr DWORD kPageWaitMs = 15000;
// A TWAIN 1.8 condition code the virtual scanner reports for a jam.
constexpr TW_UINT16 kPaperJam = 20;

struct SheetSide {
    std::uint32_t sheet;
    vscan::chart::Side side;
};

inline std::vector<SheetSide> SidesOf(std::uint32_t sheets, bool duplex) {
    std::vector<SheetSide> sides;
    for (std::uint32_t sheet = 1; sheet <= sheets; ++sheet) {
        sides.push_back({sheet, vscan::chart::Side::Front});
        if (duplex) {
            sides.push_back({sheet, vscan::chart::Side::Back});
        }
    }
    return sides;
}

// A manager that can also ask the source for its condition code.
class BatchManager : public CMemBufDSManager {
public:
    using CMemBufDSManager::CMemBufDSManager;
    TW_UINT16 SourceCondition() {
        TW_STATUS status{};
        status.ConditionCode = 0xffff;
        DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
};

struct TakenPage {
    TW_IMAGEINFO info{};
    std::vector<Strip> strips;
    TW_UINT16 statusAfterData = 0xffff;
    TW_UINT16 condition = TWCC_SUCCESS;  // the source's, when the data did not complete
    BOOL more = FALSE;                   // NextImage's answer after the page
    TW_UINT16 statusAfterNext = 0xffff;
    TW_UINT16 pendingAfterNext = 0xffff;
};

// Takes the batch until NextImage says it is over; a page that does not
// complete is still ended with NextImage, which tells whether the source
// went on. `limit` stops a source that never ends.
inline std::vector<TakenPage> TakeBatch(BatchManager& manager, std::size_t limit = 40) {
    std::vector<TakenPage> pages;
    if (manager.WaitTillDSReadyFor(kPageWaitMs) != KORVANE_WAIT_DONE) {
        ADD_FAILURE() << "no page was announced";
        return pages;
    }
    while (pages.size() < limit) {
        TakenPage page;
        EXPECT_TRUE(manager.GetImageInfo(page.info));
        if (!manager.StartImage()) {
            ADD_FAILURE() << "StartImage of page " << pages.size() + 1 << ": status " << manager.GetTWStatus();
            break;
        }
        while (TW_IMAGEMEMXFER* strip = manager.FetchData()) {
            const auto* data = static_cast<const unsigned char*>(strip->Memory.TheMem);
            page.strips.push_back(Strip{*strip, std::vector<unsigned char>(data, data + strip->BytesWritten)});
        }
        page.statusAfterData = manager.GetTWStatus();
        if (page.statusAfterData != TWRC_XFERDONE) {
            page.condition = manager.SourceCondition();
        }
        page.more = manager.NextImage();
        page.statusAfterNext = manager.GetTWStatus();
        page.pendingAfterNext = manager.GetPendingCount();
        pages.push_back(page);
        if (!page.more) {
            break;
        }
    }
    return pages;
}

// The pages that completed are the expected sides in order, every byte
// right, each followed by NextImage's count of the pages still to come.
inline void ExpectPages(const std::vector<TakenPage>& pages, const std::vector<SheetSide>& expected,
                        std::size_t batch) {
    ASSERT_LE(pages.size(), expected.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TakenPage& page = pages[i];
        const SheetSide& want = expected[i];
        const std::string which = "page " + std::to_string(i + 1) + ": sheet " + std::to_string(want.sheet) +
                                  (want.side == vscan::chart::Side::Back ? " back" : " front");
        if (page.statusAfterData != TWRC_XFERDONE) {
            continue;
        }
        EXPECT_TRUE(StripsMatchChart(page.strips, ChartOf(page.info, TWPF_CHOCOLATE, want.sheet), want.side)) << which;
        const bool last = i + 1 == batch;
        EXPECT_EQ(page.more, last ? FALSE : TRUE) << which;
        EXPECT_EQ(page.pendingAfterNext, batch - i - 1) << which;
        EXPECT_EQ(page.statusAfterNext, TWRC_SUCCESS) << which;
    }
}

// Opens the scanner at 50 dpi (small pages), simplex or duplex.
inline void OpenForBatch(BatchManager& manager, bool duplex) {
    ASSERT_TRUE(manager.OpenDS(kVirtualScanner)) << "status " << manager.GetTWStatus();
    ASSERT_TRUE(manager.SetImageXRes(FloatToFIX32(50)));
    ASSERT_TRUE(manager.SetImageYRes(FloatToFIX32(50)));
    EXPECT_EQ(manager.GetDuplex(), TWDX_1PASSDUPLEX);
    ASSERT_TRUE(manager.SetDuplexEnabled(duplex ? TRUE : FALSE));
    EXPECT_EQ(manager.GetDuplexEnabled(), duplex ? 1 : 0);
}

inline void EndBatchAndClose(BatchManager& manager) {
    EXPECT_FALSE(manager.DSIsReady());
    EXPECT_TRUE(manager.EndTransfer()) << "status " << manager.GetTWStatus();
    EXPECT_TRUE(manager.CloseDS()) << "status " << manager.GetTWStatus();
    EXPECT_FALSE(manager.DSIsOpen());
}

// Five sheets, every page taken with NextImage, the feeder empty after.
inline void FiveSheetBatch(HWND host, bool duplex) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    BatchManager manager(host);
    OpenForBatch(manager, duplex);
    EXPECT_EQ(manager.GetFeederEnabled(), 1);
    EXPECT_EQ(manager.GetFeederLoaded(), 1);
    ASSERT_TRUE(manager.StartTransfer(FALSE)) << "status " << manager.GetTWStatus();
    const std::vector<SheetSide> expected = SidesOf(5, duplex);
    const std::vector<TakenPage> pages = TakeBatch(manager);
    ASSERT_EQ(pages.size(), expected.size());
    for (const TakenPage& page : pages) {
        EXPECT_EQ(page.statusAfterData, TWRC_XFERDONE);
    }
    ExpectPages(pages, expected, expected.size());
    EXPECT_EQ(manager.GetFeederLoaded(), 0);
    EndBatchAndClose(manager);
}

// A count of 2 of five sheets: two pages (one sheet in duplex), then the
// batch is over with sheets left in the feeder.
inline void TransferCountOfTwo(HWND host, bool duplex) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    BatchManager manager(host);
    OpenForBatch(manager, duplex);
    ASSERT_TRUE(manager.SetXferCount(2));
    EXPECT_EQ(manager.GetXferCount(), 2);
    ASSERT_TRUE(manager.StartTransfer(FALSE)) << "status " << manager.GetTWStatus();
    const std::vector<TakenPage> pages = TakeBatch(manager);
    ASSERT_EQ(pages.size(), 2u);
    ExpectPages(pages, SidesOf(5, duplex), 2);
    EXPECT_EQ(manager.GetFeederLoaded(), 1);
    EndBatchAndClose(manager);
}

// The enable is refused; the source stays open and says the feeder is empty.
inline void EmptyFeeder(HWND host) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "0");
    BatchManager manager(host);
    ASSERT_TRUE(manager.OpenDS(kVirtualScanner)) << "status " << manager.GetTWStatus();
    EXPECT_EQ(manager.GetFeederLoaded(), 0);
    EXPECT_FALSE(manager.StartTransfer(FALSE));
    EXPECT_EQ(manager.GetTWStatus(), TWRC_FAILURE);
    EXPECT_EQ(manager.SourceCondition(), TWCC_BUMMER);
    EXPECT_EQ(manager.WaitTillDSReadyFor(0), KORVANE_WAIT_FAILED) << "not enabled: nothing to wait for";
    EXPECT_TRUE(manager.DSIsOpen());
    EXPECT_TRUE(manager.CloseDS()) << "status " << manager.GetTWStatus();
}

// Sheets 1 and 2 whole; sheet 3 fails with the jam's condition code after
// the rows before its middle, and the source ends the batch there.
inline void JamOnSheetThree(HWND host) {
    ScopedEnv env;
    env.Set("KORVANE_VS_PAGES", "5");
    env.Set("KORVANE_VS_JAM_SHEET", "3");
    env.Set("KORVANE_VS_STRIP_ROWS", "64");
    BatchManager manager(host);
    OpenForBatch(manager, false);
    ASSERT_TRUE(manager.StartTransfer(FALSE)) << "status " << manager.GetTWStatus();
    const std::vector<TakenPage> pages = TakeBatch(manager);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].statusAfterData, TWRC_XFERDONE);
    EXPECT_EQ(pages[1].statusAfterData, TWRC_XFERDONE);
    ExpectPages(pages, SidesOf(5, false), 5);
    const TakenPage& jammed = pages[2];
    EXPECT_EQ(jammed.statusAfterData, TWRC_FAILURE);
    EXPECT_EQ(jammed.condition, kPaperJam);
    EXPECT_EQ(jammed.strips.size(), 4u) << "584 rows in strips of 64: the fifth reaches the middle";
    EXPECT_TRUE(StripsMatchChart(jammed.strips, ChartOf(jammed.info, TWPF_CHOCOLATE, 3), vscan::chart::Side::Front,
                                 false));
    EXPECT_FALSE(jammed.more);
    EXPECT_EQ(jammed.statusAfterNext, TWRC_SUCCESS) << "the batch is over, not a failure of MSG_ENDXFER";
    EXPECT_EQ(jammed.pendingAfterNext, 0);
    EXPECT_EQ(manager.GetFeederLoaded(), 1);
    EndBatchAndClose(manager);
}

}  // namespace testhost

#endif  // KORVANE_TESTS_VIRTUAL_SCANNER_BATCH_CHECK_H
