// A stand-in data source for the manager's tests. It answers DAT_IDENTITY
// with the product name (and manufacturer) it was built with, keeps a flag
// for "enabled" (so that closing it can be refused), answers DAT_STATUS,
// and logs every other call so a test can see what the manager forwarded.
// Built with FAKE_SECOND_PRODUCT or FAKE_CROWD it is a module of several
// sources, listed in rounds of MSG_GETFIRST and MSG_GETNEXT.
#ifndef KORVANE_TESTS_LINUX_DSM_FAKE_SOURCE_H
#define KORVANE_TESTS_LINUX_DSM_FAKE_SOURCE_H

#include "KorvaneTwain.h"

struct FakeSourceLog {
    int calls;
    TW_UINT32 originId;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    TW_MEMREF data;
};

// The code every logged call returns, so a test sees it came through.
constexpr TW_UINT16 kFakeForwardedResult = TWRC_CHECKSTATUS;
// The condition a refusing source reports for its refused MSG_OPENDS.
constexpr TW_UINT16 kFakeRefusalCondition = TWCC_MAXCONNECTIONS;

#define FAKE_SOURCE_LOG_NAME "FakeSourceCalls"

#endif  // KORVANE_TESTS_LINUX_DSM_FAKE_SOURCE_H
