// A batch: the pages a source holds pending after one ready event, taken one
// after another with MSG_ENDXFER alone.
#include "Korvane.h"
#include "image_block.h"

BOOL CDSManager::NextImage() {
    if (!xferActive) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    TW_PENDINGXFERS pending{};
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (twStatus != TWRC_SUCCESS) {
        // The image is still outstanding: ending it again must stay possible.
        return FALSE;
    }
    pendingCount = pending.Count;
    // With transfers pending the source stays ready (TWAIN state 6) and
    // sends no new ready event; with none it is back to enabled (state 5).
    const BOOL morePages = pending.Count != 0 ? TRUE : FALSE;
    xferDone = FALSE;
    dsReady = morePages;
    xferActive = morePages;
    // No new virtual slot: the memory manager's buffer is looked after here,
    // whichever class the host calls through.
    if (CMemBufDSManager* memory = dynamic_cast<CMemBufDSManager*>(this)) {
        memory->EndBatchPage(morePages);
    }
    return morePages;
}

TW_UINT16 CDSManager::GetPendingCount() const { return pendingCount; }

void CMemBufDSManager::EndBatchPage(BOOL morePages) {
    // The page is over even when its buffer is kept: a FetchData whose
    // source call ran this (through a handler) must not hand it out.
    ++imageGeneration;
    batchBufferKept = morePages && imageBlock.Memory.TheMem != nullptr ? TRUE : FALSE;
    if (!morePages) {
        CleanImageBlock(imageBlock);
    }
}

namespace {

// The source accepts any buffer from MinBufSize up to MaxBufSize (no upper
// bound when it does not care).
bool BufferFits(const TW_SETUPMEMXFER& setup, TW_UINT32 length) {
    return length >= setup.MinBufSize && (setup.MaxBufSize == TWON_DONTCARE32 || length <= setup.MaxBufSize);
}

}  // namespace

// The next page's sizes may differ (another paper size, the back side), so
// they are asked for every page; the kept buffer serves as long as they
// allow it.
BOOL CMemBufDSManager::StartBatchPage() {
    batchBufferKept = FALSE;
    TW_SETUPMEMXFER setup{};
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    if (twStatus != TWRC_SUCCESS) {
        // As for a first page: a failed start holds no buffer.
        CleanImageBlock(imageBlock);
        return FALSE;
    }
    if (BufferFits(setup, imageBlock.Memory.Length)) {
        ++imageGeneration;
        korvane::MarkImageBlockUnknown(imageBlock);
        return TRUE;
    }
    // Outside what the source now accepts: a buffer of its new sizes, asked
    // for again by the ordinary preparation.
    CleanImageBlock(imageBlock);
    return PrepareImageBlock(imageBlock);
}
