// DSM_Entry of the recorder, exported by name and as ordinal 1, as every
// Data Source Manager's is (on Windows the ordinal comes from the .def).
#include "recorder_entry.h"

#include <windows.h>

#include "recorder.h"
#if !defined(_WIN32)
#include "win32_module.h"
#endif

namespace session {

TW_UINT16 TWAIN_CALL ExportedEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data) {
    return Recorder::Instance().Entry(origin, destination, dg, dat, msg, data);
}

TW_UINT16 TWAIN_CALL HandedOutEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                    TW_UINT16 msg, TW_MEMREF data) {
    return Recorder::Instance().EntryHandedOut(origin, destination, dg, dat, msg, data);
}

TW_UINT16 TWAIN_CALL CallbackEntry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dg, TW_UINT16 dat,
                                   TW_UINT16 msg, TW_MEMREF data) {
    return Recorder::Instance().Callback(origin, destination, dg, dat, msg, data);
}

}  // namespace session

extern "C" __attribute__((visibility("default"))) TW_UINT16 TWAIN_CALL DSM_Entry(
    pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF pData) {
    return session::ExportedEntry(pOrigin, pDest, dg, dat, msg, pData);
}

#if defined(_WIN32)
// Tells a host that put the recorder before the manager that the system
// loaded it, not another module of the same name (Wine may load its own
// twain_32.dll under any path).
extern "C" const char* TWAIN_CALL KorvaneRecorderName() { return "Korvane recorder"; }
#else
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&session::ExportedEntry))});
#endif
