// The bench source answers just the triplets that a memory transfer takes,
// and nothing it does depends on who calls it, so the manager and the raw
// loop pay exactly the same for every strip.
#include "bench_source.h"

#include <win32_module.h>

#include <cstring>

namespace bench {
namespace {

constexpr TW_UINT32 kSourceId = 1;
constexpr unsigned char kFillByte = 0x5A;

// The one transfer's state, kept between calls. rowsSent runs from 0 to image.rows and must not
// pass it, because NextStrip subtracts the two as unsigned numbers.
struct Transfer {
    Image image;
    TW_UINT32 rowsSent = 0;
};

// Shared by DSM_Entry and BenchSource_Configure without a lock, so calls must come one at a time.
Transfer& TheTransfer() {
    static Transfer transfer;
    return transfer;
}

void DescribeSource(TW_IDENTITY& identity) {
    identity.Id = kSourceId;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity.Manufacturer, "Korvane");
    std::strcpy(identity.ProductFamily, "Benchmarks");
    std::strcpy(identity.ProductName, kProductName);
}

// Lists a single source: first and user-selected are the same entry, and the next one ends the
// list. Opening and closing compare just the Id and record nothing.
TW_UINT16 Identity(TW_UINT16 msg, TW_IDENTITY* identity) {
    switch (msg) {
    case MSG_GETFIRST:
    case MSG_USERSELECT: DescribeSource(*identity); return TWRC_SUCCESS;
    case MSG_GETNEXT: return TWRC_ENDOFLIST;
    case MSG_OPENDS:
    case MSG_CLOSEDS: return identity->Id == kSourceId ? TWRC_SUCCESS : TWRC_FAILURE;
    default: return TWRC_FAILURE;
    }
}

// Claims one message number and writes TWMessage just for that; for other messages the field keeps
// what the host put there.
TW_UINT16 ProcessEvent(TW_EVENT* event) {
    const MSG* msg = static_cast<const MSG*>(event->pEvent);
    if (msg == nullptr || msg->message != kXferReadyMessage) {
        return TWRC_NOTDSEVENT;
    }
    event->TWMessage = MSG_XFERREADY;
    return TWRC_DSEVENT;
}

TW_UINT16 SetupMemXfer(TW_SETUPMEMXFER* setup) {
    const TW_UINT32 bytes = TheTransfer().image.stripBytes;
    setup->MinBufSize = bytes;
    setup->MaxBufSize = bytes;
    setup->Preferred = bytes;
    return TWRC_SUCCESS;
}

// Answers whatever message comes with DAT_PENDINGXFERS. Rewinding the row count lets the same
// image be sent again without another configure call.
TW_UINT16 EndXfer(TW_PENDINGXFERS* pending) {
    TheTransfer().rowsSent = 0;
    pending->Count = 0;
    return TWRC_SUCCESS;
}

// One strip: as many whole rows as the buffer holds, filled in one go.
TW_UINT16 NextStrip(TW_IMAGEMEMXFER* block) {
    Transfer& transfer = TheTransfer();
    const Image& image = transfer.image;
    const TW_MEMORY memory = block->Memory;
    const TW_UINT32 rowsLeft = image.rows - transfer.rowsSent;
    // Division drops a partial row: with 4096-byte rows a 10,000-byte buffer takes 2 rows, 8192
    // bytes. It runs before the checks below, so bytesPerRow must not be zero.
    const TW_UINT32 rowsFitting = memory.Length / image.bytesPerRow;
    if (memory.TheMem == nullptr || rowsFitting == 0 || rowsLeft == 0) {
        return TWRC_FAILURE;
    }
    const TW_UINT32 rows = rowsFitting < rowsLeft ? rowsFitting : rowsLeft;
    std::memset(memory.TheMem, kFillByte, static_cast<std::size_t>(rows) * image.bytesPerRow);
    block->Compression = TWCP_NONE;
    block->BytesPerRow = image.bytesPerRow;
    block->Columns = image.bytesPerRow;
    block->Rows = rows;
    block->XOffset = 0;
    block->YOffset = transfer.rowsSent;
    // Cannot overflow, as rows * bytesPerRow is at most Memory.Length.
    block->BytesWritten = rows * image.bytesPerRow;
    transfer.rowsSent += rows;
    // TWRC_XFERDONE comes with the last strip that carries rows, not in a call after it. With the
    // default image, 16 rows a strip, that is strip 256 (4080 + 16 = 4096). A further call finds
    // no rows left and fails until the count is rewound.
    return transfer.rowsSent == image.rows ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// No state is checked here, so triplets succeed in any order. Setting a capability is accepted
// without reading its data; the image stays as configured.
TW_UINT16 Control(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    switch (dat) {
    case DAT_PARENT: return TWRC_SUCCESS;
    case DAT_IDENTITY: return Identity(msg, static_cast<TW_IDENTITY*>(data));
    case DAT_CAPABILITY: return msg == MSG_SET ? TWRC_SUCCESS : TWRC_FAILURE;
    case DAT_USERINTERFACE: return TWRC_SUCCESS;
    case DAT_EVENT: return ProcessEvent(static_cast<TW_EVENT*>(data));
    case DAT_SETUPMEMXFER: return SetupMemXfer(static_cast<TW_SETUPMEMXFER*>(data));
    case DAT_PENDINGXFERS: return EndXfer(static_cast<TW_PENDINGXFERS*>(data));
    default: return TWRC_FAILURE;
    }
}

}  // namespace

}  // namespace bench

// Copies the image, so the caller's object need not outlive the call.
extern "C" __attribute__((visibility("default"))) void BenchSource_Configure(const bench::Image* image) {
    bench::Transfer& transfer = bench::TheTransfer();
    transfer.image = *image;
    transfer.rowsSent = 0;
}

// Ignores both identities. In DG_IMAGE just the memory transfer is answered; a request for
// DAT_IMAGEINFO, say, gets TWRC_FAILURE.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY, pTW_IDENTITY,
                                                                      TW_UINT32 dg, TW_UINT16 dat,
                                                                      TW_UINT16 msg, TW_MEMREF data) {
    if (dg == DG_IMAGE) {
        return dat == DAT_IMAGEMEMXFER && msg == MSG_GET
                   ? bench::NextStrip(static_cast<TW_IMAGEMEMXFER*>(data))
                   : TWRC_FAILURE;
    }
    return dg == DG_CONTROL ? bench::Control(dat, msg, data) : TWRC_FAILURE;
}

// Through void (*)(): the one cast between function types that is warning-free.
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DSM_Entry))});
