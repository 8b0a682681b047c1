// A twain_32.dll that exports DSM_Entry by name only: no ordinal 1.
#include "KorvaneTwain.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 TWAIN_CALL
DSM_Entry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
    return TWRC_SUCCESS;
}
