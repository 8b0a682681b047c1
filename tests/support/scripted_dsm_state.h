// The scripted Data Source Manager's process-wide state: the log and the
// script, behind one mutex. Internal to the module.
#ifndef KORVANE_TESTS_SCRIPTED_DSM_STATE_H
#define KORVANE_TESTS_SCRIPTED_DSM_STATE_H

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "scripted_dsm.h"

namespace testhost {
namespace detail {

using TripletKey = std::uint64_t;

inline TripletKey KeyOf(const Triplet& t) {
    return (static_cast<TripletKey>(t.dg) << 32) | (static_cast<TripletKey>(t.dat) << 16) | t.msg;
}

inline std::uint32_t CapabilityKey(TW_UINT16 cap, TW_UINT16 msg) {
    return (static_cast<std::uint32_t>(cap) << 16) | msg;
}

struct CapabilityAnswer {
    TW_UINT16 rc;
    TW_UINT16 conType;
    std::vector<unsigned char> bytes;
};

// A whole record copied into the caller's on success.
struct RecordAnswer {
    TW_UINT16 rc;
    std::vector<unsigned char> bytes;
};

struct OpenedSource {
    TW_UINT32 appId;
    TW_UINT32 sourceId;
};

struct SetupMemXferAnswer {
    TW_UINT32 minBufSize = 1024;
    TW_UINT32 maxBufSize = 1024 * 1024;
    TW_UINT32 preferred = 64 * 1024;
    TW_UINT16 rc = TWRC_SUCCESS;
};

struct ImageCursor {
    bool present = false;
    Image image;
    TW_UINT32 nextRow = 0;
    int stripsAsked = 0;
};

constexpr std::size_t kNoEnumeration = std::numeric_limits<std::size_t>::max();

// Everything Reset forgets.
struct Script {
    std::vector<Call> calls;
    std::vector<std::uint64_t> callSequence;  // parallel to calls

    std::map<TripletKey, std::deque<TW_UINT16>> queuedResults;
    std::map<TripletKey, TW_UINT16> setResults;
    std::map<TripletKey, Handler> handlers;
    std::vector<std::pair<TripletKey, TW_UINT16>> eventsAfter;

    TW_UINT32 nextAppId = 1;
    std::vector<TW_IDENTITY> sources;
    std::size_t nextSource = kNoEnumeration;
    TW_UINT16 userSelectRc = TWRC_SUCCESS;
    int userSelectIndex = 0;
    std::vector<OpenedSource> opened;

    TW_BOOL modalUI = 0;
    HWND enabledParent = nullptr;
    TW_UINT16 pendingCount = 0;
    std::deque<TW_UINT16> queuedPendingCounts;

    std::map<std::uint32_t, CapabilityAnswer> capabilityAnswers;
    std::vector<HGLOBAL> containers;

    SetupMemXferAnswer setupMemXfer;
    ImageCursor image;
    int cancelAtStrip = 0;
    bool sawNullBuffer = false;

    std::map<TripletKey, RecordAnswer> recordAnswers;
    TW_UINT16 conditionCode = TWCC_SUCCESS;
};

struct State {
    State();

    std::mutex mutex;
    const UINT eventMessage;
    std::uint64_t nextSequence = 0;  // survives Reset: calls in flight find their entry
    Script script;
};

// Created on first use and never destroyed, so that a manager destroyed
// late in the process still finds the module working.
State& TheState();

// Drops containers the caller has freed. Call with the mutex held.
void ForgetFreedContainers(Script& script);

}  // namespace detail
}  // namespace testhost

#endif  // KORVANE_TESTS_SCRIPTED_DSM_STATE_H
