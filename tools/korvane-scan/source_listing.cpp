// Enumerating the installed sources, which the library leaves to its hosts.
#include "scan_manager.h"

namespace scan {

TW_UINT16 ScanManager::ListSources(std::vector<TW_IDENTITY>* sources) {
    sources->clear();
    TW_IDENTITY source{};
    TW_UINT16 rc = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
    // A misbehaving manager that never ends its list must not hang the tool.
    constexpr std::size_t kMaxSources = 1000;
    while (rc == TWRC_SUCCESS && sources->size() < kMaxSources) {
        sources->push_back(source);
        source = TW_IDENTITY{};
        rc = DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source);
    }
    return rc;
}

TW_UINT16 ScanManager::DefaultSource(TW_IDENTITY* source) {
    *source = TW_IDENTITY{};
    return DSM_Entry(&appIdentity, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, source);
}

}  // namespace scan
