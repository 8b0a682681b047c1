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
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

using testhost::ReadBack;

ReadBack ReadSession(const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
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
    ASSERT_EQ(back.calls.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Call& a = written[i];
        const Call& b = back.calls[i];
        EXPECT_EQ(b.sequence, a.sequence);
        EXPECT_EQ(b.startMicros, a.startMicros);
        EXPECT_EQ(b.hasDestination, a.hasDestination);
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
    const std::vector<Call> calls = testhost::SampleCalls();
    EXPECT_EQ(calls[1].after.bytes.size(), 2u + 2u + 1u + 4u + sizeof(TW_ONEVALUE));  // capability
    EXPECT_EQ(calls[2].after.bytes.size(), 1u + 4u + 8u + 8u + 2u);                    // event
    EXPECT_EQ(calls[0].after.bytes.size(), 156u);                                      // identity
    EXPECT_EQ(calls[7].after.encoding, session::Encoding::kNone);                      // no record
}

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::vector<std::uint8_t> with) {
    std::memcpy(bytes.data() + at, with.data(), with.size());
    return bytes;
}

// Where the first record's frame begins: after the header and the name.
constexpr std::size_t kFirstRecord = 18 + sizeof("session_format_test") - 1;

TEST(SessionFile, ADamagedOrForeignFileIsRefusedAndSaysWhy) {
    const std::vector<std::uint8_t> good = WriteSession(testhost::SampleCalls());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"foreign", Patched(good, 0, {'P', 'K'}), "not a session file"},
        {"newer major version", Patched(good, 8, {2, 0}), "format version 2"},
        {"huge record", Patched(good, kFirstRecord + 1, {0xFF, 0xFF, 0xFF, 0xFF}), "claims"},
        {"record past the end", Patched(good, kFirstRecord + 1, {0x00, 0x00, 0x00, 0x01}), "ends inside a record"},
        {"unknown kind", Patched(good, kFirstRecord, {9}), "unknown record kind 9"},
        {"no end record", WriteSession(testhost::SampleCalls(), false), "cut short"},
        {"end count wrong", Patched(good, good.size() - 8, {1}), "damaged end record"},
    };
    for (const Case& c : cases) {
        const ReadBack back = ReadSession(c.bytes);
        EXPECT_FALSE(back.ended) << c.name;
        EXPECT_NE(back.error.find(c.error), std::string::npos) << c.name << ": " << back.error;
    }
}

// However the file is cut, the reader ends with an error, never a call that
// was not whole.
TEST(SessionFile, ATruncatedFileYieldsOnlyWholeCalls) {
    const std::vector<Call> written = testhost::SampleCalls();
    const std::vector<std::uint8_t> good = WriteSession(written);
    for (std::size_t size = 0; size < good.size(); ++size) {
        const ReadBack back = ReadSession(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
        EXPECT_FALSE(back.ended) << size;
        EXPECT_FALSE(back.error.empty()) << size;
        ASSERT_LE(back.calls.size(), written.size());
        for (std::size_t i = 0; i < back.calls.size(); ++i) {
            EXPECT_EQ(back.calls[i].after.bytes, written[i].after.bytes) << size;
        }
    }
}

TEST(SessionFile, AStripClaimingMoreThanItsBufferIsDamage) {
    session::StripRecord strip;
    strip.fields.Memory.Length = 4;
    strip.byteCount = 5;
    session::StripRecord back;
    std::string error;
    EXPECT_FALSE(session::DecodeStrip(session::EncodeStrip(strip), back, error));
    EXPECT_NE(error.find("more bytes than its buffer"), std::string::npos) << error;

    strip.byteCount = 4;
    strip.deflated = {1, 2, 3};  // not zlib
    ASSERT_TRUE(session::DecodeStrip(session::EncodeStrip(strip), back, error)) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(session::InflateStrip(back, bytes, error));
}

TEST(SessionFile, RedactionKeepsEachStripsLengthAndReplacesItsBytes) {
    Call call = testhost::SampleCalls()[4];
    std::string error;
    ASSERT_TRUE(session::RedactStrip(call.after, error)) << error;
    session::StripRecord strip;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(session::DecodeStrip(call.after, strip, error));
    ASSERT_TRUE(session::InflateStrip(strip, bytes, error));
    EXPECT_EQ(bytes.size(), testhost::SampleStripBytes(0).size());
    EXPECT_NE(bytes, testhost::SampleStripBytes(0));
    EXPECT_EQ(strip.fields.BytesWritten, 24u);
}

}  // namespace
