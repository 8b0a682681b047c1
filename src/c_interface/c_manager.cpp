// The C handle's life and its record of the last call's outcome.
#include <cstring>

#include "boundary.h"
#include "c_manager.h"
#include "../manager/message_loop.h"

namespace {

// GETFIRST/GETNEXT until the end: a manager that never ends its list must
// not hang the host.
constexpr std::size_t kMaxSources = 1000;

}  // namespace

korvane_manager::korvane_manager(void* hostWindow)
    : CMemBufDSManager(hostWindow), ownerThread_(GetCurrentThreadId()) {
    SetNotificationProc(&korvane_manager::OnSourceEvent);
}

TW_UINT16 korvane_manager::OnSourceEvent(CDSManager* manager, TW_UINT16 twMessage) {
    if (twMessage == MSG_CLOSEDSREQ || twMessage == MSG_CLOSEDSOK) {
        auto* self = static_cast<korvane_manager*>(manager);
        self->closeRequested_ = true;
        self->EndWait();
    }
    return 0;
}

korvane_status korvane_manager::Succeed() { return Fail(KORVANE_SUCCESS, TWCC_SUCCESS); }

korvane_status korvane_manager::Fail(korvane_status status, TW_UINT16 condition) {
    last_ = status;
    conditionKnown_ = true;
    condition_ = condition;
    return status;
}

namespace {
// The end of the block of the library's own codes, which a source's answer
// may never take.
constexpr TW_UINT16 kLastOwnStatus = 0x1FF;
}  // namespace

korvane_status korvane_manager::WaitEndedWithoutImage() {
    if (korvane::LastBoundedWaitEnd() == korvane::LoopEnd::QueueFailed) {
        return Fail(KORVANE_FAILURE, TWCC_BUMMER);
    }
    return Fail(KORVANE_CANCEL, TWCC_SUCCESS);
}

korvane_status korvane_manager::FromResult(BOOL ok, Target target, Kind kind) {
    if (ok) {
        return Succeed();
    }
    const TW_UINT16 status = GetTWStatus();
    if (status == TWCC_SEQERROR) {
        return Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
    }
    // TWAIN defines no TWRC_CHECKSTATUS or TWRC_XFERDONE answer to the
    // requests of these kinds: 2 and 6 are the library's own conditions.
    if (kind != Kind::Plain && status == TWCC_LOWMEMORY) {
        return Fail(KORVANE_NO_MEMORY, TWCC_LOWMEMORY);
    }
    if (kind == Kind::CapabilityRead && status == TWCC_BADCAP) {
        return Fail(KORVANE_FAILURE, TWCC_BADCAP);
    }
    if (status == TWRC_SUCCESS) {
        // The source answered, but with nothing the call can use.
        return Fail(KORVANE_FAILURE, TWCC_BADVALUE);
    }
    last_ = status;
    conditionKnown_ = false;
    target_ = target;
    // A code TWAIN does not have that would read as one of the library's
    // own (its block, 0x100 to 0x1FF) is a failure; its condition is still
    // asked of whoever answered. Any other code is passed on as it came.
    const bool ownBlock = status >= KORVANE_BAD_ARGUMENT && status <= kLastOwnStatus;
    return ownBlock ? korvane_status{KORVANE_FAILURE} : korvane_status{status};
}

korvane_status korvane_manager::Condition(TW_UINT16& condition) {
    if (!conditionKnown_) {
        TW_STATUS answer{};
        pTW_IDENTITY destination = target_ == Target::Source && SourceOpen() ? &dsIdentity : nullptr;
        const TW_UINT16 rc =
            DSM_Entry(&appIdentity, destination, DG_CONTROL, DAT_STATUS, MSG_GET, &answer);
        if (rc != TWRC_SUCCESS) {
            return rc;
        }
        // TWAIN gives it once: asking again would read the status of this
        // very request.
        conditionKnown_ = true;
        condition_ = answer.ConditionCode;
    }
    condition = condition_;
    return KORVANE_SUCCESS;
}

TW_UINT16 korvane_manager::ListSources(std::vector<std::string>& names) {
    names.clear();
    TW_IDENTITY source{};
    TW_UINT16 rc = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
    while (rc == TWRC_SUCCESS && names.size() < kMaxSources) {
        names.emplace_back(source.ProductName, strnlen(source.ProductName, sizeof(source.ProductName)));
        source = TW_IDENTITY{};
        rc = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
    }
    twStatus = rc;
    return rc;
}

TW_UINT16 korvane_manager::DefaultSource(TW_IDENTITY& source) {
    source = TW_IDENTITY{};
    twStatus = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &source);
    return twStatus;
}

extern "C" {

korvane_status KORVANE_CALL korvane_manager_create(void* host_window, korvane_manager** manager) {
    return korvane::Unbound([&]() -> korvane_status {
        if (manager == nullptr) {
            return KORVANE_BAD_ARGUMENT;
        }
        *manager = nullptr;
        if (host_window == nullptr) {
            return KORVANE_BAD_ARGUMENT;
        }
        if (!CDSManager::LoadTwainLib()) {
            return KORVANE_NO_MANAGER;
        }
        try {
            *manager = new korvane_manager(host_window);
        } catch (const CDSManagerConstructionError&) {
            // The event window or the connection: the rest was checked above.
            return KORVANE_FAILURE;
        }
        return KORVANE_SUCCESS;
    });
}

korvane_status KORVANE_CALL korvane_manager_destroy(korvane_manager* manager) {
    if (manager == nullptr) {
        return KORVANE_SUCCESS;
    }
    if (!manager->OnOwnerThread()) {
        return KORVANE_WRONG_STATE;
    }
    // A window procedure that one of the manager's own calls let run: that
    // call still uses it.
    if (manager->InCall()) {
        manager->RequestDestroy();
        return KORVANE_SUCCESS;
    }
    return korvane::DestroyNow(manager);
}

korvane_status KORVANE_CALL korvane_condition_code(korvane_manager* manager,
                                                   korvane_uint16* condition) {
    if (manager == nullptr || condition == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    if (!manager->OnOwnerThread()) {
        return KORVANE_WRONG_STATE;
    }
    try {
        return manager->Condition(*condition);
    } catch (...) {
        return KORVANE_FAILURE;
    }
}

}  // extern "C"

korvane_status korvane::DestroyNow(korvane_manager* manager) noexcept {
    // The classes leave these to the host; a C host gets them done, and the
    // handle goes whatever they answer. A destroy asked for again by a
    // window procedure during these steps is this one.
    korvane_status first = KORVANE_SUCCESS;
    const auto step = [&first](korvane_status status) {
        if (first == KORVANE_SUCCESS) {
            first = status;
        }
    };
    {
        const korvane_manager::CallScope destroying(*manager);
        if (manager->ImageActive()) {
            step(korvane::OnManager(manager, [](korvane_manager& m) {
                return m.FromResult(m.EndImage(), korvane_manager::Target::Source);
            }));
        }
        if (manager->Enabled()) {
            step(korvane::OnManager(manager, [](korvane_manager& m) {
                return m.FromResult(m.EndTransfer(), korvane_manager::Target::Source);
            }));
        }
        if (manager->SourceOpen()) {
            step(korvane::OnManager(manager, [](korvane_manager& m) {
                const BOOL closed = m.CloseDS();  // before asking who failed
                return m.FromResult(closed, m.WhereCloseFailed());
            }));
        }
    }
    delete manager;
    return first;
}
