// Memory-buffered transfer: one buffer per image, reused for every strip.
#include <new>

#include "Korvane.h"
#include "image_block.h"
#include "strip_fits.h"

namespace {

TW_MEMREF AllocateImageBuffer(TW_UINT32 bytes) {
    // Not cleared: the source writes every byte the host may read.
    return new (std::nothrow) unsigned char[bytes];
}

// The source's sizes are outside input. A buffer of no bytes holds no row,
// and one past the limit is not worth trying: on 64-bit an overcommitting
// heap hands out 4 GiB that the source may then be told to fill.
bool SizeCanBeHad(TW_UINT32 bytes) { return bytes != 0 && bytes <= KORVANE_MAX_IMAGE_BUFFER; }

bool PreferredCanBeHad(const TW_SETUPMEMXFER& setup) {
    return SizeCanBeHad(setup.Preferred) && setup.Preferred >= setup.MinBufSize &&
           (setup.MaxBufSize == TWON_DONTCARE32 || setup.Preferred <= setup.MaxBufSize);
}

}  // namespace

CMemBufDSManager::CMemBufDSManager(void* hostWindow)
    : CDSManager(hostWindow), imageBlock(), batchBufferKept(FALSE), imageGeneration(0), stripRefused(FALSE) {}

CMemBufDSManager::~CMemBufDSManager() {
    // The buffer belongs to this manager alone; a host that destroys it in
    // the middle of an image must not leak it.
    CleanImageBlock(imageBlock);
}

BOOL CMemBufDSManager::OpenDS(const char* productName) {
    if (!CDSManager::OpenDS(productName)) {
        return FALSE;
    }
    CTW_OneValue_Capability mechanism(ICAP_XFERMECH);
    mechanism.SetItemValue(static_cast<TW_UINT32>(TWSX_MEMORY));
    if (SetCapability(mechanism)) {
        return TRUE;
    }
    // A source that cannot transfer to memory is of no use here.
    CDSManager::CloseDS();
    return FALSE;
}

BOOL CMemBufDSManager::StartImage() {
    xferActive = dsReady;
    if (!dsReady) {
        return FALSE;
    }
    if (batchBufferKept) {
        return StartBatchPage();
    }
    // Started again for the same image: the earlier buffer would otherwise
    // be lost.
    CleanImageBlock(imageBlock);
    return PrepareImageBlock(imageBlock);
}

BOOL CMemBufDSManager::PrepareImageBlock(TW_IMAGEMEMXFER& block) {
    if (dsIdentity.Id == 0) {
        twStatus = TWCC_SEQERROR;
        return FALSE;
    }
    ++imageGeneration;
    TW_SETUPMEMXFER setup{};
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    if (twStatus != TWRC_SUCCESS) {
        return FALSE;
    }
    korvane::MarkImageBlockUnknown(block);

    block.Memory.Length = setup.Preferred;
    block.Memory.TheMem = PreferredCanBeHad(setup) ? AllocateImageBuffer(setup.Preferred) : nullptr;
    if (block.Memory.TheMem != nullptr) {
        return TRUE;
    }
    block.Memory.Length = setup.MinBufSize;
    block.Memory.TheMem = SizeCanBeHad(setup.MinBufSize) ? AllocateImageBuffer(setup.MinBufSize) : nullptr;
    if (block.Memory.TheMem != nullptr) {
        return TRUE;
    }
    twStatus = TWCC_LOWMEMORY;
    return FALSE;
}

TW_IMAGEMEMXFER* CMemBufDSManager::FetchData() {
    stripRefused = FALSE;
    if (xferDone) {
        twStatus = TWRC_XFERDONE;
        return nullptr;
    }
    // No buffer (StartImage not called, or it failed) is out of order too:
    // the source must never be handed a block without memory. Nor a batch's
    // next page before StartImage: the kept buffer still holds the last one.
    if (!dsReady || imageBlock.Memory.TheMem == nullptr || batchBufferKept) {
        twStatus = TWCC_SEQERROR;
        return nullptr;
    }
    const TW_MEMORY lent = imageBlock.Memory;
    const TW_UINT32 generation = imageGeneration;
    twStatus = DSM_Entry(&appIdentity, &dsIdentity, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &imageBlock);
    // A source that pumps messages during the call lets the notification
    // procedure end the image (EndImage, EndTransfer, CloseDS) or start the
    // next one. The lent buffer may then be freed: putting it back would
    // free it twice, and the block no longer holds this image's strip.
    if (imageGeneration != generation) {
        twStatus = TWCC_SEQERROR;
        return nullptr;
    }
    // The block's memory fields are ours, whatever the source answered: a
    // source that rewrites them would have the host read (or us free)
    // memory that is not the buffer.
    const bool memoryKept = imageBlock.Memory.TheMem == lent.TheMem &&
                            imageBlock.Memory.Length == lent.Length &&
                            imageBlock.Memory.Flags == lent.Flags;
    imageBlock.Memory = lent;
    if (twStatus != TWRC_SUCCESS && twStatus != TWRC_XFERDONE) {
        return nullptr;
    }
    // A strip that rewrote them, or that reaches past the buffer, is the
    // source's failure.
    stripRefused = !memoryKept || !korvane::StripFits(imageBlock, lent.Length) ? TRUE : FALSE;
    if (stripRefused) {
        twStatus = TWRC_FAILURE;
        return nullptr;
    }
    xferDone = twStatus == TWRC_XFERDONE ? TRUE : FALSE;
    return &imageBlock;
}

BOOL CMemBufDSManager::EndImage() {
    if (!CDSManager::EndImage()) {
        return FALSE;
    }
    CleanImageBlock(imageBlock);
    batchBufferKept = FALSE;
    return TRUE;
}

void CMemBufDSManager::CleanImageBlock(TW_IMAGEMEMXFER& block) {
    ++imageGeneration;
    delete[] static_cast<unsigned char*>(block.Memory.TheMem);
    block.Memory.TheMem = nullptr;
}
