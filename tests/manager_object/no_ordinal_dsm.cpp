// A twain_32.dll whose DSM_Entry is exported by name only (on Windows at
// ordinal 2): loading it succeeds, but ordinal 1, which the library asks
// for, is absent.
#include "KorvaneTwain.h"

extern "C"
#ifndef _WIN32
    __attribute__((visibility("default")))
#endif
    TW_UINT16 TWAIN_CALL DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
    return TWRC_SUCCESS;
}
