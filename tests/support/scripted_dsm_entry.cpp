// DSM_Entry of the scripted Data Source Manager: logs each call with copies
// of what came in and what went back, and picks the answer.
#include <cstring>
#include <optional>

#include "scripted_dsm.h"
#include "scripted_dsm_state.h"

#if defined(_WIN32)
// Exported through scripted_dsm.def, by name and at ordinal 1.
#define SCRIPTED_DSM_ENTRY_EXPORT
#else
#include <win32_module.h>
#define SCRIPTED_DSM_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

namespace testhost {
namespace {

using detail::KeyOf;
using detail::TheState;

template <typename Record>
void AppendRecord(std::vector<unsigned char>& out, const void* data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + sizeof(Record));
}

// The record at `data` as the triplet's data argument type sizes it; empty
// for a null pointer or a type the module does not know.
std::vector<unsigned char> CopyRecord(TW_UINT16 dat, const void* data) {
    std::vector<unsigned char> record;
    if (data == nullptr) {
        return record;
    }
    switch (dat) {
    case DAT_PARENT: AppendRecord<HWND>(record, data); break;
    case DAT_IDENTITY: AppendRecord<TW_IDENTITY>(record, data); break;
    case DAT_USERINTERFACE: AppendRecord<TW_USERINTERFACE>(record, data); break;
    case DAT_EVENT: {
        AppendRecord<TW_EVENT>(record, data);
        TW_EVENT event;
        std::memcpy(&event, data, sizeof(event));
        if (event.pEvent != nullptr) {
            AppendRecord<MSG>(record, event.pEvent);
        }
        break;
    }
    case DAT_PENDINGXFERS: AppendRecord<TW_PENDINGXFERS>(record, data); break;
    case DAT_CAPABILITY: AppendRecord<TW_CAPABILITY>(record, data); break;
    case DAT_SETUPMEMXFER: AppendRecord<TW_SETUPMEMXFER>(record, data); break;
    case DAT_IMAGEMEMXFER: AppendRecord<TW_IMAGEMEMXFER>(record, data); break;
    case DAT_IMAGEINFO: AppendRecord<TW_IMAGEINFO>(record, data); break;
    case DAT_IMAGELAYOUT: AppendRecord<TW_IMAGELAYOUT>(record, data); break;
    case DAT_PALETTE8: AppendRecord<TW_PALETTE8>(record, data); break;
    case DAT_STATUS: AppendRecord<TW_STATUS>(record, data); break;
    default: break;
    }
    return record;
}

// The bytes of a capability's container, locked and unlocked again so the
// caller's lock count is what it was.
std::vector<unsigned char> CopyContainer(TW_UINT16 dat, const void* data) {
    std::vector<unsigned char> bytes;
    if (dat != DAT_CAPABILITY || data == nullptr) {
        return bytes;
    }
    TW_CAPABILITY cap;
    std::memcpy(&cap, data, sizeof(cap));
    if (cap.hContainer == nullptr) {
        return bytes;
    }
    const SIZE_T size = GlobalSize(cap.hContainer);
    if (size == 0) {
        return bytes;
    }
    const void* mem = GlobalLock(cap.hContainer);
    if (mem != nullptr) {
        const auto* begin = static_cast<const unsigned char*>(mem);
        bytes.assign(begin, begin + size);
        GlobalUnlock(cap.hContainer);
    }
    return bytes;
}

Call Arrival(const Triplet& t, const TW_IDENTITY* origin, const TW_IDENTITY* dest,
             TW_MEMREF data) {
    Call call{};
    call.triplet = t;
    call.hasOrigin = origin != nullptr;
    if (origin != nullptr) {
        call.origin = *origin;
    }
    call.hasDest = dest != nullptr;
    if (dest != nullptr) {
        call.dest = *dest;
    }
    call.data = data;
    call.record = CopyRecord(t.dat, data);
    call.container = CopyContainer(t.dat, data);
    call.result = TWRC_FAILURE;
    return call;
}

// What answers a call: a scripted code, else a handler, else the default.
struct Answerer {
    std::optional<TW_UINT16> code;
    Handler handler;
};

Answerer TakeAnswerer(detail::Script& script, detail::TripletKey key) {
    Answerer answerer;
    auto queued = script.queuedResults.find(key);
    if (queued != script.queuedResults.end() && !queued->second.empty()) {
        answerer.code = queued->second.front();
        queued->second.pop_front();
        return answerer;
    }
    auto set = script.setResults.find(key);
    if (set != script.setResults.end()) {
        answerer.code = set->second;
        return answerer;
    }
    auto handler = script.handlers.find(key);
    if (handler != script.handlers.end()) {
        answerer.handler = handler->second;
    }
    return answerer;
}

void CompleteEntry(detail::Script& script, std::uint64_t sequence,
                   std::vector<unsigned char> recordAfter, TW_UINT16 rc) {
    // Searched from the end: the entry is usually the last, and a ClearLog
    // or Reset during the call may have removed it.
    for (std::size_t i = script.callSequence.size(); i-- > 0;) {
        if (script.callSequence[i] == sequence) {
            script.calls[i].recordAfter = std::move(recordAfter);
            script.calls[i].result = rc;
            return;
        }
    }
}

// The event to post now that a call of `key` has been answered, if any.
std::optional<TW_UINT16> TakeEventAfter(detail::Script& script, detail::TripletKey key) {
    auto& events = script.eventsAfter;
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->first == key) {
            const TW_UINT16 twMessage = it->second;
            events.erase(it);
            return twMessage;
        }
    }
    return std::nullopt;
}

}  // namespace
}  // namespace testhost

extern "C" SCRIPTED_DSM_ENTRY_EXPORT TW_UINT16 TWAIN_CALL DSM_Entry(pTW_IDENTITY origin,
                                                                    pTW_IDENTITY dest,
                                                                    TW_UINT32 dg, TW_UINT16 dat,
                                                                    TW_UINT16 msg,
                                                                    TW_MEMREF data) {
    using namespace testhost;
    detail::State& state = TheState();
    const Triplet t{dg, dat, msg};
    const detail::TripletKey key = KeyOf(t);
    const Call call = Arrival(t, origin, dest, data);

    std::uint64_t sequence = 0;
    Answerer answerer;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        sequence = state.nextSequence++;
        state.script.calls.push_back(call);
        state.script.callSequence.push_back(sequence);
        answerer = TakeAnswerer(state.script, key);
    }

    // No lock here: handlers and defaults may pump messages or call back.
    TW_UINT16 rc;
    if (answerer.code) {
        rc = *answerer.code;
    } else if (answerer.handler) {
        rc = answerer.handler(call, origin, dest, data);
    } else {
        rc = Dsm::Get().DefaultAnswer(call, origin, dest, data);
    }

    std::vector<unsigned char> recordAfter = CopyRecord(dat, data);
    std::optional<TW_UINT16> event;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        CompleteEntry(state.script, sequence, std::move(recordAfter), rc);
        event = TakeEventAfter(state.script, key);
    }
    if (event) {
        Dsm::Get().PostEvent(*event);
    }
    return rc;
}

#if !defined(_WIN32)
// ELF has no ordinals; the Win32 layer's GetProcAddress finds ordinal 1 here.
// Windows builds export it through scripted_dsm.def.
// The hop through void (*)() is the sanctioned way to say that the cast
// between function types is meant.
WIN32_ORDINAL_EXPORTS({1, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&DSM_Entry))});
#endif
