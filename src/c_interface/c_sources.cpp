// Listing, choosing, opening and closing sources.
#include <cstring>
#include <memory>

#include "boundary.h"
#include "c_manager.h"

namespace {

using Target = korvane_manager::Target;

// A product name into the caller's buffer: whole, or as "" with
// KORVANE_BAD_ARGUMENT. The field need not be terminated.
korvane_status CopyName(const TW_IDENTITY& identity, char* name, korvane_uint32 size) {
    // A size of zero leaves no room even for the terminator, so nothing can be written at all.
    if (name == nullptr || size == 0) {
        return KORVANE_BAD_ARGUMENT;
    }
    const std::size_t length = strnlen(identity.ProductName, sizeof(identity.ProductName));
    // Equality is refused because the terminator needs a byte of its own: a name of 10 characters
    // fits a size of 11, while a size of 10 yields "".
    if (length >= size) {
        name[0] = '\0';
        return KORVANE_BAD_ARGUMENT;
    }
    std::memcpy(name, identity.ProductName, length);
    name[length] = '\0';
    return KORVANE_SUCCESS;
}

// By name, or through the selection dialog for null.
korvane_status Open(korvane_manager& m, const char* productName) {
    const bool alreadyOpen = m.SourceOpen();
    try {
        const BOOL opened = m.OpenDS(productName);
        if (!opened && !alreadyOpen && m.GetTWStatus() == TWCC_SEQERROR) {
            // A manager that opens a source under Id 0 gives one nothing
            // can address, not even to close it again: its fault, not a
            // call out of order.
            return m.Fail(KORVANE_FAILURE, TWCC_BADVALUE);
        }
        return m.FromResult(opened, Target::Manager);
    } catch (...) {
        // Opened, but the transfer mode could not be built: not usable.
        if (m.SourceOpen()) {
            m.CloseDS();
        }
        throw;
    }
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_list_sources(korvane_manager* manager,
                                                 korvane_source_list** list) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (list == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        *list = nullptr;
        // Owned here until the listing has succeeded, so an early return or an exception frees the
        // names collected so far and the caller's pointer stays null.
        auto sources = std::make_unique<korvane_source_list>();
        const TW_UINT16 rc = m.ListSources(sources->names);
        // The list ends with TWRC_ENDOFLIST; an empty list may end with a
        // failure instead (some managers answer GETFIRST so when there is
        // no source at all).
        if (rc != TWRC_ENDOFLIST && !(rc == TWRC_FAILURE && sources->names.empty())) {
            return m.FromResult(FALSE, Target::Manager);
        }
        *list = sources.release();
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_source_list_count(const korvane_source_list* list,
                                                      korvane_uint32* count) {
    // The list functions take no manager, so their status is just returned and does not replace
    // the recorded outcome of the last manager call.
    if (list == nullptr || count == nullptr) {
        return KORVANE_BAD_ARGUMENT;
    }
    *count = static_cast<korvane_uint32>(list->names.size());
    return KORVANE_SUCCESS;
}

korvane_status KORVANE_CALL korvane_source_list_name(const korvane_source_list* list,
                                                     korvane_uint32 index, const char** name) {
    // Valid indexes run from 0 to the count less one, so an empty list refuses every index. The
    // name handed out points into the list and is valid until the list is released.
    if (list == nullptr || name == nullptr || index >= list->names.size()) {
        return KORVANE_BAD_ARGUMENT;
    }
    *name = list->names[index].c_str();
    return KORVANE_SUCCESS;
}

korvane_status KORVANE_CALL korvane_source_list_release(korvane_source_list* list) {
    // Deleting null does nothing, so releasing a null list succeeds.
    delete list;
    return KORVANE_SUCCESS;
}

korvane_status KORVANE_CALL korvane_default_source(korvane_manager* manager, char* name,
                                                   korvane_uint32 size) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (name == nullptr || size == 0) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        // Emptied before the request, so that a failure leaves "" and not the buffer's earlier
        // text.
        name[0] = '\0';
        TW_IDENTITY source{};
        if (m.DefaultSource(source) != TWRC_SUCCESS) {
            return m.FromResult(FALSE, Target::Manager);
        }
        const korvane_status copied = CopyName(source, name, size);
        // CopyName does not know the manager, so its result has to be recorded here.
        return copied == KORVANE_SUCCESS ? m.Succeed() : m.Fail(copied, TWCC_BADVALUE);
    });
}

korvane_status KORVANE_CALL korvane_open_source(korvane_manager* manager, const char* product_name) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        // Open takes null as a wish for the selection dialog, so it is refused here; otherwise a
        // missing name would bring up a window.
        if (product_name == nullptr) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        return Open(m, product_name);
    });
}

korvane_status KORVANE_CALL korvane_choose_source(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) { return Open(m, nullptr); });
}

korvane_status KORVANE_CALL korvane_source_name(korvane_manager* manager, char* name,
                                                korvane_uint32 size) {
    return korvane::OnManager(manager, [&](korvane_manager& m) {
        if (name == nullptr || size == 0) {
            return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE);
        }
        name[0] = '\0';
        // Source() returns the identity whether or not a source is open, so this has to be tested
        // before the name is used.
        if (!m.SourceOpen()) {
            return m.Fail(KORVANE_WRONG_STATE, TWCC_SEQERROR);
        }
        const korvane_status copied = CopyName(m.Source(), name, size);
        return copied == KORVANE_SUCCESS ? m.Succeed() : m.Fail(copied, TWCC_BADVALUE);
    });
}

korvane_status KORVANE_CALL korvane_close_source(korvane_manager* manager) {
    return korvane::OnManager(manager, [](korvane_manager& m) {
        // Who failed is known only once the close has run: the arguments of
        // one call are evaluated in no fixed order.
        const BOOL closed = m.CloseDS();
        return m.FromResult(closed, m.WhereCloseFailed());
    });
}

}  // extern "C"
