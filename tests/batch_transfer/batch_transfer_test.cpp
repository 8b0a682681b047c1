// A batch: the pages a source holds after one ready event, taken with
// NextImage. What the source receives page by page, the Count it reports,
// the one buffer of the memory manager, and every way a batch can end.
#include <gtest/gtest.h>

#include <vector>

#include "manager_fixture.h"

using namespace testhost;

namespace {

using MemManager = testhost::MemProbe<CMemBufDSManager>;

// Each column takes three bytes, so a row is 40 * 3 = 120 bytes and a full strip 4 * 120 = 480.
// TakePage counts on these numbers: 10 rows come as three strips, and a change here must be
// carried over to its strip count and to the triplet lists below.
Image Page() {
    Image image;
    image.columns = 40;
    image.bytesPerRow = 120;
    image.rows = 10;
    image.rowsPerStrip = 4;  // strips of 4, 4 and 2 rows
    return image;
}

class Batch : public testhost::ManagerFixture<MemManager> {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        dsm().SetImage(Page());
    }
    // Every strip of the current page, each row checked against the image
    // the source serves; the status after the last.
    void TakePage(int page) {
        int strips = 0;
        // FetchData returns null both when the page is complete and when it fails, so the loop's
        // end proves nothing by itself; the status check after it tells the two apart.
        while (TW_IMAGEMEMXFER* strip = manager->FetchData()) {
            const auto* data = static_cast<const unsigned char*>(strip->Memory.TheMem);
            for (TW_UINT32 r = 0; r < strip->Rows; ++r) {
                for (TW_UINT32 x = 0; x < strip->BytesPerRow; ++x) {
                    // YOffset is the strip's first row within the page: the third strip starts at
                    // 8, so its r = 1 is compared with image row 9. A failed ASSERT leaves
                    // TakePage alone, and the calling test goes on.
                    ASSERT_EQ(data[r * strip->BytesPerRow + x], ImageByte(strip->YOffset + r, x))
                        << "page " << page << " row " << strip->YOffset + r;
                }
            }
            ++strips;
        }
        EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE) << "page " << page;
        EXPECT_EQ(strips, 3) << "page " << page;
    }
};

TEST_F(Batch, EveryPageOfOneReadyEventWithOneBuffer) {
    // Each successful MSG_ENDXFER takes the next number from this queue, so the third page is the
    // one that ends the batch.
    dsm().QueuePendingCounts({2, 1, 0});
    MakeReady();
    // Through the base class: the memory manager's buffer is still looked after.
    CDSManager& base = *manager;
    std::vector<BOOL> results;
    std::vector<TW_UINT16> counts;
    for (int page = 1; page <= 3; ++page) {
        ASSERT_TRUE(manager->StartImage()) << "page " << page;
        TakePage(page);
        // Called through CDSManager, NextImage still reaches EndBatchPage by its dynamic_cast;
        // without that, the kept-buffer flag would stay FALSE and StartImage would allocate anew
        // for each page.
        results.push_back(base.NextImage());
        counts.push_back(base.GetPendingCount());
    }
    EXPECT_EQ(results, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
    EXPECT_EQ(counts, (std::vector<TW_UINT16>{2, 1, 0}));
    // A page costs one setup request, three strips and one end. The fourth FetchData of TakePage
    // adds nothing, because xferDone makes it answer without calling the source.
    const std::vector<Triplet> page = {kSetupMemXfer, kImageMemXfer, kImageMemXfer, kImageMemXfer, kEndXfer};
    std::vector<Triplet> batch;
    for (int i = 0; i < 3; ++i) {
        batch.insert(batch.end(), page.begin(), page.end());
    }
    EXPECT_EQ(Sent(), batch) << "MSG_ENDXFER alone, no MSG_RESET, no new ready event";
    TW_MEMREF buffer = nullptr;
    for (const Call& call : dsm().Calls()) {
        if (call.triplet == kImageMemXfer) {
            const TW_MEMREF mem = call.RecordAs<TW_IMAGEMEMXFER>().Memory.TheMem;
            // The first strip's address becomes the reference for the other eight strips of the
            // batch.
            buffer = buffer == nullptr ? mem : buffer;
            EXPECT_EQ(mem, buffer) << "one buffer for every page";
        }
    }
    // NextImage returns FALSE for a finished batch and for a failure alike; TWRC_SUCCESS is what
    // marks the finished one.
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS) << "the batch is over, not failed";
    EXPECT_FALSE(manager->DSIsReady());
    EXPECT_FALSE(manager->xferActive);
    EXPECT_TRUE(manager->dsEnabled);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << "released with the batch";
    dsm().ClearLog();
    EXPECT_TRUE(manager->EndTransfer());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kDisableDs})) << "no image left to end";
}

TEST_F(Batch, TheCountDecidesWhetherTheSourceIsReadyAgain) {
    struct Case {
        TW_UINT16 count;
        BOOL result;
    } cases[] = {{0, FALSE}, {4, TRUE}, {0xFFFF, TRUE}};
    for (const Case& c : cases) {
        dsm().QueuePendingCounts({c.count});
        MakeReady();
        ASSERT_TRUE(manager->StartImage());
        // Set by hand, as no strip is fetched here; otherwise the flag would be FALSE already and
        // its reset by NextImage could not be seen.
        manager->xferDone = TRUE;
        dsm().ClearLog();
        EXPECT_EQ(manager->NextImage(), c.result) << c.count;
        EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer})) << c.count;
        EXPECT_EQ(manager->GetPendingCount(), c.count);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS) << c.count;
        EXPECT_EQ(manager->DSIsReady(), c.result) << c.count;
        EXPECT_EQ(manager->xferActive, c.result) << c.count;
        EXPECT_FALSE(manager->xferDone) << c.count << ": the next page starts afresh";
        // The buffer lives on exactly when another page follows: a Count of 4 or 0xFFFF keeps it,
        // 0 frees it.
        EXPECT_EQ(manager->imageBlock.Memory.TheMem != nullptr, c.result != FALSE) << c.count;
        EXPECT_TRUE(manager->dsEnabled) << c.count;
        // Whatever is left is discarded as EndImage always does.
        EXPECT_TRUE(manager->EndTransfer()) << c.count;
        EXPECT_TRUE(manager->CloseDS()) << c.count;
        EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << c.count;
    }
}

TEST_F(Batch, NextImageWithoutAnOutstandingTransferIsRefused) {
    OpenAndEnable();
    // A made-up count that no source reported: it survives only if NextImage returns before it
    // touches pendingCount.
    manager->pendingCount = 7;
    EXPECT_FALSE(manager->NextImage());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(dsm().Calls().empty());
    EXPECT_EQ(manager->GetPendingCount(), 7) << "nothing reported, nothing changed";
}

TEST_F(Batch, ARefusedEndXferLeavesThePageToBeEndedAndTheSourceToBeClosed) {
    dsm().QueuePendingCounts({2});
    MakeReady();
    ASSERT_TRUE(manager->StartImage());
    TakePage(1);
    // One refusal for the next MSG_ENDXFER. It brings no Count, so the queued 2 is still there for
    // the retry by EndImage further down.
    dsm().QueueResult(kEndXfer, TWRC_FAILURE);
    dsm().ClearLog();
    EXPECT_FALSE(manager->NextImage());
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
    EXPECT_EQ(manager->GetPendingCount(), 0) << "no Count came";
    EXPECT_TRUE(manager->DSIsReady());
    EXPECT_TRUE(manager->xferActive);
    EXPECT_TRUE(manager->xferDone) << "the page is still the delivered one";
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr);
    dsm().ClearLog();
    // This works because the refused NextImage left xferActive set; had it been cleared, EndImage
    // would answer TWCC_SEQERROR and the source would keep its transfer.
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer, kResetXfers})) << "the rest discarded";
    EXPECT_EQ(manager->GetPendingCount(), 2) << "what EndImage discarded";
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    EXPECT_TRUE(manager->CloseDS());
}

// The user cancels in the source while the second page is transferred; the
// host ends the batch either way a host would.
TEST_F(Batch, ACancelBetweenPagesEndsTheBatchCleanly) {
    struct Case {
        const char* name;
        bool endWithNextImage;
        TW_UINT16 countAfterCancel;
        std::vector<Triplet> sent;
    } cases[] = {{"EndImage", false, 1, {kEndXfer, kResetXfers}},
                 {"NextImage, the source dropping the rest", true, 0, {kEndXfer}}};
    for (const Case& c : cases) {
        // Takes back the cancel that the previous case set, since the first page must come through
        // whole.
        dsm().SetCancelAtStrip(0);
        // The 2 answers the NextImage after page one, the second number whichever call ends the
        // cancelled page. With 1 left, EndImage has to add MSG_RESET; with 0, MSG_ENDXFER is
        // enough.
        dsm().QueuePendingCounts({2, c.countAfterCancel});
        MakeReady();
        ASSERT_TRUE(manager->StartImage()) << c.name;
        TakePage(1);
        ASSERT_TRUE(manager->NextImage()) << c.name;
        dsm().SetCancelAtStrip(2);
        ASSERT_TRUE(manager->StartImage()) << c.name;
        ASSERT_NE(manager->FetchData(), nullptr) << c.name;
        EXPECT_EQ(manager->FetchData(), nullptr) << c.name;
        // FetchData passes the source's TWRC_CANCEL on and changes neither xferActive nor
        // xferDone, so the page still has to be ended by the host.
        EXPECT_EQ(manager->GetTWStatus(), TWRC_CANCEL) << c.name;
        dsm().ClearLog();
        if (c.endWithNextImage) {
            EXPECT_FALSE(manager->NextImage()) << c.name;
            EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS) << c.name;
        } else {
            EXPECT_TRUE(manager->EndImage()) << c.name;
        }
        EXPECT_EQ(Sent(), c.sent) << c.name;
        EXPECT_FALSE(manager->DSIsReady()) << c.name;
        EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << c.name;
        EXPECT_TRUE(manager->EndTransfer()) << c.name;
        EXPECT_TRUE(manager->CloseDS()) << c.name;
    }
}

// Each page's sizes are asked for; the kept buffer serves while they allow
// it, and a new one of the new sizes is made when they do not.
TEST_F(Batch, TheKeptBufferServesWhileThePagesSizesAllowIt) {
    struct Case {
        const char* name;
        // What the source answers for the second page. The first page's buffer has 4096 bytes: a
        // minimum of 6000 or a maximum of 2048 rules it out, whereas a preferred size of 8192
        // alone does not.
        TW_UINT32 min, max, preferred;
        bool kept;
        TW_UINT32 length;
    } cases[] = {
        {"same sizes", 1024, 65536, 4096, true, 4096},
        {"another preferred size", 1024, 65536, 8192, true, 4096},
        {"no upper bound", 1024, TWON_DONTCARE32, 2048, true, 4096},
        {"minimum above the buffer", 6000, 65536, 8192, false, 8192},
        {"maximum below the buffer", 1024, 2048, 2048, false, 2048},
    };
    for (const Case& c : cases) {
        // Back to the first page's sizes, which the previous case replaced; the expected lengths
        // assume a buffer of 4096 bytes.
        dsm().SetSetupMemXfer(1024, 65536, 4096);
        dsm().QueuePendingCounts({1, 0});
        MakeReady();
        ASSERT_TRUE(manager->StartImage()) << c.name;
        TakePage(1);
        ASSERT_TRUE(manager->NextImage()) << c.name;
        EXPECT_TRUE(manager->batchBufferKept) << c.name;
        const TW_MEMREF first = manager->imageBlock.Memory.TheMem;
        dsm().SetSetupMemXfer(c.min, c.max, c.preferred);
        dsm().ClearLog();
        ASSERT_TRUE(manager->StartImage()) << c.name;
        EXPECT_FALSE(manager->batchBufferKept) << c.name;
        // A buffer that no longer fits costs a second request: StartBatchPage asks once to judge
        // it, then PrepareImageBlock asks again before allocating.
        const std::vector<Triplet> asked =
            c.kept ? std::vector<Triplet>{kSetupMemXfer} : std::vector<Triplet>{kSetupMemXfer, kSetupMemXfer};
        EXPECT_EQ(Sent(), asked) << c.name;
        EXPECT_EQ(manager->imageBlock.Memory.Length, c.length) << c.name;
        // No address is compared for a replaced buffer: the old one is freed first, and the heap
        // may hand the same address out again.
        if (c.kept) {
            EXPECT_EQ(manager->imageBlock.Memory.TheMem, first) << c.name;
        }
        EXPECT_EQ(manager->imageBlock.BytesWritten, TWON_DONTCARE32) << c.name << ": a fresh description";
        EXPECT_EQ(manager->imageBlock.Memory.Flags, TWMF_APPOWNS | TWMF_POINTER) << c.name;
        ASSERT_NE(manager->FetchData(), nullptr) << c.name;
        EXPECT_TRUE(manager->EndTransfer()) << c.name;
        EXPECT_TRUE(manager->CloseDS()) << c.name;
    }
}

TEST_F(Batch, ARefusedSetupForTheNextPageHoldsNoBufferAndTheBatchCanEnd) {
    dsm().QueuePendingCounts({1});
    MakeReady();
    ASSERT_TRUE(manager->StartImage());
    TakePage(1);
    ASSERT_TRUE(manager->NextImage());
    dsm().SetSetupMemXfer(1024, 65536, 4096, TWRC_FAILURE);
    EXPECT_FALSE(manager->StartImage());
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    // StartImage sets xferActive before it asks for the sizes, so a failure there still leaves a
    // page that CloseDS knows it must end.
    EXPECT_TRUE(manager->xferActive) << "the page is outstanding all the same";
    EXPECT_EQ(manager->FetchData(), nullptr);
    EXPECT_FALSE(dsm().SawNullBuffer());
    dsm().ClearLog();
    EXPECT_TRUE(manager->CloseDS());
    // The queued 1 was used up by NextImage; the ending MSG_ENDXFER now reports 0, so no MSG_RESET
    // follows.
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer, kDisableDs, kCloseDs}));
}

// The base manager: no buffer, the same protocol.
class BaseBatch : public testhost::BaseManagerTest {};

TEST_F(BaseBatch, PagesEndWithEndXferAloneUntilTheCountIsZero) {
    dsm().QueuePendingCounts({1, 0});
    MakeReady();
    // StartImage has not run, so it is the ready event that must have set xferActive; NextImage
    // would otherwise refuse with TWCC_SEQERROR.
    EXPECT_TRUE(manager->NextImage()) << "a page may be ended without StartImage";
    EXPECT_TRUE(manager->DSIsReady());
    EXPECT_TRUE(manager->StartImage());
    EXPECT_FALSE(manager->NextImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kEndXfer, kEndXfer}));
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_FALSE(manager->DSIsReady());
    // The Count of 0 cleared xferActive, so this third call is refused before it reaches the
    // source, and the two triplets above stay the whole exchange.
    EXPECT_FALSE(manager->NextImage());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
}

}  // namespace
