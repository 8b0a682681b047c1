/*
 * Checks the session file format and the record encodings by round trip. WriteSession turns a list
 * of calls into the file's bytes, and ReadSession feeds bytes back through the reader and returns
 * the calls along with how the reading ended. Between the two, tests overwrite bytes at fixed
 * offsets, insert records or cut the tail, then look at the error text or at the calls that
 * survived. Other tests skip the file and work on the strip and record codecs directly. Expected
 * values come from the sample sessions, so the order and sizes there are part of what is tested
 * here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "record_codec.h"
#include "session_file.h"
#include "session_read_back.h"
#include "session_sample.h"

namespace {

using session::Call;
using session::SessionReader;

// Returns the finished file as bytes, so a test can patch or cut it. With finish false the end
// record is left out, which is how a recording that stopped midway is imitated.
std::vector<std::uint8_t> WriteSession(const std::vector<Call>& calls, bool finish = true) {
    std::FILE* file = std::tmpfile();
    session::SessionWriter writer(file, "session_format_test");
    for (const Call& call : calls) {
        EXPECT_TRUE(writer.WriteCall(call));
    }
    if (finish) {
        EXPECT_TRUE(writer.Finish());
    }
    std::fflush(file);
    // After the flush the position still stands at the end of what was written, so ftell gives the
    // file's size. It must be taken before the rewind, which sets it to 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

using testhost::ReadBack;

// The inverse of WriteSession, but it takes damaged bytes too: a failure is reported in the
// result's fields instead of failing the test here.
ReadBack ReadSession(const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    // The data pointer of an empty vector may be null, which fwrite should not be given; an empty
    // session leaves the file at zero length.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    // Writing left the position at the end, where the reader would find nothing.
    std::rewind(file);
    const ReadBack back = testhost::ReadAll(file);
    std::fclose(file);
    return back;
}

TEST(SessionFile, EveryCallReadsBackAsItWasWritten) {
    const std::vector<Call> written = testhost::SampleCalls();
    const ReadBack back = ReadSession(WriteSession(written));
    ASSERT_TRUE(back.opened) << back.error;
    ASSERT_TRUE(back.ended) << back.error;
    // The sizes must match before the loop, since it indexes both lists with the same i.
    ASSERT_EQ(back.calls.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Call& a = written[i];
        const Call& b = back.calls[i];
        EXPECT_EQ(b.sequence, a.sequence);
        EXPECT_EQ(b.startMicros, a.startMicros);
        EXPECT_EQ(b.hasDestination, a.hasDestination);
        // A bytewise comparison works because the sample identities start zeroed, so the unused
        // tail of each name compares equal too.
        EXPECT_EQ(std::memcmp(&b.origin, &a.origin, sizeof(a.origin)), 0);
        EXPECT_EQ(b.dg, a.dg);
        EXPECT_EQ(b.dat, a.dat);
        EXPECT_EQ(b.msg, a.msg);
        EXPECT_EQ(b.returnCode, a.returnCode);
        EXPECT_EQ(b.before.bytes, a.before.bytes);
        EXPECT_EQ(b.after.encoding, a.after.encoding);
        EXPECT_EQ(b.after.bytes, a.after.bytes);
    }
    // The strips' bytes, exactly, and only those the source wrote.
    for (int strip = 0; strip < 2; ++strip) {
        // Calls 4 and 5 of the sample are the strips. Their buffers hold 32 bytes, 24 of data and
        // 8 left at 0xEE, so equality with the 24 sample bytes shows that the unwritten tail was
        // not kept, while Memory.Length still says 32.
        session::StripRecord record;
        std::string error;
        ASSERT_TRUE(session::DecodeStrip(back.calls[4 + static_cast<std::size_t>(strip)].after, record, error));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(session::InflateStrip(record, bytes, error)) << error;
        EXPECT_EQ(bytes, testhost::SampleStripBytes(strip));
        EXPECT_EQ(record.fields.Rows, 3u);
        EXPECT_EQ(record.fields.Memory.Length, 32u);
    }
}

// Pointers and handles are kept as "there or not", so a record has one size
// whatever the host's width.
TEST(SessionFile, RecordsWithPointersHaveOneSizeOnEveryWidth) {
    // The sizes are spelled out as sums of fixed field widths, so a field written at the host's
    // own width would change a total. The event, for one, must come to 23 bytes.
    const std::vector<Call> calls = testhost::SampleCalls();
    EXPECT_EQ(calls[1].after.bytes.size(), 2u + 2u + 1u + 4u + sizeof(TW_ONEVALUE));  // capability
    EXPECT_EQ(calls[2].after.bytes.size(), 1u + 4u + 8u + 8u + 2u);                    // event
    EXPECT_EQ(calls[0].after.bytes.size(), 156u);                                      // identity
    // The last sample call passes null data, which is encoded as no record instead of an empty
    // one.
    EXPECT_EQ(calls[7].after.encoding, session::Encoding::kNone);                      // no record
}

// Overwrites bytes in place and inserts none, so the file's length and every later offset stay as
// they were. The vector is taken by value, leaving the caller's good session intact for the next
// case. The patch must fit: at plus its length may not pass the end.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::vector<std::uint8_t> with) {
    std::memcpy(bytes.data() + at, with.data(), with.size());
    return bytes;
}

// Where the first record's frame begins: after the header and the name.
constexpr std::size_t kFirstRecord = 18 + sizeof("session_format_test") - 1;

// Where the third record's frame begins.
std::size_t ThirdRecord(const std::vector<std::uint8_t>& bytes) {
    // A frame is one byte of kind, four bytes of payload size, then the payload. The walk reads
    // the size at offset 1 and steps 5 + size bytes, twice, starting from 18 + 19 = 37, where the
    // first record begins.
    std::size_t at = kFirstRecord;
    for (int record = 0; record < 2; ++record) {
        session::ByteCursor c(bytes.data() + at + 1, 4);
        std::uint32_t size = 0;
        c.U32(size);
        at += 5 + size;
    }
    return at;
}

TEST(SessionFile, ADamagedOrForeignFileIsRefusedAndSaysWhy) {
    const std::vector<std::uint8_t> good = WriteSession(testhost::SampleCalls());
    // The plain sample holds host calls alone. The cases about sides need a session with a
    // callback's call, which is the third record here.
    const std::vector<std::uint8_t> sides = WriteSession(testhost::SampleCallsOfEverySide());
    const std::size_t sidesThirdRecord = ThirdRecord(sides);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // Offsets follow the layout: the major version is at 8 and the minor at 10, a frame's size is
    // at +1 and its payload at +5. The size bytes are low first, so 00 00 00 01 means 16,777,216:
    // accepted as a size, but past the end of the file, where FF FF FF FF is refused for its size
    // alone. Setting the first call's sequence to 9 makes call 2 the one out of order. The end
    // count becomes 1 where the session holds 8 calls.
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"foreign", Patched(good, 0, {'P', 'K'}), "not a session file"},
        {"newer major version", Patched(good, 8, {2, 0}), "format version 2"},
        {"huge record", Patched(good, kFirstRecord + 1, {0xFF, 0xFF, 0xFF, 0xFF}), "claims"},
        {"record past the end", Patched(good, kFirstRecord + 1, {0x00, 0x00, 0x00, 0x01}), "ends inside a record"},
        {"unknown kind", Patched(good, kFirstRecord, {9}), "unknown record kind 9"},
        {"no end record", WriteSession(testhost::SampleCalls(), false), "cut short"},
        {"end count wrong", Patched(good, good.size() - 8, {1}), "damaged end record"},
        {"calls out of order", Patched(good, kFirstRecord + 5, {9}), "comes after call 9"},
        // The third record is the callback's: its side follows the frame.
        {"no such side", Patched(sides, sidesThirdRecord + 5, {7}), "damaged call record"},
        {"a newer record kind in a 1.0 file", Patched(sides, 10, {0}), "unknown record kind 3"},
    };
    for (const Case& c : cases) {
        const ReadBack back = ReadSession(c.bytes);
        // Some cases fail while opening and others at a later record. The ended flag is false for
        // both, so one check covers them.
        EXPECT_FALSE(back.ended) << c.name;
        EXPECT_NE(back.error.find(c.error), std::string::npos) << c.name << ": " << back.error;
    }
}

// The calls a source and the manager's callback made read back with their
// side; the host's calls alone are what the end record counts, as readers
// of 1.0, which pass over the others, count them.
TEST(SessionFile, CallsOfEverySideReadBackWithTheirSideAndInOrder) {
    const std::vector<Call> written = testhost::SampleCallsOfEverySide();
    const ReadBack back = ReadSession(WriteSession(written));
    ASSERT_TRUE(back.ended) << back.error;
    ASSERT_EQ(back.calls.size(), written.size());
    // Calls 3 and 4 have the same triplet, so the side is what tells the callback's call from the
    // source's.
    const session::Side sides[] = {session::Side::kHost, session::Side::kHost, session::Side::kCallback,
                                   session::Side::kSource, session::Side::kHost};
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(back.calls[i].side, sides[i]) << i;
        EXPECT_EQ(back.calls[i].sequence, written[i].sequence);
        EXPECT_EQ(back.calls[i].origin.Id, written[i].origin.Id);
        EXPECT_EQ(back.calls[i].msg, written[i].msg);
    }
    // The structure's size depends on the host's pointer width, so the expected text is built from
    // sizeof. The request has null entry points and the answer has one.
    EXPECT_EQ(session::DescribeRecord(DAT_ENTRYPOINT, back.calls[0].before, nullptr),
              "Size " + std::to_string(sizeof(TW_ENTRYPOINT)) + ", no entry points");
    EXPECT_EQ(session::DescribeRecord(DAT_ENTRYPOINT, back.calls[0].after, nullptr),
              "Size " + std::to_string(sizeof(TW_ENTRYPOINT)) + ", DSM_Entry");
    EXPECT_EQ(session::DescribeRecord(DAT_CALLBACK, back.calls[1].after, nullptr),
              "a callback, RefCon 7, Message 0x0000");
}

// Each record of the TWAIN 2 kinds is checked to its last byte.
TEST(SessionFile, DamagedCallbackAndEntryPointRecordsSaySo) {
    using session::Encoding;
    struct Case {
        TW_UINT16 dat;
        std::vector<std::uint8_t> bytes;
        const char* said;
    };
    // A whole callback record is 11 bytes, so 10 and 12 are both damage, and its first byte is a
    // presence flag that may not be 2. An entry point record is a 4-byte size and five flags: the
    // first bad row lacks the fifth flag, the second has it as 3. In the good row the third flag
    // is 0, so the text names four functions and leaves out the third.
    const Case cases[] = {
        {DAT_CALLBACK, {1, 7, 0, 0, 0, 0, 0, 0, 0, 0}, "damaged callback record"},     // short
        {DAT_CALLBACK, {2, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "damaged callback record"},  // flag 2
        {DAT_CALLBACK2, {1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "damaged callback record"},  // long
        {DAT_ENTRYPOINT, {24, 0, 0, 0, 1, 1, 1, 1}, "damaged entry point record"},
        {DAT_ENTRYPOINT, {24, 0, 0, 0, 1, 1, 1, 1, 3}, "damaged entry point record"},
        {DAT_ENTRYPOINT, {24, 0, 0, 0, 1, 1, 0, 1, 1}, "Size 24, DSM_Entry, DSM_MemAllocate, DSM_MemLock, "
                                                       "DSM_MemUnlock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session::DescribeRecord(c.dat, session::RecordData{Encoding::kRecord, c.bytes}, nullptr), c.said);
    }
}

// A reader passes over kinds of record from a later minor version, however
// many there are, and still reads every call.
TEST(SessionFile, RecordsOfALaterMinorVersionArePassedOver) {
    std::vector<std::uint8_t> bytes = WriteSession(testhost::SampleCalls());
    // Without this the added records would be refused: an unknown kind is an error unless the file
    // declares a later minor version.
    bytes[10] = 9;  // minor version 9
    const std::vector<std::uint8_t> unknown = {200, 0, 0, 0, 0};  // kind 200, empty
    std::vector<std::uint8_t> many;
    // 300,000 records of 5 bytes put 1.5 MB of frames before the first call. A reader that nested
    // one function call per skipped record could run out of stack here.
    for (int i = 0; i < 300000; ++i) {
        many.insert(many.end(), unknown.begin(), unknown.end());
    }
    bytes.insert(bytes.begin() + static_cast<long>(kFirstRecord), many.begin(), many.end());
    const ReadBack back = ReadSession(bytes);
    EXPECT_TRUE(back.ended) << back.error;
    EXPECT_EQ(back.calls.size(), testhost::SampleCalls().size());
}

// However the file is cut, the reader ends with an error, never a call that
// was not whole.
TEST(SessionFile, ATruncatedFileYieldsOnlyWholeCalls) {
    const std::vector<Call> written = testhost::SampleCalls();
    const std::vector<std::uint8_t> good = WriteSession(written);
    // Tries each length from 0 to one byte short, so cuts fall in the header, inside frames and
    // exactly between two records. In that last case the missing end record is what gives the cut
    // away.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const ReadBack back = ReadSession(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        EXPECT_FALSE(back.ended) << size;
        EXPECT_FALSE(back.error.empty()) << size;
        // Guards the loop below, which indexes the written calls by the number read back.
        ASSERT_LE(back.calls.size(), written.size());
        for (std::size_t i = 0; i < back.calls.size(); ++i) {
            EXPECT_EQ(back.calls[i].after.bytes, written[i].after.bytes) << size;
        }
    }
}

TEST(SessionFile, AStripClaimingMoreThanItsBufferIsDamage) {
    session::StripRecord strip;
    strip.fields.Memory.Length = 4;
    // One byte more than the buffer of 4 could hold; decoding must refuse it before any inflating.
    strip.byteCount = 5;
    session::StripRecord back;
    std::string error;
    EXPECT_FALSE(session::DecodeStrip(session::EncodeStrip(strip), back, error));
    EXPECT_NE(error.find("more bytes than its buffer"), std::string::npos) << error;

    // The count now equals the length, which is allowed. Decoding does not look into the
    // compressed bytes, so it succeeds, and the bad data is found when the strip is inflated.
    strip.byteCount = 4;
    strip.deflated = {1, 2, 3};  // not zlib
    ASSERT_TRUE(session::DecodeStrip(session::EncodeStrip(strip), back, error)) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(session::InflateStrip(back, bytes, error));
}

// A host may hand its strip buffer as a global memory handle: the bytes
// are read through the lock, never through the handle as if a pointer.
TEST(SessionFile, AStripInAHandleIsKeptThroughItsLock) {
    const std::vector<std::uint8_t> bytes = testhost::SampleStripBytes(1);
    // A movable block's handle need not be its address, so reading through it directly would give
    // wrong bytes or crash.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    ASSERT_NE(memory, nullptr);
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    TW_IMAGEMEMXFER block{};
    block.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    block.Memory.Length = static_cast<TW_UINT32>(bytes.size());
    block.Memory.TheMem = memory;
    // The claim is 124 bytes against a buffer of 24. The encoder has to stop at Memory.Length, or
    // it would read past the block.
    block.BytesWritten = static_cast<TW_UINT32>(bytes.size()) + 100;  // a source claiming more than is there
    const session::RecordData record = session::EncodeRecord(DAT_IMAGEMEMXFER, &block, session::Moment::kAfter);
    // Freed before decoding, so the record must hold its own copy of the bytes.
    GlobalFree(memory);
    session::StripRecord strip;
    std::vector<std::uint8_t> kept;
    std::string error;
    ASSERT_TRUE(session::DecodeStrip(record, strip, error)) << error;
    ASSERT_TRUE(session::InflateStrip(strip, kept, error)) << error;
    EXPECT_EQ(kept, bytes);
}

TEST(SessionFile, RedactionKeepsEachStripsLengthAndReplacesItsBytes) {
    // A copy of the first strip's call, redacted in place; the sample bytes are generated afresh
    // for the comparison.
    Call call = testhost::SampleCalls()[4];
    std::string error;
    ASSERT_TRUE(session::RedactStrip(call.after, error)) << error;
    session::StripRecord strip;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(session::DecodeStrip(call.after, strip, error));
    ASSERT_TRUE(session::InflateStrip(strip, bytes, error));
    EXPECT_EQ(bytes.size(), testhost::SampleStripBytes(0).size());
    EXPECT_NE(bytes, testhost::SampleStripBytes(0));
    // The described fields outlive redaction: the record still says 24 bytes were written, which
    // agrees with the length of the replaced data.
    EXPECT_EQ(strip.fields.BytesWritten, 24u);
}

}  // namespace
