/*
 * Answers calls made through the module's entry point and records the ones it has no answer for.
 * Either exported function hands its arguments unchanged to Entry, which deals with identity and
 * status calls first and returns early, so these never reach the log. A user interface call sets
 * the enabled flag and is then logged like the rest. The flag, the last condition and the listing
 * position are shared by every origin, so one caller's calls show in another's answers.
 */
#include "fake_source.h"

#include <cstring>
#include <string>

extern "C" {
// C linkage and default visibility keep the symbol name plain, so a test can look it up in the
// loaded module. Only the latest logged call is held, with a running count.
__attribute__((visibility("default"))) FakeSourceLog FakeSourceCalls = {};
}

namespace {

bool enabled = false;
TW_UINT16 condition = TWCC_SUCCESS;

void FillIdentity(TW_IDENTITY& identity, const char* product = FAKE_PRODUCT) {
    const TW_UINT32 id = identity.Id;
    // The name is copied out before the identity is wiped, because MSG_OPENDS passes the
    // ProductName of this same identity. Only Id survives the wipe.
    char name[sizeof identity.ProductName];
    std::strncpy(name, product, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    identity = TW_IDENTITY{};
    identity.Id = id;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
#if defined(FAKE_MANUFACTURER)
    std::strcpy(identity.Manufacturer, FAKE_MANUFACTURER);
#else
    std::strcpy(identity.Manufacturer, "Fake");
#endif
    std::strcpy(identity.ProductName, name);
}

#if defined(FAKE_SECOND_PRODUCT) || defined(FAKE_CROWD)
// A module of several sources lists them in rounds, MSG_GETFIRST starting
// each: two named ones, or a crowd "FAKE_PRODUCT 1" to "FAKE_PRODUCT N".
unsigned cursor = 0;

TW_UINT16 ListNext(TW_UINT16 msg, TW_IDENTITY& identity) {
    // With two products, MSG_GETFIRST gives index 0, the next MSG_GETNEXT gives 1, and the one
    // after reaches 2 and ends the list.
    cursor = msg == MSG_GETFIRST ? 0 : cursor + 1;
#if defined(FAKE_CROWD)
    if (cursor >= FAKE_CROWD) {
        return TWRC_ENDOFLIST;
    }
    FillIdentity(identity, (std::string(FAKE_PRODUCT) + " " + std::to_string(cursor + 1)).c_str());
#else
    if (cursor >= 2) {
        return TWRC_ENDOFLIST;
    }
    FillIdentity(identity, cursor == 0 ? FAKE_PRODUCT : FAKE_SECOND_PRODUCT);
#endif
    return TWRC_SUCCESS;
}
#endif

TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) {
        switch (msg) {
#if defined(FAKE_SECOND_PRODUCT) || defined(FAKE_CROWD)
            case MSG_GETFIRST:
            case MSG_GETNEXT:
                return ListNext(msg, *static_cast<TW_IDENTITY*>(data));
#endif
            case MSG_GET:
                FillIdentity(*static_cast<TW_IDENTITY*>(data));
                return TWRC_SUCCESS;
            case MSG_OPENDS:
#if defined(FAKE_REFUSE_OPEN)
                condition = kFakeRefusalCondition;
                return TWRC_FAILURE;
#else
                // Opened by the product name the manager listed.
                FillIdentity(*static_cast<TW_IDENTITY*>(data), static_cast<TW_IDENTITY*>(data)->ProductName);
                static_cast<TW_IDENTITY*>(data)->Id = 0xbad;  // the manager keeps its own Id
                return TWRC_SUCCESS;
#endif
            case MSG_CLOSEDS:
                if (enabled) {
                    // The condition stays until another failure replaces it; neither a success nor
                    // reading the status clears it.
                    condition = TWCC_SEQERROR;
                    return TWRC_FAILURE;
                }
                return TWRC_SUCCESS;
            default:
                condition = TWCC_BADPROTOCOL;
                return TWRC_FAILURE;
        }
    }
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
        static_cast<TW_STATUS*>(data)->ConditionCode = condition;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_USERINTERFACE) {
        // Any message other than MSG_ENABLEDS clears the flag, not just MSG_DISABLEDS.
        enabled = msg == MSG_ENABLEDS;
    }
    // A null origin is logged as Id 0. The data pointer is stored as it came, without copying what
    // it points at.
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
