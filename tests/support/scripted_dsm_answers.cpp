// The default answers of the scripted Data Source Manager: what a plausible
// manager with the scripted sources, capabilities and image would say.
#include <algorithm>
#include <cstring>
#include <limits>

#include "scripted_dsm.h"
#include "scripted_dsm_state.h"

namespace testhost {
namespace {

using detail::Script;
using detail::TheState;

// The caller must keep the returned lock in a named variable, since a discarded temporary would
// unlock at once. The mutex isn't recursive, so code holding it must not call another function
// here that locks.
std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(TheState().mutex); }

// Takes no lock itself; callers hold Lock() for as long as they use the reference.
Script& TheScript() { return TheState().script; }

// ---- Connection -----------------------------------------------------------------

TW_UINT16 OpenDsm(TW_IDENTITY* origin, TW_MEMREF data) {
    if (origin == nullptr || data == nullptr) {
        return TWRC_FAILURE;
    }
    auto lock = Lock();
    // The counter starts at 1, so an opened application never shares the 0 that AppIdOf gives for
    // a missing origin.
    origin->Id = TheScript().nextAppId++;
    return TWRC_SUCCESS;
}

// ---- Sources ------------------------------------------------------------------

TW_UINT16 GetFirst(TW_IDENTITY* record) {
    auto lock = Lock();
    Script& script = TheScript();
    if (script.sources.empty()) {
        // The largest size_t makes the bounds test in GetNext fail, so a walk over an empty list
        // stays ended.
        script.nextSource = detail::kNoEnumeration;
        return TWRC_ENDOFLIST;
    }
    *record = script.sources.front();
    // Entry 0 has just been handed out. With two sources, GetNext then gives entry 1, and the call
    // after that finds 2 >= 2 and ends the list.
    script.nextSource = 1;
    return TWRC_SUCCESS;
}

TW_UINT16 GetNext(TW_IDENTITY* record) {
    auto lock = Lock();
    Script& script = TheScript();
    if (script.nextSource >= script.sources.size()) {
        return TWRC_ENDOFLIST;
    }
    *record = script.sources[script.nextSource++];
    return TWRC_SUCCESS;
}

TW_UINT16 UserSelect(TW_IDENTITY* record) {
    auto lock = Lock();
    const Script& script = TheScript();
    if (script.userSelectRc != TWRC_SUCCESS) {
        return script.userSelectRc;
    }
    const int index = script.userSelectIndex;
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // no sources, the default index 0 also lands here, as 0 >= 0.
    if (index < 0 || static_cast<std::size_t>(index) >= script.sources.size()) {
        return TWRC_CANCEL;  // the dialog had nothing to choose
    }
    *record = script.sources[static_cast<std::size_t>(index)];
    return TWRC_SUCCESS;
}

TW_UINT32 AppIdOf(const TW_IDENTITY* origin) { return origin != nullptr ? origin->Id : 0; }

TW_UINT16 OpenDs(const TW_IDENTITY* origin, const TW_IDENTITY* record) {
    auto lock = Lock();
    Script& script = TheScript();
    const TW_UINT32 id = record->Id;
    // Sources are matched by Id alone, and Id 0 is refused even if a scripted source carries it.
    const bool listed = id != 0 && std::any_of(script.sources.begin(), script.sources.end(),
                                               [id](const TW_IDENTITY& s) { return s.Id == id; });
    if (!listed) {
        return TWRC_FAILURE;
    }
    // Opening the same source twice leaves two entries, and CloseDs removes one of them per call.
    script.opened.push_back({AppIdOf(origin), id});
    return TWRC_SUCCESS;
}

TW_UINT16 CloseDs(const TW_IDENTITY* origin, const TW_IDENTITY* record) {
    auto lock = Lock();
    auto& opened = TheScript().opened;
    const TW_UINT32 appId = AppIdOf(origin);
    const TW_UINT32 id = record->Id;
    auto it = std::find_if(opened.begin(), opened.end(), [appId, id](const detail::OpenedSource& o) {
        return o.appId == appId && o.sourceId == id;
    });
    // Closing a pair that isn't open still succeeds, but erasing end() would be undefined
    // behaviour.
    if (it != opened.end()) {
        opened.erase(it);
    }
    return TWRC_SUCCESS;
}

// ---- Enabling and events ----------------------------------------------------------

TW_UINT16 EnableDs(TW_USERINTERFACE* ui) {
    auto lock = Lock();
    TheScript().enabledParent = static_cast<HWND>(ui->hParent);
    ui->ModalUI = TheScript().modalUI;
    return TWRC_SUCCESS;
}

TW_UINT16 ProcessEvent(TW_EVENT* event) {
    const MSG* msg = static_cast<const MSG*>(event->pEvent);
    if (msg == nullptr) {
        return TWRC_FAILURE;
    }
    // Read without the lock because eventMessage is const from construction on. A matching message
    // carries the TWAIN message in wParam.
    if (msg->message != TheState().eventMessage) {
        event->TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    }
    event->TWMessage = static_cast<TW_UINT16>(msg->wParam);
    return TWRC_DSEVENT;
}

// ---- Pending transfers ----------------------------------------------------------

TW_UINT16 EndXfer(TW_PENDINGXFERS* pending) {
    auto lock = Lock();
    Script& script = TheScript();
    // Queued counts are used up first, one per call, then pendingCount repeats. A queue of 2, 1
    // with pendingCount 0 answers 2, 1, 0, 0.
    if (script.queuedPendingCounts.empty()) {
        pending->Count = script.pendingCount;
    } else {
        pending->Count = script.queuedPendingCounts.front();
        script.queuedPendingCounts.pop_front();
    }
    // Rewinds the cursor so the next image is delivered from its first row and cancelAtStrip
    // counts strips afresh.
    script.image.nextRow = 0;
    script.image.stripsAsked = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 ResetXfers(TW_PENDINGXFERS* pending) {
    pending->Count = 0;
    return TWRC_SUCCESS;
}

// ---- Capabilities ---------------------------------------------------------------

TW_UINT16 Capability(TW_UINT16 msg, TW_CAPABILITY* cap) {
    // Copied out so the lock can be released before the global memory calls; the inner scope must
    // end before Lock() is taken again below.
    detail::CapabilityAnswer answer{};
    {
        auto lock = Lock();
        const auto& answers = TheScript().capabilityAnswers;
        auto it = answers.find(detail::CapabilityKey(cap->Cap, msg));
        if (it == answers.end()) {
            // Without a scripted answer, setting a capability is accepted, while any other message
            // fails.
            return msg == MSG_SET ? TWRC_SUCCESS : TWRC_FAILURE;
        }
        answer = it->second;
    }
    // Neither case hands out a container, so the caller's record stays untouched.
    if (msg == MSG_SET || answer.rc != TWRC_SUCCESS) {
        return answer.rc;
    }
    HGLOBAL container = nullptr;
    // A successful answer without bytes gives the caller a null container handle.
    if (!answer.bytes.empty()) {
        container = GlobalAlloc(GHND, answer.bytes.size());
        if (container == nullptr) {
            return TWRC_FAILURE;
        }
        void* mem = GlobalLock(container);
        if (mem == nullptr) {
            GlobalFree(container);
            return TWRC_FAILURE;
        }
        std::memcpy(mem, answer.bytes.data(), answer.bytes.size());
        GlobalUnlock(container);
        auto lock = Lock();
        // A handle given out again must have been freed: forget the old one.
        detail::ForgetFreedContainers(TheScript());
        TheScript().containers.push_back(container);
    }
    cap->ConType = answer.conType;
    cap->hContainer = container;
    return TWRC_SUCCESS;
}

// ---- Memory transfer ------------------------------------------------------------

TW_UINT16 SetupMemXfer(TW_SETUPMEMXFER* setup) {
    auto lock = Lock();
    const detail::SetupMemXferAnswer& answer = TheScript().setupMemXfer;
    if (answer.rc == TWRC_SUCCESS) {
        setup->MinBufSize = answer.minBufSize;
        setup->MaxBufSize = answer.maxBufSize;
        setup->Preferred = answer.preferred;
    }
    return answer.rc;
}

TW_UINT16 ImageMemXfer(TW_IMAGEMEMXFER* block) {
    Image image;
    TW_UINT32 firstRow = 0;
    TW_UINT32 rows = 0;
    bool last = false;
    unsigned char* mem = static_cast<unsigned char*>(block->Memory.TheMem);
    {
        // The strip is chosen and the cursor advanced under the lock; the bytes are written after
        // its release, from the local copy of the image.
        auto lock = Lock();
        Script& script = TheScript();
        detail::ImageCursor& cursor = script.image;
        if (!cursor.present) {
            return TWRC_FAILURE;
        }
        if (mem == nullptr) {
            script.sawNullBuffer = true;
            return TWRC_FAILURE;
        }
        image = cursor.image;
        // Also keeps the division below from dividing by zero.
        if (image.bytesPerRow == 0 || cursor.nextRow >= image.rows) {
            return TWRC_FAILURE;
        }
        const TW_UINT32 perStrip =
            image.rowsPerStrip != 0 ? image.rowsPerStrip : std::numeric_limits<TW_UINT32>::max();
        const TW_UINT32 fit = block->Memory.Length / image.bytesPerRow;
        // With 10 rows of 100 bytes, no strip limit and a 450-byte buffer, 4 rows fit, so the
        // strips hold 4, 4 and 2 rows. The parentheses around std::min keep a min macro from
        // expanding.
        rows = (std::min)({perStrip, fit, image.rows - cursor.nextRow});
        // Reached when the buffer can't hold one whole row.
        if (rows == 0) {
            return TWRC_FAILURE;
        }
        ++cursor.stripsAsked;
        // Strips count from 1, so the default 0 cancels nothing. The cursor hasn't moved yet, so a
        // repeated request gets the same rows.
        if (cursor.stripsAsked == script.cancelAtStrip) {
            return TWRC_CANCEL;
        }
        firstRow = cursor.nextRow;
        cursor.nextRow += rows;
        last = cursor.nextRow == image.rows;
    }
    for (TW_UINT32 r = 0; r < rows; ++r) {
        unsigned char* row = mem + static_cast<std::size_t>(r) * image.bytesPerRow;
        for (TW_UINT32 offset = 0; offset < image.bytesPerRow; ++offset) {
            // Uses the row's position in the whole image, so the bytes don't depend on how it was
            // split into strips.
            row[offset] = ImageByte(firstRow + r, offset);
        }
    }
    block->Compression = image.compression;
    block->BytesPerRow = image.bytesPerRow;
    block->Columns = image.columns;
    block->Rows = rows;
    block->XOffset = 0;
    block->YOffset = firstRow;
    // Can't overflow: rows is at most Length / bytesPerRow, so the product stays within Length.
    block->BytesWritten = rows * image.bytesPerRow;
    return last ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// ---- Image records and status ------------------------------------------------------

TW_UINT16 RecordAnswer(const Triplet& t, TW_MEMREF data) {
    auto lock = Lock();
    const auto& answers = TheScript().recordAnswers;
    auto it = answers.find(detail::KeyOf(t));
    if (it == answers.end()) {
        return TWRC_FAILURE;
    }
    if (it->second.rc == TWRC_SUCCESS) {
        // Copies as many bytes as the script stored, so the caller's record must be at least that
        // large.
        std::memcpy(data, it->second.bytes.data(), it->second.bytes.size());
    }
    return it->second.rc;
}

TW_UINT16 Status(TW_STATUS* status) {
    auto lock = Lock();
    // Reading doesn't clear the code; repeated requests get the same one.
    status->ConditionCode = TheScript().conditionCode;
    return TWRC_SUCCESS;
}

}  // namespace

// Must be called without the mutex held, because the helpers lock it themselves.
TW_UINT16 Dsm::DefaultAnswer(const Call& call, TW_IDENTITY* origin, TW_IDENTITY*, TW_MEMREF data) {
    const Triplet& t = call.triplet;
    if (t == kOpenDsm) {
        return OpenDsm(origin, data);
    }
    // Every other default works on the record.
    if (data == nullptr) {
        return TWRC_FAILURE;
    }
    if (t == kCloseDsm || t == kDisableDs) {
        return TWRC_SUCCESS;
    }
    auto* identity = static_cast<TW_IDENTITY*>(data);
    if (t == kGetFirst) {
        return GetFirst(identity);
    }
    if (t == kGetNext) {
        return GetNext(identity);
    }
    if (t == kUserSelect) {
        return UserSelect(identity);
    }
    if (t == kOpenDs) {
        return OpenDs(origin, identity);
    }
    if (t == kCloseDs) {
        return CloseDs(origin, identity);
    }
    if (t == kEnableDs) {
        return EnableDs(static_cast<TW_USERINTERFACE*>(data));
    }
    if (t == kProcessEvent) {
        return ProcessEvent(static_cast<TW_EVENT*>(data));
    }
    if (t == kEndXfer) {
        return EndXfer(static_cast<TW_PENDINGXFERS*>(data));
    }
    if (t == kResetXfers) {
        return ResetXfers(static_cast<TW_PENDINGXFERS*>(data));
    }
    // The message is left open here because Capability looks up its answer by capability and
    // message together.
    if (t.dg == DG_CONTROL && t.dat == DAT_CAPABILITY) {
        return Capability(t.msg, static_cast<TW_CAPABILITY*>(data));
    }
    if (t == kSetupMemXfer) {
        return SetupMemXfer(static_cast<TW_SETUPMEMXFER*>(data));
    }
    if (t == kImageMemXfer) {
        return ImageMemXfer(static_cast<TW_IMAGEMEMXFER*>(data));
    }
    if (t == kImageInfo || t == kImageLayoutGet || t == kPalette8) {
        return RecordAnswer(t, data);
    }
    if (t == kStatus) {
        return Status(static_cast<TW_STATUS*>(data));
    }
    return TWRC_FAILURE;
}

}  // namespace testhost
