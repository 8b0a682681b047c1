// The data records of DSM_Entry calls, by value: what a pointer or handle
// points at is copied (a capability's container, an event's message, a
// strip's bytes, deflated), and the pointers themselves are kept only as
// "there or not", so a session from a 32-bit host reads the same as one
// from a 64-bit host. Records without pointers are kept as their packed
// TWAIN bytes (little-endian, as every TWAIN platform is).
#ifndef KORVANE_SESSION_RECORD_CODEC_H
#define KORVANE_SESSION_RECORD_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"
#include "session_call.h"

struct z_stream_s;  // zlib's, kept out of this header

namespace session {

// Which side of the call a record was taken on: a strip's bytes are there
// only after the call.
enum class Moment { kBefore, kAfter };

// The record `data` of a call with data argument type `dat`.
RecordData EncodeRecord(TW_UINT16 dat, const void* data, Moment moment);

// A strip as the session holds it.
struct StripRecord {
    TW_IMAGEMEMXFER fields{};  // Memory.TheMem is null
    bool hasMemory = false;
    std::uint32_t byteCount = 0;          // bytes the strip carried
    std::vector<std::uint8_t> deflated;   // those bytes, zlib
};

// Each false when the record is not one of its kind or is damaged; `error`
// says how.
bool DecodeStrip(const RecordData& record, StripRecord& strip, std::string& error);
bool InflateStrip(const StripRecord& strip, std::vector<std::uint8_t>& bytes, std::string& error);
RecordData EncodeStrip(const StripRecord& strip);

// A strip's record after its call in two steps, so that its bytes can be
// deflated on another thread: the fields and a copy of the bytes the call
// left (never beyond the host's buffer, nor a handle's block) now, into
// `bytes` (its capacity reused); EncodeStrip once `deflated` holds them
// deflated as EncodeRecord would (StripDeflater). False when the strip had
// no readable memory: its record then holds no deflated bytes at all.
bool CopyStrip(const void* data, StripRecord& strip, std::vector<std::uint8_t>& bytes);

// zlib at the level every strip is deflated at, one stream reset for each
// strip: the same bytes as EncodeRecord's, without setting a stream up
// each time.
class StripDeflater {
public:
    StripDeflater();
    ~StripDeflater();
    StripDeflater(const StripDeflater&) = delete;
    StripDeflater& operator=(const StripDeflater&) = delete;

    // The most bytes `count` bytes may deflate to.
    static std::size_t Bound(std::uint32_t count);
    // Into `out`, which holds Bound(count) bytes; `size` is set to the
    // bytes used. False when zlib fails (no stream, or damage).
    bool Deflate(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t* out, std::size_t& size);

private:
    ::z_stream_s* stream_;
};

// The strip's bytes replaced by a pattern of the same length.
bool RedactStrip(RecordData& record, std::string& error);

// One line about the record, for people: fields by name, containers by
// kind and items, strips by size. A damaged record says so. `capabilityName`
// names a capability ("ICAP_XRESOLUTION").
std::string DescribeRecord(TW_UINT16 dat, const RecordData& record, std::string (*capabilityName)(TW_UINT16));

}  // namespace session

#endif  // KORVANE_SESSION_RECORD_CODEC_H
