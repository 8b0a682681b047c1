// Batches from a document feeder: the feeder and duplex settings, the
// number of pages to take, a wait with a time limit, the next page.
#include "boundary.h"
#include "c_manager.h"

namespace {

using Target = korvane_manager::Target;
using Kind = korvane_manager::Kind;

// Outside what these readers can answer: 0 or 1 for a TW_BOOL, and the small TWDX codes for
// duplex.
constexpr TW_UINT16 kReadFailure = 0xFFFF;

// The classes' TW_UINT16 readers give 0xFFFF for a failure; a TW_BOOL
// reads as 1 or 0.
korvane_status ReadUInt16(korvane_manager* manager, TW_UINT16 (CDSManager::*reader)(),
                          korvane_uint16* out) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        // Checked inside the body so that the failure is recorded on the manager. The open source
        // is tested earlier, so with neither a source nor a pointer the answer is
        // KORVANE_WRONG_STATE.
        if (out == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        const TW_UINT16 value = (m.*reader)();
        if (value == kReadFailure) {
            // CapabilityRead lets FromResult take 2 and 6 in GetTWStatus() as low memory and an
            // unknown container, not as TWAIN return codes. The caller's value stays untouched.
            return m.FromResult(FALSE, Target::Source, Kind::CapabilityRead);
        }
        *out = value;
        return m.Succeed();
    });
}

// Reads through a local and converts only on success, so a failed read leaves the caller's value
// alone.
korvane_status ReadBool(korvane_manager* manager, TW_UINT16 (CDSManager::*reader)(),
                        korvane_int32* out) {
    korvane_uint16 value = 0;
    // ReadUInt16 is handed the local's address and could not notice a null here. This test
    // precedes the one for an open source, so a null pointer gives KORVANE_BAD_ARGUMENT even with
    // no source open.
    if (out == nullptr) {
        return korvane::OnManager(manager, [](korvane_manager& m) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        });
    }
    const korvane_status status = ReadUInt16(manager, reader, &value);
    if (status == KORVANE_SUCCESS) {
        *out = value != 0 ? 1 : 0;
    }
    return status;
}

korvane_status SetBool(korvane_manager* manager, BOOL (CDSManager::*setter)(BOOL), korvane_int32 on) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        // Any nonzero value counts as on: 5 is passed as TRUE.
        return m.FromResult((m.*setter)(on != 0 ? TRUE : FALSE), Target::Source);
    });
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_get_feeder_enabled(korvane_manager* manager, korvane_int32* enabled) {
    return ReadBool(manager, &CDSManager::GetFeederEnabled, enabled);
}

korvane_status KORVANE_CALL korvane_set_feeder_enabled(korvane_manager* manager, korvane_int32 enabled) {
    return SetBool(manager, &CDSManager::SetFeederEnabled, enabled);
}

korvane_status KORVANE_CALL korvane_get_feeder_loaded(korvane_manager* manager, korvane_int32* loaded) {
    return ReadBool(manager, &CDSManager::GetFeederLoaded, loaded);
}

korvane_status KORVANE_CALL korvane_get_duplex(korvane_manager* manager, korvane_uint16* duplex) {
    return ReadUInt16(manager, &CDSManager::GetDuplex, duplex);
}

korvane_status KORVANE_CALL korvane_get_duplex_enabled(korvane_manager* manager, korvane_int32* enabled) {
    return ReadBool(manager, &CDSManager::GetDuplexEnabled, enabled);
}

korvane_status KORVANE_CALL korvane_set_duplex_enabled(korvane_manager* manager, korvane_int32 enabled) {
    return SetBool(manager, &CDSManager::SetDuplexEnabled, enabled);
}

korvane_status KORVANE_CALL korvane_get_xfer_count(korvane_manager* manager, korvane_int32* count) {
    // ReadUInt16 cannot serve here: the valid count -1, read as a TW_UINT16, is 0xFFFF, its
    // failure value.
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (count == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        // 0 is no valid count: the reader's failure value.
        const TW_INT16 value = m.GetXferCount();
        if (value == 0) {
            return m.FromResult(FALSE, Target::Source, Kind::CapabilityRead);
        }
        *count = value;
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_set_xfer_count(korvane_manager* manager, korvane_int32 count) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        // -1 asks for all pages, and 32767 is the most a TW_INT16 holds. The range is tested
        // before the cast, or 65535 would turn into -1 and ask for every page.
        if (count != -1 && (count < 1 || count > 32767)) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        return m.FromResult(m.SetXferCount(static_cast<TW_INT16>(count)), Target::Source);
    });
}

korvane_status KORVANE_CALL korvane_wait_ready_for(korvane_manager* manager, korvane_uint32 milliseconds) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (!m.Enabled()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        // The request stays noted after the event that brought it, so a wait begun later ends here
        // at once and does not sit out its time limit.
        if (m.CloseRequested()) {
            return m.Fail(KORVANE_CANCEL, TWCC_SUCCESS);
        }
        switch (m.WaitTillDSReadyFor(milliseconds)) {
            case KORVANE_WAIT_DONE:
                return m.Succeed();
            case KORVANE_WAIT_TIMED_OUT:
                return m.Fail(KORVANE_TIMED_OUT, TWCC_SUCCESS);
            default:
                // Reached also when the source asks to be closed during the wait, since
                // OnSourceEvent ends it. That gives KORVANE_CANCEL, unless the message queue
                // itself failed.
                return m.WaitEndedWithoutImage();
        }
    });
}

korvane_status KORVANE_CALL korvane_next_image(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        // The source asked to be closed during the page (its Cancel): the
        // batch ends here, its other pages discarded, as a wait would end.
        if (m.CloseRequested() && m.ImageActive()) {
            // A source that refuses to end the image is reported as a failure, and the cancel is
            // not.
            if (!m.EndImage()) {
                return m.FromResult(FALSE, Target::Source);
            }
            return m.Fail(KORVANE_CANCEL, TWCC_SUCCESS);
        }
        // FALSE means either that no page is left or that the call failed; only GetTWStatus()
        // tells them apart.
        if (m.NextImage()) {
            return m.Succeed();
        }
        // Count 0: the batch is over, nothing failed.
        if (m.GetTWStatus() == TWRC_SUCCESS) {
            return m.Fail(KORVANE_END_OF_LIST, TWCC_SUCCESS);
        }
        return m.FromResult(FALSE, Target::Source);
    });
}

}  // extern "C"
