// Capability negotiation against the scripted Data Source Manager: what
// each request sends, which class comes back, the library's own codes, and
// that no container outlives the object that owns it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "container_bytes.h"
#include "manager_fixture.h"

namespace {

using testhost::BytesOf;
using testhost::Fix32;
using testhost::HandleOf;
using testhost::MoveableContainer;
using testhost::Record;
using testhost::Call;
using testhost::Fix32Item;
using testhost::OneValueBytes;
using testhost::Triplet;

using Getter = CTW_Capability* (CDSManager::*)(TW_UINT16);
// Owned as a host owns it: deleted through the base pointer.
using Owned = std::unique_ptr<CTW_Capability>;

// Describes one of the request members that return a capability object: its name for failure
// traces, the member to call, and the message it must send. Tests loop over these so that all four
// follow the same rules. The message is also what the scripted answer is registered under, so row
// and script have to agree.
struct GetterCase {
    const char* name;
    Getter getter;
    TW_UINT16 msg;
};

const std::vector<GetterCase> kGetters = {
    {"GetCapability", &CDSManager::GetCapability, MSG_GET},
    {"GetCurrentCapability", &CDSManager::GetCurrentCapability, MSG_GETCURRENT},
    {"GetDefaultCapability", &CDSManager::GetDefaultCapability, MSG_GETDEFAULT},
    {"ResetCapability", &CDSManager::ResetCapability, MSG_RESET},
};

Triplet CapabilityTriplet(TW_UINT16 msg) { return Triplet{DG_CONTROL, DAT_CAPABILITY, msg}; }

class Negotiation : public testhost::BaseManagerTest {
protected:
    // Leaves a source open for each test. Some tests read the call log without clearing it first,
    // for example the SetCapability ones that use OnlyCall, so they depend on the log being empty
    // once Open has returned.
    void SetUp() override {
        testhost::BaseManagerTest::SetUp();
        Open();
    }
    // The one call made since the log was cleared.
    const Call& OnlyCall() {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // The result refers into the log rather than copying it, so use it before the log is
        // cleared or another request is made.
        EXPECT_EQ(dsm().Calls().size(), 1u);
        return dsm().Calls().front();
    }
    // Checks that a request carries the manager's own identity as origin and the open source's as
    // destination. The fatal assertions guard the reads below them, but they leave only this
    // helper; the calling test goes on.
    void ExpectFromManagerToSource(const Call& call) {
        ASSERT_TRUE(call.hasOrigin);
        ASSERT_TRUE(call.hasDest);
        const TW_UINT32 originId = call.origin.Id;  // packed: copied, not bound
        EXPECT_EQ(originId, manager->appIdentity.Id);
        EXPECT_STREQ(call.origin.ProductName, manager->appIdentity.ProductName);
        const TW_UINT32 destId = call.dest.Id;
        EXPECT_EQ(destId, manager->dsIdentity.Id);
        EXPECT_STREQ(call.dest.ProductName, testhost::kSourceName);
    }
};

TEST_F(Negotiation, EachGetterSendsItsMessageAndHandsOverTheSourcesContainer) {
    // This is -2 + 0xC000/65536 = -1.25. A negative whole part with a nonzero fraction shows up a
    // lost sign or a dropped half when the value is read back.
    const TW_FIX32 brightness = Fix32(-2, 0xC000);
    const std::vector<unsigned char> bytes = OneValueBytes(TWTY_FIX32, Fix32Item(brightness));
    for (const GetterCase& g : kGetters) {
        SCOPED_TRACE(g.name);
        dsm().SetCapabilityAnswer(ICAP_BRIGHTNESS, g.msg, TWRC_SUCCESS, TWON_ONEVALUE, bytes);
        dsm().ClearLog();
        // A value that is neither success nor left over from the previous getter, so the later
        // TWRC_SUCCESS check proves that this request set the status.
        manager->twStatus = 99;

        Owned cap(((*manager).*(g.getter))(ICAP_BRIGHTNESS));

        const Call& call = OnlyCall();
        EXPECT_EQ(call.triplet, CapabilityTriplet(g.msg));
        ExpectFromManagerToSource(call);
        // The record as it stood when the request went out: only the identifier is filled in,
        // while kind and handle are left for the source. RecordAfterAs further down gives the same
        // record after the answer.
        const TW_CAPABILITY request = call.RecordAs<TW_CAPABILITY>();
        EXPECT_EQ(request.Cap, ICAP_BRIGHTNESS);
        EXPECT_EQ(request.ConType, TWON_DONTCARE16);
        EXPECT_EQ(HandleOf(request), nullptr);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);

        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->GetType(), TWON_ONEVALUE);
        EXPECT_EQ(cap->GetCapID(), ICAP_BRIGHTNESS);
        // Equal handles mean the object took over the source's own block instead of copying it.
        // That is why one container is live while the object exists and none after it is deleted.
        EXPECT_EQ(cap->hContainer, HandleOf(call.RecordAfterAs<TW_CAPABILITY>()));
        TW_FIX32 value = Fix32(0, 0);
        EXPECT_EQ(static_cast<CTW_OneValue_Capability&>(*cap).GetItemValue(value), TRUE);
        EXPECT_EQ(value.Whole, brightness.Whole);
        EXPECT_EQ(value.Frac, brightness.Frac);
        EXPECT_EQ(dsm().LiveContainers(), 1);
        cap.reset();
        EXPECT_EQ(dsm().LiveContainers(), 0);
    }
}

TEST_F(Negotiation, TheReturnedClassFollowsTheKindTheSourceChose) {
    // A container kind with bytes laid out for it. The same capability is answered in each kind in
    // turn, so the class that comes back can depend only on the ConType in the answer.
    struct KindCase {
        TW_UINT16 conType;
        std::vector<unsigned char> bytes;
    };
    const std::vector<KindCase> kinds = {
        {TWON_ARRAY,
         testhost::ArrayBytes(TWTY_FIX32, {Fix32Item(Fix32(100, 0)), Fix32Item(Fix32(200, 0))})},
        {TWON_ENUMERATION,
         testhost::EnumerationBytes(TWTY_FIX32,
                                    {Fix32Item(Fix32(100, 0)), Fix32Item(Fix32(300, 0))}, 1, 0)},
        {TWON_ONEVALUE, OneValueBytes(TWTY_FIX32, Fix32Item(Fix32(300, 0)))},
        {TWON_RANGE, testhost::RangeBytes(TWTY_FIX32, 50, 1200, 1, 100, 300)},
    };
    for (const KindCase& k : kinds) {
        SCOPED_TRACE(::testing::Message() << "ConType " << k.conType);
        dsm().SetCapabilityAnswer(ICAP_XRESOLUTION, MSG_GETCURRENT, TWRC_SUCCESS, k.conType,
                                  k.bytes);
        dsm().ClearLog();
        Owned cap(manager->GetCurrentCapability(ICAP_XRESOLUTION));
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->GetType(), k.conType);
        // GetType reports a number, while hosts cast the base pointer to reach the typed
        // accessors. The dynamic_cast checks that the object really is the class that such a cast
        // assumes.
        switch (k.conType) {
            case TWON_ARRAY:
                EXPECT_NE(dynamic_cast<CTW_Array_Capability*>(cap.get()), nullptr);
                break;
            case TWON_ENUMERATION:
                EXPECT_NE(dynamic_cast<CTW_Enum_Capability*>(cap.get()), nullptr);
                break;
            case TWON_ONEVALUE:
                EXPECT_NE(dynamic_cast<CTW_OneValue_Capability*>(cap.get()), nullptr);
                break;
            // Only TWON_RANGE reaches this branch, since the other three kinds in the list have
            // cases of their own. A kind added to the list needs its own case too.
            default:
                EXPECT_NE(dynamic_cast<CTW_Range_Capability*>(cap.get()), nullptr);
                break;
        }
        EXPECT_EQ(cap->hContainer, HandleOf(OnlyCall().RecordAfterAs<TW_CAPABILITY>()));
        // The bytes must match exactly: wrapping the container in an object neither converts nor
        // rewrites what the source put there.
        EXPECT_EQ(BytesOf(cap->hContainer), k.bytes);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
        cap.reset();
        EXPECT_EQ(dsm().LiveContainers(), 0);
    }
}

TEST_F(Negotiation, ARefusedRequestGivesNullAndItsCode) {
    // TWRC_CHECKSTATUS counts as a refusal here just like a failure or a cancel: anything but
    // TWRC_SUCCESS yields no object. The scripted kind and bytes are a well-formed one-value
    // answer, so null can only come from the return code.
    for (TW_UINT16 rc : {TWRC_FAILURE, TWRC_CHECKSTATUS, TWRC_CANCEL}) {
        for (const GetterCase& g : kGetters) {
            SCOPED_TRACE(::testing::Message() << g.name << " answered " << rc);
            dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, g.msg, rc, TWON_ONEVALUE,
                                      OneValueBytes(TWTY_UINT16, 2));
            dsm().ClearLog();
            EXPECT_EQ(((*manager).*(g.getter))(ICAP_PIXELTYPE), nullptr);
            EXPECT_EQ(OnlyCall().triplet, CapabilityTriplet(g.msg));
            // The source's return code is passed on unchanged, whereas an answer of unknown kind
            // is reported with the library's own TWCC_BADCAP.
            EXPECT_EQ(manager->GetTWStatus(), rc);
            EXPECT_EQ(dsm().LiveContainers(), 0);
        }
    }
}

// The source's container would be nobody's: it is freed, not leaked.
TEST_F(Negotiation, AnAnswerInNoKnownKindIsBadCapAndItsContainerIsFreed) {
    // TWON_DONTCARE16 is what the request itself carries, so this covers an answer that never set
    // the kind. 0 and 2 lie below TWON_ARRAY (3), and 7 is just past TWON_RANGE (6).
    for (TW_UINT16 conType : {TWON_DONTCARE16, static_cast<TW_UINT16>(0), static_cast<TW_UINT16>(2),
                              static_cast<TW_UINT16>(7)}) {
        for (const GetterCase& g : kGetters) {
            SCOPED_TRACE(::testing::Message() << g.name << " with ConType " << conType);
            dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, g.msg, TWRC_SUCCESS, conType,
                                      OneValueBytes(TWTY_UINT16, 2));
            dsm().ClearLog();
            EXPECT_EQ(((*manager).*(g.getter))(ICAP_PIXELTYPE), nullptr);
            // The exchange itself succeeded, so the TWCC_BADCAP below is the library's verdict on
            // the answer and not a code from the source.
            EXPECT_EQ(OnlyCall().result, TWRC_SUCCESS);
            EXPECT_EQ(manager->GetTWStatus(), TWCC_BADCAP);
            EXPECT_EQ(dsm().LiveContainers(), 0);
        }
    }
    // No container at all: still BADCAP, nothing to free.
    dsm().SetCapabilityAnswer(ICAP_PIXELTYPE, MSG_GET, TWRC_SUCCESS, TWON_DONTCARE16, {});
    EXPECT_EQ(manager->GetCapability(ICAP_PIXELTYPE), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWCC_BADCAP);
}

TEST_F(Negotiation, CreateCTWCapLeavesNoDanglingHandleInARecordItRefuses) {
    HGLOBAL container = MoveableContainer(OneValueBytes(TWTY_UINT16, 2));
    // Kind 9 matches no capability class. The container is handed over with the record, and
    // CreateCTWCap disposes of it even when it returns null, so the test does not free it.
    TW_CAPABILITY record = Record(ICAP_XFERMECH, 9, container);
    manager->twStatus = TWRC_SUCCESS;
    EXPECT_EQ(manager->CreateCTWCap(record), nullptr);
    EXPECT_EQ(manager->twStatus, TWCC_BADCAP);
    // The record is the caller's own and is changed in place. With the handle cleared, the caller
    // cannot free or lock a block that is already gone.
    EXPECT_EQ(HandleOf(record), nullptr);
    EXPECT_TRUE(dsm().Calls().empty());
}

TEST_F(Negotiation, SetCapabilityLendsTheObjectsContainerForTheCall) {
    CTW_OneValue_Capability mechanism(ICAP_XFERMECH);
    ASSERT_EQ(mechanism.SetItemValue(static_cast<TW_UINT32>(TWSX_MEMORY)), TRUE);
    // Saved before the call, so it can be compared both with the handle that was sent and with the
    // one the object holds afterwards.
    const HGLOBAL container = mechanism.hContainer;

    EXPECT_EQ(manager->SetCapability(mechanism), 1);

    const Call& call = OnlyCall();
    EXPECT_EQ(call.triplet, testhost::kCapSet);
    ExpectFromManagerToSource(call);
    const TW_CAPABILITY sent = call.RecordAs<TW_CAPABILITY>();
    EXPECT_EQ(sent.Cap, ICAP_XFERMECH);
    EXPECT_EQ(sent.ConType, TWON_ONEVALUE);
    EXPECT_EQ(HandleOf(sent), container);
    // These are the bytes logged for the call itself; the last check reads the block again
    // afterwards. Together they show that the source got the right content and that the object
    // kept its container intact.
    EXPECT_EQ(call.container, OneValueBytes(TWTY_UINT16, TWSX_MEMORY));
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_EQ(mechanism.hContainer, container) << "still the object's";
    EXPECT_EQ(BytesOf(container), OneValueBytes(TWTY_UINT16, TWSX_MEMORY));
}

TEST_F(Negotiation, SetCapabilityReportsEveryOtherCodeAsFailure) {
    // TWRC_CHECKSTATUS usually means that a source accepted the setting with an adjustment.
    // SetCapability still returns 0 for it, so a caller that wants to tell this from a plain
    // failure must look at GetTWStatus.
    for (TW_UINT16 rc : {TWRC_CHECKSTATUS, TWRC_FAILURE}) {
        SCOPED_TRACE(::testing::Message() << "answered " << rc);
        CTW_OneValue_Capability resolution(ICAP_XRESOLUTION);
        ASSERT_EQ(resolution.SetItemValue(Fix32(301, 0x8000)), TRUE);
        dsm().QueueResult(testhost::kCapSet, rc);
        EXPECT_EQ(manager->SetCapability(resolution), 0);
        EXPECT_EQ(manager->GetTWStatus(), rc);
    }
}

TEST_F(Negotiation, SetCapabilitySendsEveryKindWithItsContainerUnchanged) {
    // One enumeration layout serves for all three kinds, even array and range. That works only as
    // long as neither the constructors nor SetCapability interpret the contents, which is the
    // point: the bytes go out as they are.
    const std::vector<unsigned char> bytes =
        testhost::EnumerationBytes(TWTY_UINT16, {0, 1, 2}, 2, 0);
    for (TW_UINT16 kind : {TWON_ARRAY, TWON_ENUMERATION, TWON_RANGE}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind);
        HGLOBAL container = MoveableContainer(bytes);
        TW_CAPABILITY record = Record(ICAP_PIXELTYPE, kind, container);
        // Whichever class is built takes over the container and frees it at the end of the
        // iteration, so there is no GlobalFree here.
        Owned cap;
        if (kind == TWON_ARRAY) {
            cap.reset(new CTW_Array_Capability(record));
        } else if (kind == TWON_ENUMERATION) {
            cap.reset(new CTW_Enum_Capability(record));
        } else {
            cap.reset(new CTW_Range_Capability(record));
        }
        dsm().ClearLog();
        EXPECT_EQ(manager->SetCapability(*cap), 1);
        const TW_CAPABILITY sent = OnlyCall().RecordAs<TW_CAPABILITY>();
        EXPECT_EQ(sent.Cap, ICAP_PIXELTYPE);
        EXPECT_EQ(sent.ConType, kind);
        EXPECT_EQ(HandleOf(sent), container);
        EXPECT_EQ(OnlyCall().container, bytes);
        EXPECT_EQ(cap->hContainer, container);
    }
}

// No member checks that a source is open: the Data Source Manager answers.
TEST_F(Negotiation, WithNoSourceOpenEveryRequestStillGoesOut) {
    ASSERT_TRUE(manager->CloseDS());
    for (const GetterCase& g : kGetters) {
        SCOPED_TRACE(g.name);
        dsm().ClearLog();
        EXPECT_EQ(((*manager).*(g.getter))(ICAP_XRESOLUTION), nullptr);
        const Call& call = OnlyCall();
        EXPECT_EQ(call.triplet, CapabilityTriplet(g.msg));
        // The expected code is taken from the logged call, because the test does not care which
        // refusal the Data Source Manager gives, only that it is not success and is passed on.
        EXPECT_EQ(manager->GetTWStatus(), call.result);
        EXPECT_NE(call.result, TWRC_SUCCESS);
    }
    CTW_OneValue_Capability units(ICAP_UNITS);
    ASSERT_EQ(units.SetItemValue(static_cast<TW_UINT32>(TWUN_INCHES)), TRUE);
    dsm().ClearLog();
    dsm().QueueResult(testhost::kCapSet, TWRC_FAILURE);
    EXPECT_EQ(manager->SetCapability(units), 0);
    EXPECT_EQ(OnlyCall().triplet, testhost::kCapSet);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
}

}  // namespace
