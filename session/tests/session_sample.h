// A small session of every kind of record, for the tests: an identity, a
// capability with its container, an event, a page's setup, two strips and
// the end of the page.
#ifndef KORVANE_SESSION_TESTS_SESSION_SAMPLE_H
#define KORVANE_SESSION_TESTS_SESSION_SAMPLE_H

#include <windows.h>

#include <cstring>
#include <vector>

#include "record_codec.h"
#include "session_call.h"
#include "twain2_records.h"

namespace testhost {

// Zeroing first and copying at most size - 1 characters keeps each name terminated and its tail
// zero, so identities can be compared as raw bytes.
inline TW_IDENTITY SampleIdentity(TW_UINT32 id, const char* product) {
    TW_IDENTITY identity{};
    identity.Id = id;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    std::strncpy(identity.ProductName, product, sizeof(identity.ProductName) - 1);
    std::strncpy(identity.Manufacturer, "Korvane", sizeof(identity.Manufacturer) - 1);
    return identity;
}

// Builds a host's call with the usual success code; callers change the side or code afterwards.
// Both records are encoded before it returns, so what before and after point to need only live
// until then.
inline session::Call SampleCall(std::uint64_t sequence, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                const void* before, const void* after) {
    session::Call call;
    call.sequence = sequence;
    call.startMicros = 1000 * sequence;
    call.durationMicros = 7;
    call.hasOrigin = true;
    call.origin = SampleIdentity(1, "Host");
    // Calls about the parent window or an identity are addressed to the manager, so they have no
    // destination. The destination field is filled all the same; the flag decides whether it
    // counts.
    call.hasDestination = dat != DAT_PARENT && dat != DAT_IDENTITY;
    call.destination = SampleIdentity(2, "Scanner");
    call.dg = dg;
    call.dat = dat;
    call.msg = msg;
    call.returnCode = TWRC_SUCCESS;
    call.before = session::EncodeRecord(dat, before, session::Moment::kBefore);
    call.after = session::EncodeRecord(dat, after, session::Moment::kAfter);
    return call;
}

// The strips' bytes: two strips of 3 rows of 8 bytes.
inline std::vector<std::uint8_t> SampleStripBytes(int strip) {
    std::vector<std::uint8_t> bytes(24);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Strip 0 holds 0 to 23 and strip 1 holds 100 to 123, so swapped or mixed strips show up
        // in a comparison.
        bytes[i] = static_cast<std::uint8_t>(strip * 100 + static_cast<int>(i));
    }
    return bytes;
}

// Tests pick calls by index: 1 is the capability, 2 the event, 4 and 5 the strips, 7 the call
// without a record. New calls in between would shift them.
inline std::vector<session::Call> SampleCalls() {
    std::vector<session::Call> calls;
    TW_IDENTITY source = SampleIdentity(2, "Scanner");
    calls.push_back(SampleCall(1, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source, &source));

    TW_CAPABILITY cap{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
    TW_CAPABILITY answered = cap;
    answered.ConType = TWON_ONEVALUE;
    answered.hContainer = GlobalAlloc(GMEM_FIXED, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(answered.hContainer));
    one->ItemType = TWTY_FIX32;
    const TW_FIX32 dpi{300, 0};
    // The item field is a plain integer, while this type is a whole part and a fraction; copying
    // the bits stores 300.0 without converting it.
    std::memcpy(&one->Item, &dpi, sizeof(dpi));
    GlobalUnlock(answered.hContainer);
    calls.push_back(SampleCall(2, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap, &answered));
    // Safe to free only after SampleCall, which reads the container while encoding.
    GlobalFree(answered.hContainer);

    MSG message{};
    message.message = 0x0401;
    message.wParam = 5;
    message.lParam = 6;
    TW_EVENT event{&message, MSG_NULL};
    TW_EVENT ready{&message, MSG_XFERREADY};
    calls.push_back(SampleCall(3, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event, &ready));
    // Replaces the helper's success code: the source took this message as its own event.
    calls.back().returnCode = TWRC_DSEVENT;

    TW_SETUPMEMXFER sizes{16, 64, 24};
    calls.push_back(SampleCall(4, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &sizes, &sizes));
    for (int strip = 0; strip < 2; ++strip) {
        // The filler makes the 8 bytes beyond the strip's 24 recognizable if they are kept by
        // mistake.
        std::vector<std::uint8_t> buffer(32, 0xEE);
        TW_IMAGEMEMXFER block{};
        block.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        block.Memory.TheMem = buffer.data();
        // The request is copied before the answer's fields are set, so it still has zero rows and
        // bytes written. Both copies point to the same buffer.
        const TW_IMAGEMEMXFER asked = block;
        const std::vector<std::uint8_t> bytes = SampleStripBytes(strip);
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        block.BytesPerRow = 8;
        block.Columns = 8;
        block.Rows = 3;
        // Rows continue from strip to strip: 0, then 3.
        block.YOffset = static_cast<TW_UINT32>(3 * strip);
        block.BytesWritten = static_cast<TW_UINT32>(bytes.size());
        calls.push_back(SampleCall(5 + static_cast<std::uint64_t>(strip), DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET,
                                   &asked, &block));
        // The second strip ends the image, and its code says so.
        calls.back().returnCode = strip == 1 ? TWRC_XFERDONE : TWRC_SUCCESS;
    }
    TW_PENDINGXFERS pending{0, 0};
    calls.push_back(SampleCall(7, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending, &pending));
    calls.push_back(SampleCall(8, DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr, nullptr));
    return calls;
}

// Stands in a record as a nonnull entry point. Its address is all the sample needs, since a record
// keeps only whether a pointer was there.
inline TW_UINT16 TWAIN_CALL SampleEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
    return TWRC_FAILURE;
}

// A TWAIN 2 host's session: it takes the manager's entry points, registers
// a callback, and the source's event reaches it through that callback (a
// callback made during the source's call ends, and is numbered, first).
inline std::vector<session::Call> SampleCallsOfEverySide() {
    std::vector<session::Call> calls;
    TW_ENTRYPOINT entry{sizeof(TW_ENTRYPOINT), nullptr, nullptr, nullptr, nullptr, nullptr};
    TW_ENTRYPOINT given = entry;
    given.DSM_Entry = &SampleEntry;
    calls.push_back(SampleCall(1, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry, &given));
    // The address of the list serves as some nonnull callback pointer; 7 is the RefCon the tests
    // look for.
    TW_CALLBACK callback{&calls, 7, 0};
    calls.push_back(SampleCall(2, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback, &callback));
    calls.push_back(SampleCall(3, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr, nullptr));
    calls.back().side = session::Side::kCallback;
    calls.push_back(SampleCall(4, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr, nullptr));
    calls.back().side = session::Side::kSource;
    // The helper makes the host the origin. For these two calls the source is the one calling, so
    // origin and destination trade places and the origin's Id becomes 2.
    for (std::size_t i = 2; i < 4; ++i) {
        std::swap(calls[i].origin, calls[i].destination);
    }
    calls.push_back(SampleCall(5, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, nullptr));
    return calls;
}

}  // namespace testhost

#endif  // KORVANE_SESSION_TESTS_SESSION_SAMPLE_H
