// What the model expects of one step: every call of the Data Source Manager
// in order (with the fields that matter of the record that comes in, and the
// answer the source gives), every call of a notification procedure (with
// the operations it runs), and the result of every operation.
#ifndef KORVANE_RELIABILITY_PLAN_H
#define KORVANE_RELIABILITY_PLAN_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KorvaneTwain.h"
#include "op.h"
#include "scripted_dsm.h"

namespace testhost {
namespace model {

// How the source answers one call: the code and everything it writes.
struct Answer {
    TW_UINT16 rc = TWRC_SUCCESS;

    // DAT_IDENTITY (GETFIRST, GETNEXT, USERSELECT): the record written.
    bool fillIdentity = false;
    TW_IDENTITY identity{};
    // DAT_PARENT / OPENDSM: the Id the manager gives the application.
    TW_UINT32 appId = 0;
    // MSG_ENABLEDS
    bool writeModal = false;
    TW_BOOL modalUI = 0;
    // MSG_PROCESSEVENT
    bool writeMessage = false;
    TW_UINT16 twMessage = MSG_NULL;
    // MSG_ENDXFER, MSG_RESET
    bool writeCount = false;
    TW_UINT16 count = 0;
    // DAT_CAPABILITY gets: the record written.
    bool fillCapability = false;
    TW_UINT16 capWritten = 0;
    TW_UINT16 conType = 0;
    bool nullContainer = false;
    std::vector<unsigned char> container;
    // The source's GlobalAlloc for the container fails: it answers
    // TWRC_FAILURE having filled nothing in.
    bool sourceAllocFails = false;
    // DAT_SETUPMEMXFER
    bool fillSetup = false;
    TW_SETUPMEMXFER setup{};
    // DAT_IMAGEMEMXFER: the strip fields written, data bytes written into
    // the buffer (never past Memory.Length), and a hostile change of the
    // Memory fields (0 none, 1 TheMem, 2 Length, 3 Flags).
    bool fillStrip = false;
    TW_UINT16 compression = 0;
    TW_UINT32 bytesPerRow = 0, columns = 0, rows = 0, xOffset = 0, yOffset = 0, bytesWritten = 0;
    int memoryTamper = 0;
    TW_UINT32 tamperValue = 0;
    unsigned char dataSeed = 0;
    // DAT_STATUS
    TW_UINT16 condition = 0;
    // DG_IMAGE records
    bool fillRecord = false;
    std::vector<unsigned char> record;
    // MSG_ENABLEDS, DAT_IMAGEMEMXFER: once it has written the record, the
    // source's dialog dispatches this message to the manager's event window
    // during the call (a message loop of its own), then answers.
    bool reenter = false;
    UINT reenterMessage = 0;
    WPARAM reenterWParam = 0;

    std::string Describe(const testhost::Triplet& t) const;
};

// Named values of a record as it came in, compared field by field.
using Fields = std::vector<std::pair<const char*, std::uint64_t>>;

struct PlannedCall {
    testhost::Triplet triplet;
    int mgr = 0;
    Fields in;
    Answer answer;
};

struct Notification {
    int mgr = 0;
    TW_UINT16 code = 0;
    std::vector<Op> ops;
};

// The outcome of one operation: its result and whatever else it returned
// (a capability object's kind, its container, values read through it).
struct OpResult {
    std::vector<std::uint64_t> values;
    bool operator==(const OpResult& o) const { return values == o.values; }
    bool operator!=(const OpResult& o) const { return !(*this == o); }
    std::string Describe() const;
};

struct StepPlan {
    std::vector<PlannedCall> calls;
    std::vector<Notification> notifications;
    std::vector<OpResult> nestedResults;  // in the order the operations end
    OpResult result;
    void Clear() {
        calls.clear();
        notifications.clear();
        nestedResults.clear();
        result.values.clear();
    }
};

// The bytes a source writes as strip data: deterministic per answer.
inline unsigned char StripByte(unsigned char seed, std::size_t offset) {
    return static_cast<unsigned char>(seed * 37u + offset * 11u + (offset >> 8));
}

// A record as bytes, and back.
template <typename T>
std::vector<unsigned char> BytesOf(const T& value) {
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// 64-bit FNV-1a, to compare byte strings as one field.
inline std::uint64_t HashBytes(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 0x100000001B3ull;
    }
    return h ^ size;
}
inline std::uint64_t HashBytes(const std::vector<unsigned char>& bytes) {
    return HashBytes(bytes.data(), bytes.size());
}

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_PLAN_H
