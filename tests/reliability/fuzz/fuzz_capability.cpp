// Fuzz target: capability objects from any record and any container bytes
// (any ConType, any size, any item type), through CreateCTWCap, every
// accessor and the image settings readers, whose answers are checked
// against the model of the container layouts.
#include <fuzzer/FuzzedDataProvider.h>

#include <win32_test.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "container_values.h"
#include "fuzz_host.h"
#include "host_window.h"
#include "item_type_table.h"
#include "scripted_dsm.h"

namespace {

using namespace testhost;

// The using-declarations pass on the constructor that takes a window handle and make CreateCTWCap
// callable from this file, whatever access CDSManager gives it, so CreateFromRecord can feed it
// records without a source answering a request.
class Probe : public CDSManager {
public:
    using CDSManager::CDSManager;
    using CDSManager::CreateCTWCap;
};

// The answer the source gives to the next capability request.
struct PendingAnswer {
    // Refusal is the starting state: a request that arrives before a step has filled gAnswer gets
    // no container.
    TW_UINT16 rc = TWRC_FAILURE;
    TW_UINT16 conType = TWON_ONEVALUE;
    std::vector<unsigned char> bytes;
    // A successful answer with a null handle, as distinct from a handle to a short block. Reader
    // and Getter set it whenever they drew no bytes.
    bool nullContainer = false;
};
// Global because AnswerCapability is a plain function with no other way to reach the current
// step's choice. The value outlives a step and even an input, so Reader and Getter each overwrite
// every field before calling the manager.
PendingAnswer gAnswer;
TW_UINT16 gSetResult = TWRC_SUCCESS;

HGLOBAL Container(const std::vector<unsigned char>& bytes) { return testhost::GlobalCopy(bytes); }

// One handler serves all five capability triplets. A set request only takes gSetResult and its
// container is not looked at; the four others share gAnswer, so a step need not know which of them
// the manager will send.
TW_UINT16 AnswerCapability(const Call& call, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) {
    if (call.triplet.msg == MSG_SET) {
        return gSetResult;
    }
    if (data == nullptr || gAnswer.rc != TWRC_SUCCESS) {
        return gAnswer.rc;
    }
    auto* cap = static_cast<TW_CAPABILITY*>(data);
    cap->ConType = gAnswer.conType;
    // Each answer gets its own copy of the bytes, so whoever receives the container can free it
    // while gAnswer stays intact for the comparison with the model.
    cap->hContainer = gAnswer.nullContainer ? nullptr : Container(gAnswer.bytes);
    return TWRC_SUCCESS;
}

struct Harness {
    Harness() {
        Dsm& dsm = Dsm::Get();
        dsm.Reset();
        for (const Triplet& t : {kCapGet, kCapGetCurrent, kCapGetDefault, kCapReset, kCapSet}) {
            dsm.SetHandler(t, AnswerCapability);
        }
        // The handlers are in place before the manager exists, so capability requests are already
        // answered by them from its construction on. Members are initialised before this body
        // runs, so host already has its window here.
        manager = std::make_unique<Probe>(host.hwnd());
    }
    testhost::HostWindow host{"Korvane Fuzz"};
    std::unique_ptr<Probe> manager;
};

std::vector<unsigned char> Bytes(FuzzedDataProvider& in) {
    // The provider hands out fewer than n bytes once the input runs short, so the result may be
    // shorter than drawn, or empty. Sizes too small for an item type and a value are wanted here
    // too.
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    return in.ConsumeBytes<unsigned char>(n);
}

TW_UINT16 AnyConType(FuzzedDataProvider& in) {
    // Half the draws stay among the four container kinds from TWON_ARRAY to TWON_RANGE. An
    // unrestricted 16-bit draw alone would hit one of them only 4 times in 65536.
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<TW_UINT16>(TWON_ARRAY, TWON_RANGE) : in.ConsumeIntegral<TW_UINT16>();
}

UINT LockCount(HGLOBAL h) { return h == nullptr ? 0 : GlobalFlags(h) & GMEM_LOCKCOUNT; }

// A snapshot of the whole block, empty for a null handle or a block of size zero. Its lock is
// paired with an unlock, so taking one does not disturb the lock counts that ExerciseOneValue
// compares.
std::vector<unsigned char> BytesOf(HGLOBAL h) {
    std::vector<unsigned char> bytes;
    if (h == nullptr) {
        return bytes;
    }
    bytes.resize(GlobalSize(h));
    if (!bytes.empty()) {
        const void* p = GlobalLock(h);
        if (p != nullptr) {
            std::memcpy(bytes.data(), p, bytes.size());
            GlobalUnlock(h);
        }
    }
    return bytes;
}

TW_UINT32 Pack(TW_FIX32 v) {
    // Whole goes in the low half and Frac in the high half, so {0x1234, 0x5678} gives 0x56781234.
    // The cast to TW_UINT16 comes first because a negative Whole would otherwise extend its sign
    // over Frac: -1 with Frac 0 must give 0x0000FFFF.
    return static_cast<TW_UINT32>(static_cast<TW_UINT16>(v.Whole)) | (static_cast<TW_UINT32>(v.Frac) << 16);
}

// The field a string of the container's item type takes (0: not a string).
std::size_t StringField(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 2) {
        return 0;
    }
    // The item type is the container's first two bytes, low byte first.
    switch (bytes[0] | bytes[1] << 8) {
    case TWTY_STR32: return sizeof(TW_STR32);
    case TWTY_STR64: return sizeof(TW_STR64);
    case TWTY_STR128: return sizeof(TW_STR128);
    case TWTY_STR255: return sizeof(TW_STR255);
    default: return 0;
    }
}

// A string or frame stored: a new container of ItemType and the whole
// field (a string cut to the field less its terminator, zeros after);
// refused: the container as it was.
void CheckWideItem(CTW_OneValue_Capability& c, const std::vector<unsigned char>& before, BOOL stored,
                   std::size_t field, const char* item, std::size_t itemSize) {
    const std::vector<unsigned char> after = BytesOf(c.hContainer);
    // A field of 0 means the container's item type does not match what was offered: the setter
    // must return 0 and leave every byte as it was.
    if (field == 0) {
        if (stored != 0 || after != before) {
            testhost::Fail("a string or frame was stored into a container of another item type");
        }
        return;
    }
    if (stored != 1) {
        return;  // no memory for the new container; the old one stays
    }
    // The layout is the two bytes of the item type, unchanged, and then the full field: a TW_STR32
    // of 34 bytes makes a container of 36.
    if (after.size() != 2 + field || after[0] != before[0] || after[1] != before[1]) {
        testhost::Fail("a stored string or frame has the wrong layout");
    }
    const bool isString = field != sizeof(TW_FRAME) || StringField(before) != 0;
    // TW_STR255 gives up one byte to the terminator, the other string types two. A text of 300
    // characters keeps 32 in the 34 bytes of a TW_STR32 and 255 in the 256 of a TW_STR255. strlen
    // also ends the text at an embedded zero. A frame is kept whole.
    const std::size_t kept = isString ? std::min(std::strlen(item), field - (field == sizeof(TW_STR255) ? 1 : 2)) : itemSize;
    for (std::size_t i = 0; i < field; ++i) {
        const unsigned char expected = i < kept ? static_cast<unsigned char>(item[i]) : 0;
        if (after[2 + i] != expected) {
            testhost::Fail("a stored string or frame holds other bytes");
        }
    }
}

void ExerciseOneValue(CTW_OneValue_Capability& c, FuzzedDataProvider& in) {
    // Each round reads first and stores afterwards, so the second and third rounds check the
    // accessors against a container that a setter has already changed or replaced.
    for (int round = 0; round < 3 && in.remaining_bytes() > 0; ++round) {
        const HGLOBAL h = c.hContainer;
        const UINT locks = LockCount(h);
        const std::vector<unsigned char> bytes = BytesOf(h);
        // Recognisable values that a failed read must leave untouched; the comparisons below look
        // for them when an accessor returns 0.
        TW_UINT32 u = 0xDEADBEEF;
        TW_FIX32 f{0x1234, 0x5678};
        const BOOL uOk = c.GetItemValue(u);
        const BOOL fOk = c.GetItemValue(f);
        if (LockCount(h) != locks) {
            testhost::Fail("an accessor left the container's lock count changed");
        }
        if ((uOk != 0 && uOk != 1) || (fOk != 0 && fOk != 1)) {
            testhost::Fail("an accessor's BOOL is not 1 or 0");
        }
        // Six bytes are the item type and a four-byte item. For a smaller block the values are not
        // compared with the model; only the lock count and the BOOL are checked.
        if (h != nullptr && bytes.size() >= 6) {
            const testhost::model::Read mu = testhost::model::OneValueItem(false, bytes, testhost::model::ValueType::Unsigned);
            const testhost::model::Read mf = testhost::model::OneValueItem(false, bytes, testhost::model::ValueType::Fix32);
            if ((uOk != 0) != mu.ok || (uOk != 0 && u != mu.value) || (uOk == 0 && u != 0xDEADBEEF)) {
                testhost::Fail("GetItemValue(TW_UINT32) differs from the container");
            }
            // 0x56781234 is Pack of the starting value of f, so this also catches a refused read
            // that wrote to its argument.
            if ((fOk != 0) != mf.ok || (fOk != 0 && Pack(f) != mf.value) || (fOk == 0 && Pack(f) != 0x56781234u)) {
                testhost::Fail("GetItemValue(TW_FIX32) differs from the container");
            }
        } else if (h == nullptr && (uOk != 0 || fOk != 0)) {
            testhost::Fail("an accessor succeeded without a container");
        }
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: c.SetItemValue(in.ConsumeIntegral<TW_UINT32>()); break;
        case 1: {
            TW_FIX32 v;
            v.Whole = in.ConsumeIntegral<TW_INT16>();
            v.Frac = in.ConsumeIntegral<TW_UINT16>();
            c.SetItemValue(v);
            break;
        }
        case 2: {
            // Up to 300 characters, more than the largest string field holds, so that cutting is
            // exercised for every string type.
            std::string text = in.ConsumeRandomLengthString(300);
            const BOOL stored = c.SetItemValue(text.data());
            CheckWideItem(c, bytes, stored, StringField(bytes), text.c_str(), text.size());
            break;
        }
        default: {
            TW_FRAME frame;
            const std::vector<unsigned char> raw = in.ConsumeBytes<unsigned char>(sizeof(frame));
            // The provider may return fewer bytes than a frame has; zeroing first gives the rest a
            // defined value, which CheckWideItem then compares byte by byte.
            std::memset(&frame, 0, sizeof(frame));
            if (!raw.empty()) {
                std::memcpy(&frame, raw.data(), raw.size());
            }
            const BOOL stored = c.SetItemValue(frame);
            const bool isFrame = bytes.size() >= 2 && (bytes[0] | bytes[1] << 8) == TWTY_FRAME;
            CheckWideItem(c, bytes, stored, isFrame ? sizeof(TW_FRAME) : 0, reinterpret_cast<const char*>(&frame),
                          sizeof(frame));
            break;
        }
        }
        // A setter may put a new block in place of the old one. The same handle must keep the
        // count it had before the round; a new handle must be unlocked.
        if (LockCount(c.hContainer) != (c.hContainer == h ? locks : 0)) {
            testhost::Fail("a setter left the container locked");
        }
    }
}

void Exercise(CTW_Capability& c, FuzzedDataProvider& in) {
    // The copy shares the object's container handle and does not own it, so it must not be freed
    // here.
    const TW_CAPABILITY lent = c;
    if (lent.hContainer != c.hContainer || lent.Cap != c.GetCapID() || lent.ConType != c.GetType()) {
        testhost::Fail("the conversion to TW_CAPABILITY does not lend the object's own record");
    }
    if (c.GetItemType() != testhost::model::ExpectedItemType(c.GetCapID())) {
        testhost::Fail("GetItemType differs from the item-type table");
    }
    const TW_INT16 id = in.ConsumeIntegral<TW_INT16>();
    const TW_UINT16 listed = c.SetCapID(id);
    // The identifier goes in signed and comes back unsigned: -1 must read as 0xFFFF. The model's
    // item type 0xFFFF marks an identifier missing from the table, for which SetCapID must return
    // 0 although it still stores the identifier.
    if (c.GetCapID() != static_cast<TW_UINT16>(id) ||
        listed != (testhost::model::ExpectedItemType(static_cast<TW_UINT16>(id)) != 0xFFFF ? 1 : 0)) {
        testhost::Fail("SetCapID");
    }
    if (c.GetType() == TWON_ONEVALUE) {
        ExerciseOneValue(static_cast<CTW_OneValue_Capability&>(c), in);
    }
}

// The container belongs to CreateCTWCap from the call on. An object frees it when deleted; after a
// refusal nothing here frees it, so the block count at the end of the input balances only if
// CreateCTWCap has released it.
void CreateFromRecord(Probe& m, FuzzedDataProvider& in) {
    TW_CAPABILITY record;
    record.Cap = in.ConsumeIntegral<TW_UINT16>();
    record.ConType = AnyConType(in);
    record.hContainer = Container(Bytes(in));
    CTW_Capability* c = m.CreateCTWCap(record);
    if (testhost::model::MakesObject(record.ConType)) {
        if (c == nullptr || c->GetType() != record.ConType || c->hContainer != record.hContainer) {
            testhost::Fail("CreateCTWCap did not adopt a record of a known kind");
        }
    } else if (c != nullptr || m.GetTWStatus() != 6) {
        testhost::Fail("CreateCTWCap accepted a record of an unknown kind");
    }
    if (c != nullptr) {
        Exercise(*c, in);
        delete c;
    }
}

void ConstructDirectly(FuzzedDataProvider& in) {
    TW_CAPABILITY record;
    record.Cap = in.ConsumeIntegral<TW_UINT16>();
    record.ConType = AnyConType(in);
    record.hContainer = Container(Bytes(in));
    std::unique_ptr<CTW_Capability> c;
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    if (std::getenv("KORVANE_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "  direct kind %d, record ConType %u, container %p (%zu bytes)\n", kind, record.ConType,
                     record.hContainer, record.hContainer ? static_cast<std::size_t>(GlobalSize(record.hContainer)) : 0);
    }
    // The first three kinds take a record of any ConType. Only the one-value class must refuse a
    // foreign one, by throwing, and it must throw for no other reason.
    switch (kind) {
    case 0: c.reset(new CTW_Array_Capability(record)); break;
    case 1: c.reset(new CTW_Enum_Capability(record)); break;
    case 2: c.reset(new CTW_Range_Capability(record)); break;
    case 3:
        try {
            c.reset(new CTW_OneValue_Capability(record));
        } catch (const CTW_CapabilityConstructionError&) {
            if (record.ConType == TWON_ONEVALUE) {
                testhost::Fail("a one-value record was refused");
            }
            return;  // the container has been freed
        }
        if (record.ConType != TWON_ONEVALUE) {
            testhost::Fail("a one-value object was made from a record of another kind");
        }
        break;
    default:
        GlobalFree(record.hContainer);  // this kind is made from an identifier alone
        c.reset(new CTW_OneValue_Capability(in.ConsumeIntegral<TW_UINT16>()));
        break;
    }
    Exercise(*c, in);
}

void Reader(Probe& m, FuzzedDataProvider& in) {
    // The unrestricted draw can itself come out as TWRC_SUCCESS, so the expectations below compare
    // gAnswer.rc and never rely on which branch supplied it.
    gAnswer.rc = in.ConsumeBool() ? TWRC_SUCCESS : in.ConsumeIntegral<TW_UINT16>();
    gAnswer.conType = AnyConType(in);
    gAnswer.bytes = Bytes(in);
    gAnswer.nullContainer = gAnswer.bytes.empty();
    const bool object = gAnswer.rc == TWRC_SUCCESS && testhost::model::MakesObject(gAnswer.conType);
    // 0 to 9 pick a TW_FIX32 reader, 10 to 12 a TW_UINT16 reader, and 13 IsDSUIControllable. The
    // bounds must follow the lengths of the two tables.
    const int which = in.ConsumeIntegralInRange<int>(0, 13);
    using Fix32Reader = TW_FIX32 (CDSManager::*)();
    static const Fix32Reader fix32[] = {
        &CDSManager::GetImageXRes,         &CDSManager::GetImageYRes,           &CDSManager::GetPhysicalWidth,
        &CDSManager::GetPhysicalHeight,    &CDSManager::GetDefaultImageBrightness, &CDSManager::GetDefaultImageContrast,
        &CDSManager::GetDefaultImageGamma, &CDSManager::ResetImageBrightness,   &CDSManager::ResetImageContrast,
        &CDSManager::ResetImageGamma};
    using Uint16Reader = TW_UINT16 (CDSManager::*)();
    static const Uint16Reader uint16[] = {&CDSManager::GetImagePixelType, &CDSManager::GetImageUnit,
                                          &CDSManager::GetImagePixelFlavor};
    if (which < 10) {
        const testhost::model::Read r = object ? testhost::model::CurrentValue(gAnswer.conType, gAnswer.nullContainer, gAnswer.bytes,
                                                           testhost::model::ValueType::Fix32)
                                     : testhost::model::Read{};
        const TW_UINT32 got = Pack((m.*fix32[which])());
        // Without a readable value the reader must return Whole -1 and Frac 0, which Pack turns
        // into 0x0000FFFF.
        if (got != (r.ok ? r.value : 0x0000FFFFu)) {
            testhost::Fail("a TW_FIX32 reader differs from the container's current value");
        }
    } else if (which < 13) {
        const testhost::model::Read r = object ? testhost::model::CurrentValue(gAnswer.conType, gAnswer.nullContainer, gAnswer.bytes,
                                                           testhost::model::ValueType::Unsigned)
                                     : testhost::model::Read{};
        const TW_UINT16 got = (m.*uint16[which - 10])();
        // Only the low 16 bits of the model's value fit the return type: 0x12345 must come back as
        // 0x2345. An unreadable value gives 0xFFFF.
        if (got != (r.ok ? (r.value & 0xFFFF) : 0xFFFF)) {
            testhost::Fail("a TW_UINT16 reader differs from the container's current value");
        }
    } else {
        const TW_UINT32 expected =
            object ? testhost::model::UIControllableValue(gAnswer.conType, gAnswer.nullContainer, gAnswer.bytes) : 0;
        if (static_cast<TW_UINT32>(m.IsDSUIControllable()) != expected) {
            testhost::Fail("IsDSUIControllable differs from the container's current value");
        }
    }
    const TW_UINT16 status = m.GetTWStatus();
    // The source's own code wins. After a success the status is 0 as soon as an object could be
    // made, even if its value was unreadable, and 6 when the container kind is unknown, as in
    // CreateFromRecord.
    const TW_UINT16 expected = gAnswer.rc != TWRC_SUCCESS ? gAnswer.rc : object ? 0 : 6;
    if (status != expected) {
        testhost::Fail("a reader left the wrong status");
    }
}

void Getter(Probe& m, FuzzedDataProvider& in) {
    gAnswer.rc = in.ConsumeBool() ? TWRC_SUCCESS : in.ConsumeIntegral<TW_UINT16>();
    gAnswer.conType = AnyConType(in);
    gAnswer.bytes = Bytes(in);
    gAnswer.nullContainer = gAnswer.bytes.empty();
    const TW_UINT16 id = in.ConsumeIntegral<TW_UINT16>();
    CTW_Capability* c = nullptr;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: c = m.GetCapability(id); break;
    case 1: c = m.GetCurrentCapability(id); break;
    case 2: c = m.GetDefaultCapability(id); break;
    default: c = m.ResetCapability(id); break;
    }
    const bool object = gAnswer.rc == TWRC_SUCCESS && testhost::model::MakesObject(gAnswer.conType);
    if ((c != nullptr) != object) {
        testhost::Fail("a getter's object does not follow the answer");
    }
    if (c != nullptr) {
        Exercise(*c, in);
        gSetResult = in.ConsumeIntegral<TW_UINT16>();
        if (m.SetCapability(*c) != (gSetResult == TWRC_SUCCESS ? 1 : 0) || m.GetTWStatus() != gSetResult) {
            testhost::Fail("SetCapability's result does not follow the answer");
        }
        // The caller still owns the object after SetCapability, whether the source accepted it or
        // not.
        delete c;
    }
}

// The setters' containers are not inspected, only the result and status. A container left behind
// shows up in the block count at the end of the input.
void Setter(Probe& m, FuzzedDataProvider& in) {
    gSetResult = in.ConsumeBool() ? TWRC_SUCCESS : in.ConsumeIntegral<TW_UINT16>();
    TW_FIX32 v;
    v.Whole = in.ConsumeIntegral<TW_INT16>();
    v.Frac = in.ConsumeIntegral<TW_UINT16>();
    const TW_UINT16 u = in.ConsumeIntegral<TW_UINT16>();
    BOOL r = 0;
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: r = m.SetImageXRes(v); break;
    case 1: r = m.SetImageYRes(v); break;
    case 2: r = m.SetImageBrightness(v); break;
    case 3: r = m.SetImageContrast(v); break;
    case 4: r = m.SetImageGamma(v); break;
    case 5: r = m.SetImagePixelType(u); break;
    case 6: r = m.SetImageUnit(u); break;
    case 7: r = m.SetImagePixelFlavor(u); break;
    default: r = m.SetImageBitDepth(u); break;
    }
    if (r != (gSetResult == TWRC_SUCCESS ? 1 : 0) || m.GetTWStatus() != gSetResult) {
        testhost::Fail("a setter's result does not follow the answer");
    }
}

// Any float, NaN and the infinities included: values beyond the range
// saturate to its ends and NaN gives 0, as the header promises.
void FixedPoint(FuzzedDataProvider& in) {
    float x;
    const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
    // Copying raw bits makes every float pattern reachable, NaNs and infinities among them.
    std::memcpy(&x, &bits, sizeof(x));
    const TW_FIX32 f = FloatToFIX32(x);
    if (x != x && (f.Whole != 0 || f.Frac != 0)) {
        testhost::Fail("FloatToFIX32(NaN) is not 0");
    }
    if (x >= 32768.0f && (f.Whole != 32767 || f.Frac != 0xFFFF)) {
        testhost::Fail("FloatToFIX32 does not saturate at the top");
    }
    // Strictly below, since -32768 itself is representable as Whole -32768 and Frac 0. At the top
    // 32768 is already out of range, hence the >= there.
    if (x < -32768.0f && (f.Whole != -32768 || f.Frac != 0)) {
        testhost::Fail("FloatToFIX32 does not saturate at the bottom");
    }
    TW_FIX32 raw;
    raw.Whole = in.ConsumeIntegral<TW_INT16>();
    raw.Frac = in.ConsumeIntegral<TW_UINT16>();
    (void)FIX32ToFloat(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the life of the process. It must exist before the
    // count below is taken, or blocks it allocates would be reported as a leak of that first
    // input.
    static Harness* harness = new Harness;
    Probe& m = *harness->manager;
    FuzzedDataProvider in(data, size);
    const int before = win32layer::test::LiveGlobalBlocks();
    static const bool trace = std::getenv("KORVANE_FUZZ_TRACE") != nullptr;
    // The step limit bounds the time of one input, and the loop also ends once the bytes are used
    // up, since the provider would then only repeat its fallback values.
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) {
        const int op = in.ConsumeIntegralInRange<int>(0, 5);
        if (trace) {
            std::fprintf(stderr, "op %d, %d global blocks live\n", op, win32layer::test::LiveGlobalBlocks());
        }
        switch (op) {
        case 0: CreateFromRecord(m, in); break;
        case 1: ConstructDirectly(in); break;
        case 2: Reader(m, in); break;
        case 3: Getter(m, in); break;
        case 4: Setter(m, in); break;
        default: FixedPoint(in); break;
        }
    }
    // The Dsm object outlives the input, so its call log is emptied here to keep it from growing
    // from one input to the next.
    Dsm::Get().ClearLog();
    if (win32layer::test::LiveGlobalBlocks() != before) {
        testhost::Fail("global memory leaked");
    }
    return 0;
}
