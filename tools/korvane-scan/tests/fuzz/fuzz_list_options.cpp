// Fuzz target: --list-options against a hostile source. Every answer to
// MSG_GET (the return code, the ConType, the container's bytes, or a
// generated enumeration of up to a million items), ICAP_UNITS and the image
// layout come from the fuzzer's input. The oracle: what the tool would
// print stays small (ranges are printed, never enumerated; long lists are
// cut to their ends), holds no NaN or infinity, the JSON is printable
// ASCII with its brackets balanced outside strings, and every container
// handed out is freed.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_window.h"
#include "scan_manager.h"
#include "scripted_dsm.h"
#include "source_settings.h"
#include "source_settings_read.h"

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace testhost;

FuzzedDataProvider* gIn = nullptr;

HGLOBAL Container(const std::vector<unsigned char>& bytes) {
    HGLOBAL h = bytes.empty() ? nullptr : GlobalAlloc(GHND, bytes.size());
    if (h != nullptr) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());  // bytes is not empty here
        GlobalUnlock(h);
    }
    return h;
}

// An enumeration of as many items as the input asks, up to a million,
// whatever the input's length.
std::vector<unsigned char> LongEnumeration(FuzzedDataProvider& in) {
    const TW_UINT32 count = in.ConsumeIntegralInRange<TW_UINT32>(0, 1000000);
    const TW_UINT16 type = in.ConsumeBool() ? TWTY_FIX32 : in.ConsumeIntegral<TW_UINT16>();
    const TW_UINT32 item = in.ConsumeIntegral<TW_UINT32>();
    std::vector<TW_UINT32> items(count, item);
    std::vector<unsigned char> bytes = EnumerationBytes(type, items, in.ConsumeIntegral<TW_UINT32>(),
                                                        in.ConsumeIntegral<TW_UINT32>());
    // Sometimes a count that the bytes do not hold.
    if (in.ConsumeBool() && bytes.size() >= 6) {
        const TW_UINT32 claimed = in.ConsumeIntegral<TW_UINT32>();
        std::memcpy(bytes.data() + 2, &claimed, sizeof(claimed));
    }
    return bytes;
}

TW_UINT16 AnswerCapability(const Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
    FuzzedDataProvider& in = *gIn;
    const TW_UINT16 rc = in.ConsumeBool() ? TWRC_SUCCESS : in.ConsumeIntegralInRange<TW_UINT16>(0, 10);
    if (data == nullptr || rc != TWRC_SUCCESS) {
        return rc;
    }
    auto* cap = static_cast<TW_CAPABILITY*>(data);
    cap->ConType = in.ConsumeBool() ? in.ConsumeIntegralInRange<TW_UINT16>(TWON_ARRAY, TWON_RANGE)
                                    : in.ConsumeIntegral<TW_UINT16>();
    std::vector<unsigned char> bytes;
    if (cap->ConType == TWON_ENUMERATION && in.ConsumeBool()) {
        bytes = LongEnumeration(in);
    } else {
        bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    }
    cap->hContainer = Container(bytes);
    return TWRC_SUCCESS;
}

TW_UINT16 AnswerLayout(const Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
    FuzzedDataProvider& in = *gIn;
    if (data == nullptr || !in.ConsumeBool()) {
        return TWRC_FAILURE;
    }
    const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(sizeof(TW_IMAGELAYOUT));
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    return TWRC_SUCCESS;
}

void CheckPrinted(const std::string& text, bool json) {
    if (text.size() > 16384) {
        Fail("the listing grew with the source's answers");
    }
    for (const char* word : {"nan", "inf", "NaN"}) {
        if (text.find(word) != std::string::npos) {
            Fail("a number that is no number was printed");
        }
    }
    if (!json) {
        return;
    }
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c >= 0x7F) {
            Fail("the JSON holds a byte that is not printable ASCII");
        }
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            } else if (c == '\n') {
                Fail("a JSON string holds a line break");
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth < 0) {
                Fail("the JSON closes more than it opens");
            }
        }
    }
    if (depth != 0 || inString) {
        Fail("the JSON is not closed");
    }
}

struct Harness {
    Harness() {
        Dsm& dsm = Dsm::Get();
        dsm.Reset();
        dsm.AddSource("Hostile \"Scanner\"\x01\xE9");
        for (const Triplet& t : {kCapGet, kCapGetCurrent}) {
            dsm.SetHandler(t, AnswerCapability);
        }
        dsm.SetHandler(kImageLayoutGet, AnswerLayout);
        manager = std::make_unique<scan::ScanManager>(host.hwnd());
    }
    scan::HostWindow host{"korvane-scan"};
    std::unique_ptr<scan::ScanManager> manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* harness = new Harness;
    scan::ScanManager& twain = *harness->manager;
    FuzzedDataProvider in(data, size);
    gIn = &in;
    const int before = win32layer::test::LiveGlobalBlocks();
    if (twain.OpenDS("Hostile \"Scanner\"\x01\xE9")) {
        const scan::SourceSettings settings = scan::ReadSourceSettings(twain);
        CheckPrinted(scan::SettingsTable(settings), false);
        CheckPrinted(scan::SettingsJson(settings), true);
        twain.CloseDS();
    }
    Dsm::Get().ClearLog();
    if (win32layer::test::LiveGlobalBlocks() != before) {
        testhost::Fail("global memory leaked");
    }
    return 0;
}
