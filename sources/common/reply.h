// What one DS_Entry call answers: the return code, and the condition code
// that DAT_STATUS reports afterwards.
#ifndef KORVANE_SOURCE_COMMON_REPLY_H
#define KORVANE_SOURCE_COMMON_REPLY_H

#include "KorvaneTwain.h"

namespace dskit {

struct Reply {
    TW_UINT16 rc;
    TW_UINT16 cc;
};

inline Reply Success() { return Reply{TWRC_SUCCESS, TWCC_SUCCESS}; }
inline Reply Failure(TW_UINT16 cc) { return Reply{TWRC_FAILURE, cc}; }
inline Reply Answer(TW_UINT16 rc) { return Reply{rc, TWCC_SUCCESS}; }

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_REPLY_H
