// DS_Entry: answers DAT_IDENTITY, which opens and closes sessions, and hands
// every other call to the session of the calling application.
#include "ds_entry.h"

#include <memory>

#include "session.h"
#include "session_table.h"
#include "behaviour_settings.h"
#include "source_identity.h"

#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace vscan {
namespace {

TW_UINT16 Describe(TW_IDENTITY& identity) {
    FillIdentity(identity);
    return TWCC_SUCCESS;
}

std::unique_ptr<Session> Open(const TW_IDENTITY&, TW_IDENTITY& identity, TW_UINT16&) {
    FillIdentity(identity);
    return std::make_unique<Session>(LoadBehaviour());
}

}  // namespace
}  // namespace vscan

extern "C" TW_UINT16 TWAIN_CALL DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 dg, TW_UINT16 dat,
                                         TW_UINT16 msg, TW_MEMREF pData) {
    using namespace vscan;
    return dskit::TheSessions<Session>().Entry(pOrigin, dg, dat, msg, pData, Describe, Open);
}

#if !defined(_WIN32)
// Our Linux manager finds DS_Entry by name; the ordinal matches the Windows
// module definition.
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DS_Entry))});
#endif
