/*
 * Writes calls to a stdio stream as a header and a run of framed records, and reads them back,
 * checking lengths, flags, order and count. A SessionWriter writes the header when it is made,
 * then takes WriteCall for each call and Finish once at the end; its first failure sticks, so
 * later writes fail too. A SessionReader needs Open first and then Next until it gives kEnd or
 * kError. EncodeCall and DecodeCall hold the layout of a call and must stay in step. The stream is
 * the caller's: it is not closed here.
 */
#include "session_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "byte_stream.h"

namespace session {
namespace {

// The writer cuts a longer name to this and Open refuses one, so lowering it would make files
// already written unreadable. It must also fit the header's 16-bit length.
constexpr std::size_t kMaxRecorderName = 1024;

void PutRecord(ByteWriter& w, const RecordData& record) {
    w.U8(static_cast<std::uint8_t>(record.encoding));
    w.Block(record.bytes);
}

bool TakeRecord(ByteCursor& c, RecordData& record) {
    std::uint8_t encoding;
    // The range is checked before the cast below, so no value outside Encoding gets into a
    // RecordData.
    if (!c.U8(encoding) || encoding > static_cast<std::uint8_t>(Encoding::kOpaque) || !c.Block(record.bytes)) {
        return false;
    }
    record.encoding = static_cast<Encoding>(encoding);
    // Only kRecord may carry bytes; a kNone or kOpaque record with some is damage.
    return record.encoding == Encoding::kRecord || record.bytes.empty();
}

// The identity goes out as its packed struct bytes, so its size is part of the file format. An
// absent one takes just the flag byte.
void PutIdentity(ByteWriter& w, bool present, const TW_IDENTITY& identity) {
    w.U8(present);
    if (present) {
        w.Bytes(&identity, sizeof(identity));
    }
}

bool TakeIdentity(ByteCursor& c, bool& present, TW_IDENTITY& identity) {
    std::uint8_t flag;
    if (!c.U8(flag) || flag > 1) {
        return false;
    }
    present = flag != 0;
    // When the flag is 0 `identity` is not touched, so a Call used for several reads can still
    // hold an older one; `present` must be tested first.
    return !present || c.Bytes(&identity, sizeof(identity));
}

// The side is not in these bytes. For a host call the record kind implies it, and WriteCall puts
// it in front for the others.
std::vector<std::uint8_t> EncodeCall(const Call& call) {
    ByteWriter w;
    w.U64(call.sequence);
    w.U64(call.startMicros);
    w.U32(call.durationMicros);
    PutIdentity(w, call.hasOrigin, call.origin);
    PutIdentity(w, call.hasDestination, call.destination);
    w.U32(call.dg);
    w.U16(call.dat);
    w.U16(call.msg);
    w.U16(call.returnCode);
    PutRecord(w, call.before);
    PutRecord(w, call.after);
    return w.Take();
}

// The call's bytes start at `from` in the payload.
bool DecodeCall(const std::vector<std::uint8_t>& payload, std::size_t from, Call& call) {
    // `from` must not exceed the payload's size, or the subtraction would wrap. Next passes 1 only
    // after it has seen that the payload is not empty.
    ByteCursor c(payload.data() + from, payload.size() - from);
    // && runs from left to right, so this chain is the field order of EncodeCall. It stops at the
    // first part that fails, with the fields before it already overwritten in `call`.
    return c.U64(call.sequence) && c.U64(call.startMicros) && c.U32(call.durationMicros) &&
           TakeIdentity(c, call.hasOrigin, call.origin) && TakeIdentity(c, call.hasDestination, call.destination) &&
           c.U32(call.dg) && c.U16(call.dat) && c.U16(call.msg) && c.U16(call.returnCode) &&
           TakeRecord(c, call.before) && TakeRecord(c, call.after) && c.AtEnd();
}

// A size of 0 succeeds, as fread then returns 0; this lets an empty recorder name through.
bool ReadExactly(std::FILE* file, void* out, std::size_t size) { return std::fread(out, 1, size, file) == size; }

}  // namespace

// The fixed part is 8 + 2 + 2 + 4 + 2 = 18 bytes, the size Open reads before the name. A
// constructor returns nothing, so a failed write is kept in ok_ and shows at the first
// WriteRecord.
SessionWriter::SessionWriter(std::FILE* file, const std::string& recorder) : file_(file) {
    ByteWriter w;
    w.Bytes(kMagic, sizeof(kMagic));
    w.U16(kFormatMajor);
    w.U16(kFormatMinor);
    w.U32(0);  // flags: none defined
    const std::string name = recorder.substr(0, kMaxRecorderName);
    w.U16(static_cast<std::uint16_t>(name.size()));
    w.Bytes(name.data(), name.size());
    ok_ = std::fwrite(w.bytes().data(), 1, w.bytes().size(), file_) == w.bytes().size();
}

bool SessionWriter::WriteRecord(RecordKind kind, const std::vector<std::uint8_t>& payload) {
    // After a failed write the file may end in half a record, and anything put behind it would be
    // misread, so ok_ never becomes true again. A payload the reader would refuse for its size
    // stops the writer as well.
    if (!ok_ || payload.size() > kMaxRecordBytes) {
        return ok_ = false;
    }
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(kind));
    w.U32(static_cast<std::uint32_t>(payload.size()));
    ok_ = std::fwrite(w.bytes().data(), 1, w.bytes().size(), file_) == w.bytes().size() &&
          std::fwrite(payload.data(), 1, payload.size(), file_) == payload.size();
    return ok_;
}

bool SessionWriter::WriteCall(const Call& call) {
    if (call.side == Side::kHost) {
        // Only the host's calls are counted, because the end record's count is compared with the
        // kCall records the reader has seen.
        ++calls_;
        return WriteRecord(RecordKind::kCall, EncodeCall(call));
    }
    std::vector<std::uint8_t> payload = EncodeCall(call);
    payload.insert(payload.begin(), static_cast<std::uint8_t>(call.side));
    return WriteRecord(RecordKind::kOtherSideCall, payload);
}

// Writes the count and flushes, so an error still waiting in stdio's buffer is reported here. If
// an earlier write failed, no end record is written and the reader will see the session as cut
// short.
bool SessionWriter::Finish() {
    ByteWriter w;
    w.U64(calls_);
    return WriteRecord(RecordKind::kEnd, w.Take()) && std::fflush(file_) == 0;
}

SessionReader::SessionReader(std::FILE* file) : file_(file) {}

// Returns false so that callers can return its result directly. offset_ moves only after a whole
// record is read: a record that is cut off is reported at its start, one with a damaged payload at
// the byte after it.
bool SessionReader::Fail(const std::string& what) {
    char where[96];
    std::snprintf(where, sizeof(where), " (after %" PRIu64 " calls, at byte %" PRIu64 ")", calls_, offset_);
    error_ = what + where;
    return false;
}

bool SessionReader::Open() {
    std::uint8_t head[18];
    if (!ReadExactly(file_, head, sizeof(head))) {
        return Fail("not a session file: too short");
    }
    if (std::memcmp(head, kMagic, sizeof(kMagic)) != 0) {
        return Fail("not a session file");
    }
    // Exactly the 10 bytes the four reads below take, which is why their results are not tested.
    ByteCursor c(head + sizeof(kMagic), sizeof(head) - sizeof(kMagic));
    std::uint16_t major, nameSize;
    std::uint32_t flags;
    c.U16(major);
    c.U16(minor_);
    c.U32(flags);
    c.U16(nameSize);
    offset_ = sizeof(head);
    if (major != kFormatMajor) {
        return Fail("a session file of format version " + std::to_string(major) + ", which this program cannot read");
    }
    if (nameSize > kMaxRecorderName) {
        return Fail("damaged header: the recorder's name is too long");
    }
    recorder_.assign(nameSize, '\0');
    if (!ReadExactly(file_, recorder_.data(), nameSize)) {
        return Fail("damaged header: the file ends inside it");
    }
    offset_ += nameSize;
    return true;
}

SessionReader::Step SessionReader::Next(Call& call) {
    // A loop, not a recursion: a file of many records this reader passes
    // over must not cost a frame each.
    for (;;) {
        std::uint8_t kind;
        // A new vector for each record: ReadRecord adds to what is there until the size is
        // reached, so it relies on starting empty.
        std::vector<std::uint8_t> payload;
        if (!ReadRecord(kind, payload)) {
            return Step::kError;
        }
        switch (static_cast<RecordKind>(kind)) {
            case RecordKind::kCall:
                if (!DecodeCall(payload, 0, call)) {
                    Fail("damaged call record");
                    return Step::kError;
                }
                // The payload does not hold the side, and `call` may still have one from the call
                // read before.
                call.side = Side::kHost;
                ++calls_;
                return Ordered(call) ? Step::kCall : Step::kError;
            case RecordKind::kOtherSideCall:
                if (minor_ < 1) {
                    // Version 1.0 has no such kind, so this leaves the switch and is reported
                    // below as an unknown one.
                    break;
                }
                // Only 1 and 2 are taken: a host call belongs in a kCall record, so a side of 0 is
                // damage here.
                if (payload.empty() || payload[0] < static_cast<std::uint8_t>(Side::kSource) ||
                    payload[0] > static_cast<std::uint8_t>(Side::kCallback) || !DecodeCall(payload, 1, call)) {
                    Fail("damaged call record");
                    return Step::kError;
                }
                call.side = static_cast<Side>(payload[0]);
                return Ordered(call) ? Step::kCall : Step::kError;
            case RecordKind::kEnd: {
                ByteCursor end(payload);
                std::uint64_t count;
                // Calls from the other sides are not in this count. A mismatch means that host
                // calls were lost or added before the end record.
                if (!end.U64(count) || !end.AtEnd() || count != calls_) {
                    Fail("damaged end record");
                    return Step::kError;
                }
                return Step::kEnd;
            }
            default:
                break;
        }
        // A later minor version may add kinds of record, which this reader
        // passes over; in its own version they are damage.
        if (minor_ <= kFormatMinor) {
            // With kFormatMinor at 1, kind 9 is an error in a 1.0 or 1.1 file, while in a 1.2 file
            // the loop goes on to the next record.
            Fail("unknown record kind " + std::to_string(kind));
            return Step::kError;
        }
    }
}

// Numbers must rise strictly across all sides together, but may leave gaps: after 5, an 8 is
// accepted and a 5 or 4 is refused.
bool SessionReader::Ordered(const Call& call) {
    if (call.sequence <= lastSequence_) {
        return Fail("damaged call record: call " + std::to_string(call.sequence) + " comes after call " +
                    std::to_string(lastSequence_));
    }
    lastSequence_ = call.sequence;
    return true;
}

bool SessionReader::ReadRecord(std::uint8_t& kind, std::vector<std::uint8_t>& payload) {
    std::uint8_t frame[5];
    const std::size_t got = std::fread(frame, 1, sizeof(frame), file_);
    // Nothing at all means the file stops between two records. As Next returns at the end record,
    // coming here shows that there was none; 1 to 4 bytes mean a cut inside a frame.
    if (got == 0) {
        return Fail("the session was cut short: it has no end record");
    }
    if (got != sizeof(frame)) {
        return Fail("the file ends inside a record");
    }
    ByteCursor c(frame, sizeof(frame));
    std::uint32_t size;
    c.U8(kind);
    c.U32(size);
    // Checked before any of the payload is read, with the same limit that WriteRecord keeps to.
    if (size > kMaxRecordBytes) {
        return Fail("damaged record: it claims " + std::to_string(size) + " bytes");
    }
    // Read in pieces, so a length larger than the file costs no memory.
    constexpr std::size_t kPiece = 1 << 20;
    // Memory grows by at most 1 MiB ahead of the bytes really read. A size of 2500000 is read as
    // 1048576, 1048576 and 402848 bytes.
    while (payload.size() < size) {
        const std::size_t piece = std::min<std::size_t>(kPiece, size - payload.size());
        const std::size_t before = payload.size();
        payload.resize(before + piece);
        if (!ReadExactly(file_, payload.data() + before, piece)) {
            return Fail("the file ends inside a record");
        }
    }
    offset_ += sizeof(frame) + size;
    return true;
}

}  // namespace session
