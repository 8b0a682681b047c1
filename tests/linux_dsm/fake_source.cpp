/*
 * A small TWAIN data source that the manager's tests can load as a module. Entry() answers the
 * identity and status requests itself and records each other request in FakeSourceCalls, returning
 * a fixed result that shows the call came through. Build macros set the product name and can make
 * it refuse to open or hide its entry point.
 */
#include "fake_source.h"

#include <cstring>

extern "C" {
// Exported by its plain C name so that a test can look it up in the loaded module and read what
// arrived.
__attribute__((visibility("default"))) FakeSourceLog FakeSourceCalls = {};
}

namespace {

bool enabled = false;
TW_UINT16 condition = TWCC_SUCCESS;

// The Id is saved across the reset, as it belongs to the caller; all other fields start from zero.
void FillIdentity(TW_IDENTITY& identity) {
    const TW_UINT32 id = identity.Id;
    identity = TW_IDENTITY{};
    identity.Id = id;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity.Manufacturer, "Fake");
    std::strcpy(identity.ProductName, FAKE_PRODUCT);
}

TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
        switch (msg) {
            case MSG_GET:
                FillIdentity(*static_cast<TW_IDENTITY*>(data));
                return TWRC_SUCCESS;
            case MSG_OPENDS:
#if defined(FAKE_REFUSE_OPEN)
                // The condition is kept for the DAT_STATUS request that follows a failure. Reading
                // it does not clear it.
                condition = kFakeRefusalCondition;
                return TWRC_FAILURE;
#else
                FillIdentity(*static_cast<TW_IDENTITY*>(data));
                static_cast<TW_IDENTITY*>(data)->Id = 0xbad;  // the manager keeps its own Id
                return TWRC_SUCCESS;
#endif
            case MSG_CLOSEDS:
                // Closing while still enabled is a sequence error, so a manager that skips the
                // disable step gets a failure here.
                if (enabled) {
                    condition = TWCC_SEQERROR;
                    return TWRC_FAILURE;
                }
                return TWRC_SUCCESS;
            default:
                break;
        }
    }
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
        static_cast<TW_STATUS*>(data)->ConditionCode = condition;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
        // Any user interface message other than MSG_ENABLEDS counts as disabling. The request is
        // still logged and forwarded below.
        enabled = msg == MSG_ENABLEDS;
    }
    // Only the latest request is kept, with a running count. A null origin is recorded as Id 0.
    FakeSourceCalls = FakeSourceLog{FakeSourceCalls.calls + 1, origin != nullptr ? origin->Id : 0, dg, dat, msg, data};
    return kFakeForwardedResult;
}

}  // namespace

#if !defined(FAKE_NO_ENTRY)
extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg,
                                                                    TW_UINT16 dat, TW_UINT16 msg,
                                                                    TW_MEMREF data) {
    return Entry(origin, dg, dat, msg, data);
}
#else
// A module that is no data source: the entry point has another name.
extern "C" __attribute__((visibility("default"))) TW_UINT16 NotTheEntry(pTW_IDENTITY origin, TW_UINT32 dg,
                                                                       TW_UINT16 dat, TW_UINT16 msg,
                                                                       TW_MEMREF data) {
    return Entry(origin, dg, dat, msg, data);
}
#endif
