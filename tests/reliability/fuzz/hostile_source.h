// The hostile Data Source Manager both hostile fuzz targets answer from:
// every return code and every field it fills comes from the fuzzer's
// input, and what it answered and wrote is kept for the oracle.
#ifndef KORVANE_RELIABILITY_HOSTILE_SOURCE_H
#define KORVANE_RELIABILITY_HOSTILE_SOURCE_H

#include <fuzzer/FuzzedDataProvider.h>

#include <utility>
#include <vector>

#include "scripted_dsm.h"

namespace testhost {
namespace hostile {

// The input answers come from; none (null): every call fails.
extern FuzzedDataProvider* gIn;

// What the hostile manager answered since the operation began.
struct Answers {
    std::vector<std::pair<Triplet, TW_UINT16>> calls;
    void Clear() { calls.clear(); }
    bool Answered(const Triplet& t, TW_UINT16 rc) const {
        for (const auto& [triplet, answer] : calls) {
            if (triplet == t && answer == rc) return true;
        }
        return false;
    }
    bool Any(TW_UINT16 rc) const {
        for (const auto& call : calls) {
            if (call.second == rc) return true;
        }
        return false;
    }
    // The answer to the last call of `t`; 0xFFFF when none came.
    TW_UINT32 Last(const Triplet& t) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->first == t) return it->second;
        }
        return 0x10000;
    }
};

// The bytes the source wrote into the last strip's buffer.
struct Written {
    const void* buffer = nullptr;
    TW_UINT32 lent = 0;  // the buffer's Length as the library lent it
    std::vector<unsigned char> bytes;
};

extern Answers gAnswers;
extern Written gWritten;
// The window the library gave MSG_ENABLEDS last, where a source posts.
extern void* gEventWindow;
// Where a hostile source points Memory.TheMem.
extern unsigned char gForeign[256];

// One input's run: every call goes to the hostile manager, which answers
// from `in`; at the end the queue is emptied, and neither global memory
// nor a window may be left.
class InputRun {
public:
    explicit InputRun(FuzzedDataProvider& in);
    ~InputRun();
    InputRun(const InputRun&) = delete;
    InputRun& operator=(const InputRun&) = delete;
    // The host window, made once for every run.
    void* HostWindow() const;

private:
    int globals_ = 0;
    int windows_ = 0;
};

}  // namespace hostile
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_HOSTILE_SOURCE_H
