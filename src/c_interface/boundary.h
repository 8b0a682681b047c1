// The edge of the C interface: no exception leaves it. Every exported
// function runs its body through one of these.
#ifndef KORVANE_SRC_C_INTERFACE_BOUNDARY_H
#define KORVANE_SRC_C_INTERFACE_BOUNDARY_H

#include <new>

#include "c_manager.h"

namespace korvane {

// Destroys the manager as korvane_manager_destroy does, on its thread and
// outside any of its calls.
korvane_status DestroyNow(korvane_manager* manager) noexcept;

template <typename Body>
korvane_status Guarded(korvane_manager& manager, Body& body) noexcept {
    try {
        return body(manager);
    } catch (const CTW_CapabilityConstructionError&) {
        return manager.Fail(KORVANE_NO_MEMORY, TWCC_LOWMEMORY);
    } catch (const std::bad_alloc&) {
        return manager.Fail(KORVANE_NO_MEMORY, TWCC_LOWMEMORY);
    } catch (...) {
        return manager.Fail(KORVANE_FAILURE, TWCC_BUMMER);
    }
}

// A call on a manager; its status and condition are recorded there. A call
// from another thread would race the owner's: it is refused, and nothing
// is sent or recorded. A destroy asked for while the call ran (by a window
// procedure its messages reached) is carried out once it has returned, and
// the call returns KORVANE_CANCEL: the host cut it short.
template <typename Body>
korvane_status OnManager(korvane_manager* manager, Body body) noexcept {
    if (manager == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    if (!manager->OnOwnerThread()) {
        return KORVANE_WRONG_STATE;
    }
    korvane_status status = KORVANE_SUCCESS;
    {
        const korvane_manager::CallScope call(*manager);
        status = Guarded(*manager, body);
    }
    if (manager->DestroyIsDue()) {
        DestroyNow(manager);
        return KORVANE_CANCEL;
    }
    return status;
}

// A call that needs an open source: without one nothing is sent.
template <typename Body>
korvane_status OnOpenSource(korvane_manager* manager, Body body) noexcept {
    return OnManager(manager, [&](korvane_manager& m) {
        if (!m.SourceOpen()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        return body(m);
    });
}

// A call that involves no manager.
template <typename Body>
korvane_status Unbound(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KORVANE_NO_MEMORY;
    } catch (...) {
        return KORVANE_FAILURE;
    }
}

}  // namespace korvane

#endif  // KORVANE_SRC_C_INTERFACE_BOUNDARY_H
