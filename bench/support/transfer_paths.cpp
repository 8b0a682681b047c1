/*
 * Takes one image from the bench source in two ways that can be compared: through the library's
 * manager, and by direct calls of the module's entry point. Both paths add up the bytes of the
 * strips and report the sum only if the transfer finished and was ended properly.
 */
#include "transfer_paths.h"

#include <memory>
#include <new>

namespace bench {
namespace {

// LoadLibraryA hands back the module the manager loaded, or loads it.
FARPROC SourceExport(LPCSTR name) {
    HMODULE dsm = LoadLibraryA("twain_32.dll");
    return dsm != nullptr ? GetProcAddress(dsm, name) : nullptr;
}

template <typename Proc>
Proc ProcOf(FARPROC proc) {
    // The detour through void (*)() avoids GCC's warning about casts between unlike function
    // types.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

bool ConfigureSource(const bench::Image& image) {
    const auto configure = ProcOf<bench::ConfigureProc>(SourceExport(bench::kConfigureExport));
    if (configure == nullptr) {
        return false;
    }
    configure(&image);
    return true;
}

ManagerPath::ManagerPath() : manager_(window_.hwnd()) {
    // StartTransfer runs only if OpenDS succeeded, so opened_ means open and enabled.
    opened_ = manager_.OpenDS(bench::kProductName) && manager_.StartTransfer(FALSE);
}

ManagerPath::~ManagerPath() {
    manager_.EndTransfer();
    manager_.CloseDS();
}

void ManagerPath::MakeReady() {
    MSG ready = MessageFor(manager_.EventWindow(), bench::kXferReadyMessage);
    DispatchMessageA(&ready);
}

TW_UINT32 ManagerPath::TakeImage() {
    if (!manager_.StartImage()) {
        return 0;
    }
    TW_UINT32 bytes = 0;
    while (TW_IMAGEMEMXFER* strip = manager_.FetchData()) {
        bytes += strip->BytesWritten;
    }
    // Read before EndImage, whose own calls to the source replace the status.
    const bool complete = manager_.GetTWStatus() == TWRC_XFERDONE;
    // EndImage stands first so that it also runs after an incomplete transfer.
    return manager_.EndImage() && complete ? bytes : 0;
}

RawPath::RawPath() {
    // Ordinal 1 is the entry point. Call uses entry_ untested, so loaded() must be true before
    // TakeImage.
    entry_ = ProcOf<DSMENTRYPROC>(SourceExport(MAKEINTRESOURCEA(1)));
    destination_.Id = 1;
}

TW_UINT16 RawPath::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&origin_, &destination_, dg, dat, msg, data);
}

TW_UINT32 RawPath::TakeImage() {
    TW_SETUPMEMXFER setup{};
    if (Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
        return 0;
    }
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[setup.Preferred]);
    TW_IMAGEMEMXFER block{};
    block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    block.Memory.Length = setup.Preferred;
    block.Memory.TheMem = buffer.get();
    TW_UINT32 bytes = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    while (rc == TWRC_SUCCESS) {
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &block);
        // The strip that comes with TWRC_XFERDONE carries data too: strips of 100, 100 and 40
        // bytes give 240.
        if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) {
            bytes += block.BytesWritten;
        }
    }
    TW_PENDINGXFERS pending{};
    const bool ended = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS;
    return rc == TWRC_XFERDONE && ended ? bytes : 0;
}

}  // namespace bench
