// One Data Source Manager call as a session file holds it: who called whom
// with which triplet, the data record before and after the call (encoded by
// value: record_codec.h), the return code, and when. docs/session-format.md
// describes the bytes.
#ifndef KORVANE_SESSION_CALL_H
#define KORVANE_SESSION_CALL_H

#include <cstdint>
#include <vector>

#include "KorvaneTwain.h"

namespace session {

// The file's first bytes, and the format's version: a reader refuses a
// major version it does not know and reads any minor one of its own major.
constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'S', 'E', 'S', 'S'};
constexpr std::uint16_t kFormatMajor = 1;
constexpr std::uint16_t kFormatMinor = 1;

// What follows the header: records, each a kind, a length and a payload.
enum class RecordKind : std::uint8_t {
    kCall = 1,  // one DSM_Entry call, complete
    kEnd = 2,   // the session ended cleanly; the count of the host's calls
    // A call the host did not make (from 1.1): a side, then a call as in
    // kCall. Readers of 1.0 pass over it and still see the host's whole
    // conversation.
    kOtherSideCall = 3,
};

// Who made a call. The host's calls are kCall records; the others are
// kOtherSideCall records, which say which side made them.
enum class Side : std::uint8_t {
    kHost = 0,
    kSource = 1,    // a source's own call into the manager (DAT_NULL events)
    kCallback = 2,  // the manager calling the callback the host registered
};

// How a data record is held. kNone: the call passed no record (a null
// pointer); kOpaque: a record this format does not know, held by name only.
enum class Encoding : std::uint8_t {
    kNone = 0,
    kRecord = 1,
    kOpaque = 2,
};

struct RecordData {
    Encoding encoding = Encoding::kNone;
    std::vector<std::uint8_t> bytes;  // the record, by value (record_codec.h)
};

struct Call {
    // In the order the calls ended: a callback made during a source's call
    // ends, and is numbered, before it.
    std::uint64_t sequence = 0;
    Side side = Side::kHost;
    std::uint64_t startMicros = 0;  // since the session began
    std::uint32_t durationMicros = 0;
    bool hasOrigin = false;
    TW_IDENTITY origin{};
    bool hasDestination = false;
    TW_IDENTITY destination{};
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_UINT16 returnCode = 0;
    RecordData before;
    RecordData after;
};

// The largest payload a record may declare: a strip of a big page, deflated,
// fits many times over; a length beyond it is damage, not data.
constexpr std::uint32_t kMaxRecordBytes = 256u * 1024u * 1024u;

}  // namespace session

#endif  // KORVANE_SESSION_CALL_H
