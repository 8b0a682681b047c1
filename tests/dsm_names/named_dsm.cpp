// A Data Source Manager that says which file it was loaded as: it lists one
// source whose product name is its own file name (KORVANE_DSM_FILE_NAME),
// and answers only what a manager's construction and that list need.
#include <windows.h>

#include <cstring>

#include "KorvaneTwain.h"
#if !defined(_WIN32)
#include <win32_module.h>
#endif

#if defined(_WIN32)
#define NAMED_DSM_EXPORT
#else
#define NAMED_DSM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NAMED_DSM_EXPORT TW_UINT16 TWAIN_CALL DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg,
                                                           TW_UINT16 dat, TW_UINT16 msg,
                                                           TW_MEMREF data) {
    if (dg != DG_CONTROL) {
        return TWRC_FAILURE;
    }
    if (dat == DAT_PARENT && (msg == MSG_OPENDSM || msg == MSG_CLOSEDSM)) {
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_GETFIRST && data != nullptr) {
        TW_IDENTITY* identity = static_cast<TW_IDENTITY*>(data);
        std::memset(identity, 0, sizeof(*identity));
        identity->Id = 1;
        std::strncpy(identity->ProductName, KORVANE_DSM_FILE_NAME, sizeof(identity->ProductName) - 1);
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_GETNEXT) {
        return TWRC_ENDOFLIST;
    }
    return TWRC_FAILURE;
}

#if !defined(_WIN32)
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DSM_Entry))});
#endif
