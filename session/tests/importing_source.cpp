// A source's half of a DLL that imports the manager by name, as many real
// sources do (twain_32.dll!DSM_Entry in its import table): loaded into a
// host that loaded the recorder as twain_32.dll, its calls go to the
// recorder. callback_host loads it and has it signal a transfer.
#include <windows.h>

#include "KorvaneTwain.h"

extern "C" TW_UINT16 TWAIN_CALL DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat,
                                          TW_UINT16 msg, TW_MEMREF pData);

extern "C" __declspec(dllexport) TW_UINT16 TWAIN_CALL SignalTransfer(pTW_IDENTITY source, pTW_IDENTITY host) {
    return DSM_Entry(source, host, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr);
}
