// Fuzz target: the hostile Data Source Manager (hostile_source.h) against a
// host written to the C interface, as examples/scan_page.c is: open,
// negotiate, enable, wait (blocking or bounded), the image's information,
// every strip, the next page or the end, disable, close, destroy. The
// oracle: every status is a TWAIN code the manager answered during the call
// or one of the library's own; a success only when the manager answered
// one; the condition code is the library's own for its own codes; a strip
// handed out lies inside the buffer the source wrote into (its rows too,
// uncompressed), holds the bytes the source wrote, and is zeroed on every
// other status.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KorvaneC.h"
#include "fuzz_host.h"
#include "hostile_source.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace testhost;
using hostile::gAnswers;
using hostile::gIn;
using hostile::gWritten;

bool OwnStatus(korvane_status s) { return s >= KORVANE_BAD_ARGUMENT && s <= KORVANE_TIMED_OUT; }

// The condition a host reads after a status: the library's own for its
// own codes, asked of the source or manager otherwise.
void CheckCondition(korvane_manager* m, korvane_status status, const hostile::Answers& answered) {
    if (OwnStatus(status) && answered.Any(static_cast<TW_UINT16>(status))) {
        testhost::Fail("a source's return code reads as one of the library's own");
    }
    korvane_uint16 condition = 0xFFFF;
    gAnswers.Clear();
    const korvane_status got = korvane_condition_code(m, &condition);
    if (got != KORVANE_SUCCESS) {
        if (!gAnswers.Answered(Triplet{DG_CONTROL, DAT_STATUS, MSG_GET}, static_cast<TW_UINT16>(got))) {
            testhost::Fail("korvane_condition_code failed with a code nobody answered");
        }
        return;
    }
    const bool asked = !gAnswers.calls.empty();
    if (status == KORVANE_SUCCESS && (condition != TWCC_SUCCESS || asked)) {
        testhost::Fail("a success left a condition, or one was asked for");
    }
    if (status == KORVANE_WRONG_STATE && (condition != TWCC_SEQERROR || asked)) {
        testhost::Fail("KORVANE_WRONG_STATE without TWCC_SEQERROR of the library's own");
    }
    if (status == KORVANE_NO_MEMORY && (condition != TWCC_LOWMEMORY || asked)) {
        testhost::Fail("KORVANE_NO_MEMORY without TWCC_LOWMEMORY of the library's own");
    }
}

// Runs one C call and checks its status against what was answered; a
// success needs the answer of `needs` (DG 0: any call, or none).
template <typename Call>
korvane_status Checked(korvane_manager* m, Call call, Triplet needs = Triplet{0, 0, 0}) {
    gAnswers.Clear();
    const korvane_status status = call();
    if (status < 0 || (status > 0xFFFF && !OwnStatus(status))) {
        testhost::Fail("a status that is neither a TWAIN code nor the library's own");
    }
    // KORVANE_FAILURE is also the library's refusal of an answer it cannot
    // use; the ends of a list, an image or a wait are its own too.
    if (status != KORVANE_SUCCESS && status < KORVANE_BAD_ARGUMENT && status != KORVANE_FAILURE &&
        status != KORVANE_XFER_DONE && status != KORVANE_END_OF_LIST && status != KORVANE_CANCEL &&
        !gAnswers.Any(static_cast<TW_UINT16>(status))) {
        std::fprintf(stderr, "status %d:", static_cast<int>(status));
        for (const auto& call : gAnswers.calls) {
            std::fprintf(stderr, " %x/%x->%u", static_cast<unsigned>(call.first.dat),
                         static_cast<unsigned>(call.first.msg), static_cast<unsigned>(call.second));
        }
        std::fprintf(stderr, "\n");
        testhost::Fail("a TWAIN status nobody answered");
    }
    if (status == KORVANE_SUCCESS && needs.dg != 0 && !gAnswers.Answered(needs, TWRC_SUCCESS)) {
        testhost::Fail("a success without the manager's success");
    }
    if (gIn != nullptr && gIn->ConsumeBool()) {
        // The caller checks what the call itself was answered.
        const hostile::Answers answered = gAnswers;
        CheckCondition(m, status, answered);
        gAnswers = answered;
    }
    return status;
}

// Reads a strip as a host does: every byte its fields describe.
void Consume(const korvane_strip& strip) {
    const auto* p = static_cast<const unsigned char*>(strip.data);
    if (p == nullptr) {
        if (strip.bytes_written != 0 || strip.rows != 0) {
            testhost::Fail("a strip without data claims some");
        }
        return;
    }
    if (p != gWritten.buffer) {
        testhost::Fail("a strip in another buffer than the one the source wrote into");
    }
    const bool compressed = strip.compression != TWCP_NONE && strip.compression != TWON_DONTCARE16;
    const std::uint64_t spans = compressed ? strip.bytes_written
                                           : std::uint64_t{strip.rows} * strip.bytes_per_row;
    if (strip.bytes_written > gWritten.lent || spans > gWritten.lent) {
        testhost::Fail("a strip that reaches past its buffer");
    }
    if (!compressed && spans > strip.bytes_written) {
        testhost::Fail("a strip's rows go past the bytes written");
    }
    // Touch every byte: the sanitizer sees a read past the buffer.
    unsigned sum = 0;
    for (std::uint64_t i = 0; i < spans; ++i) {
        sum += p[i];
    }
    (void)sum;
    const std::size_t checked = std::min<std::size_t>(strip.bytes_written, gWritten.bytes.size());
    if (std::memcmp(p, gWritten.bytes.data(), checked) != 0) {
        testhost::Fail("a strip's bytes differ from what the source wrote");
    }
}

void ReadStrips(korvane_manager* m, int most) {
    for (int i = 0; i < most; ++i) {
        korvane_strip strip;
        std::memset(&strip, 0xA5, sizeof(strip));
        const korvane_status s = Checked(m, [&] { return korvane_read_strip(m, &strip); });
        if (s != KORVANE_SUCCESS && s != KORVANE_XFER_DONE) {
            korvane_strip zero;
            std::memset(&zero, 0, sizeof(zero));
            if (std::memcmp(&strip, &zero, sizeof(strip)) != 0) {
                testhost::Fail("a failed korvane_read_strip left the strip unzeroed");
            }
            return;
        }
        if (strip.reserved != 0) {
            testhost::Fail("a strip's reserved field is not zero");
        }
        const TW_UINT32 last = gAnswers.Last(kImageMemXfer);
        if (strip.data != nullptr && last != TWRC_SUCCESS && last != TWRC_XFERDONE) {
            testhost::Fail("a strip the manager did not answer with success");
        }
        Consume(strip);
        if (s == KORVANE_XFER_DONE) {
            return;
        }
    }
}

void Negotiate(korvane_manager* m, FuzzedDataProvider& in) {
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: Checked(m, [&] { return korvane_set_resolution(m, 300, 300); }); break;
        case 1: Checked(m, [&] { return korvane_set_pixel_type(m, KORVANE_PIXEL_GRAY); }); break;
        case 2: {
            korvane_uint16 type = 0;
            korvane_uint32 value = 0;
            const TW_UINT16 cap = in.ConsumeIntegral<TW_UINT16>();
            Checked(m, [&] { return korvane_get_capability(m, cap, &type, &value); });
            break;
        }
        case 3: {
            korvane_int32 count = 0;
            Checked(m, [&] { return korvane_get_xfer_count(m, &count); });
            break;
        }
        default: Checked(m, [&] { return korvane_set_feeder_enabled(m, 1); }); break;
        }
    }
}

void Acquire(korvane_manager* m, FuzzedDataProvider& in) {
    const std::string name = in.ConsumeRandomLengthString(40);
    if (in.ConsumeBool()) {
        Checked(m, [&] { return korvane_choose_source(m); }, kUserSelect);
    } else {
        Checked(m, [&] { return korvane_open_source(m, name.empty() ? "Hostile Scanner" : name.c_str()); }, kOpenDs);
    }
    Negotiate(m, in);
    const korvane_int32 show = in.ConsumeIntegral<korvane_int32>();
    Checked(m, [&] { return korvane_enable(m, show); }, kEnableDs);
    const int events = in.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < events; ++i) {
        PostMessageA(static_cast<HWND>(hostile::gEventWindow), WM_USER + 0x100, static_cast<WPARAM>(i), 0);
    }
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    if (in.ConsumeBool()) {
        Checked(m, [&] { return korvane_wait_ready(m); });
    } else {
        const korvane_uint32 limit = in.ConsumeBool() ? 0 : 0xFFFFFFFFu;
        Checked(m, [&] { return korvane_wait_ready_for(m, limit); });
    }
    korvane_image_info info;
    Checked(m, [&] { return korvane_get_image_info(m, &info); }, kImageInfo);
    for (int page = 0; page < 3 && in.remaining_bytes() > 0; ++page) {
        Checked(m, [&] { return korvane_start_image(m); }, kSetupMemXfer);
        ReadStrips(m, 40);
        if (!in.ConsumeBool()) {
            Checked(m, [&] { return korvane_end_image(m); });
            break;
        }
        if (Checked(m, [&] { return korvane_next_image(m); }) != KORVANE_SUCCESS) {
            break;
        }
    }
    Checked(m, [&] { return korvane_disable(m); });
    Checked(m, [&] { return korvane_close_source(m); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    hostile::InputRun run(in);
    korvane_manager* m = nullptr;
    const korvane_status created = korvane_manager_create(run.HostWindow(), &m);
    if ((created == KORVANE_SUCCESS) != (m != nullptr)) {
        testhost::Fail("korvane_manager_create's handle and status disagree");
    }
    const int rounds = in.ConsumeIntegralInRange<int>(1, 3);
    for (int r = 0; m != nullptr && r < rounds && in.remaining_bytes() > 0; ++r) {
        Acquire(m, in);
    }
    korvane_manager_destroy(m);
    return 0;
}
