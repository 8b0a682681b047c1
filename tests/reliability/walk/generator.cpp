/*
 * Draws the random input of a walk, steered by the model's current state. DrawEpisode fixes the
 * managers, their surfaces and the list of sources from a seed. DrawStep then picks a manager and
 * DrawOp an operation for it, while DrawAnswer decides what the scripted Data Source Manager
 * replies to each call and DrawReaction what a handler does inside a notification. The Generator's
 * methods share one random stream, so adding, removing or reordering a draw changes everything
 * drawn after it for the same seed. Weights favour operations that make progress in the current
 * state but leave most of the ill-timed ones possible.
 */
#include "generator.h"
#include "python_surface.h"

#include <algorithm>
#include <cstring>

#include "item_type_table.h"
#include "record_fields.h"
#include "scripted_dsm.h"

namespace testhost {
namespace walk {
namespace {

using testhost::model::Answer;
using testhost::model::Op;
using testhost::model::OpKind;
using testhost::model::ValueKind;
using namespace testhost;

// Names that matter to the search and to IsDSUIControllable: case
// variants, prefixes, the empty name, a name of 33 characters, one that
// fills the whole 34-byte field without a terminating zero, and a longer
// name that begins with it.
const char* const kNames[] = {
    "Scripted Scanner",
    "Scanner Two",
    "scripted scanner",
    "Scripted",
    "",
    "HP OfficeJet R PrecisionScan",
    "hp officejet r PRECISIONSCAN",
    "HP OfficeJet R PrecisionScan2",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890123",
};

// Lengths 12, 0, 40, 31 and 32. With a terminating zero the last two take 32 and 33 bytes, either
// side of a 32-byte limit.
const char* const kTitles[] = {
    "Korvane Walk",
    "",
    "A host window whose title is forty chars",
    "Exactly thirty-one characters!!",
    "Thirty-two characters, one more.",
};

// Looks a field up by the text of its name; the first match wins, and `otherwise` is returned when
// the call carried no such field.
std::uint64_t FieldOf(const testhost::model::Fields& fields, const char* name, std::uint64_t otherwise) {
    for (const auto& f : fields) {
        if (std::strcmp(f.first, name) == 0) {
            return f.second;
        }
    }
    return otherwise;
}

// Return codes that are failures to the library, TWRC_CHECKSTATUS among
// them, and codes it never expects.
TW_UINT16 DrawFailure(testhost::model::Rng& rng) {
    // TWRC_FAILURE stands twice, so it comes up in two draws of ten. TWRC_SUCCESS must stay out of
    // this list, since callers use the function for the branch that is not a success.
    static const TW_UINT16 codes[] = {TWRC_FAILURE, TWRC_FAILURE, TWRC_CHECKSTATUS, TWRC_CANCEL,
                                      TWRC_DSEVENT, TWRC_NOTDSEVENT, TWRC_XFERDONE, TWRC_ENDOFLIST, 8, 0xFFFF};
    return rng.Pick(codes);
}

// Zeroes the field and copies at most its size, without forcing a terminator. The 40-character
// name is thus cut to 34 and becomes the same field as the 34-character one, so readers must stop
// at the field's end.
void SetName(TW_IDENTITY& id, const char* name) {
    std::memset(id.ProductName, 0, sizeof(id.ProductName));
    std::memcpy(id.ProductName, name, std::min(std::strlen(name), sizeof(id.ProductName)));
}

TW_IDENTITY SourceIdentity(testhost::model::Rng& rng, TW_UINT32 id) {
    TW_IDENTITY identity{};
    identity.Id = id;
    identity.Version.MajorNum = 2;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 6;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    // Twelve characters and the terminating zero.
    std::memcpy(identity.Manufacturer, "Walk Sources", 13);
    // Drawn independently for each source, so two sources of an episode can carry the same name.
    SetName(identity, rng.Pick(kNames));
    return identity;
}

// An index drawn with the weights given.
template <std::size_t N>
int PickWeighted(testhost::model::Rng& rng, const unsigned (&w)[N]) {
    // At least one weight must be positive, otherwise there is nothing to draw from.
    unsigned total = 0;
    for (unsigned v : w) {
        total += v;
    }
    unsigned pick = rng.Below(total);
    int index = 0;
    // Takes off whole weights until the rest falls inside one. With weights {2, 0, 3} the total is
    // 5: picks 0 and 1 give index 0, picks 2 to 4 give index 2. A zero weight can't be chosen, and
    // as pick is below the total the loop ends inside the array.
    while (pick >= w[index]) {
        pick -= w[index];
        ++index;
    }
    return index;
}

}  // namespace

// Uses a generator of its own, so the episode follows from the seed alone, apart from `python`,
// which also needs an interpreter to be present.
EpisodeConfig DrawEpisode(std::uint64_t seed) {
    testhost::model::Rng rng(seed);
    EpisodeConfig c;
    c.managers = rng.Percent(20) ? 2 : 1;
    for (int i = 0; i < 2; ++i) {
        c.memBuf[i] = rng.Percent(75);
        c.titles[i] = rng.Pick(kTitles);
    }
    c.sharedHost = c.managers == 2 && rng.Percent(50);
    // One window has one title, so both managers must expect the same.
    if (c.sharedHost) {
        c.titles[1] = c.titles[0];
    }
    c.hostsDestroyedFirst = rng.Percent(15);
    // Zero to four sources; an empty list is a case of its own for the search and for the user's
    // selection.
    const int sources = static_cast<int>(rng.Below(5));
    for (int i = 0; i < sources; ++i) {
        TW_UINT32 id = static_cast<TW_UINT32>(i + 1);
        // Ids normally count from 1. About one in twenty is 0, which DrawAnswer lets open less
        // often, and about as many are arbitrary but odd, hence never 0.
        if (rng.Percent(5)) {
            id = 0;
        } else if (rng.Percent(5)) {
            id = rng.U32() | 1u;
        }
        c.sources.push_back(SourceIdentity(rng, id));
    }
    for (int i = 0; i < 2; ++i) {
        // Each surface builds on the one before: a Python manager is also a C handle, and a C
        // handle has memory buffers. Asking for Python() costs no draw, so the rest of the episode
        // is the same with or without an interpreter.
        c.cHandle[i] = c.memBuf[i] && rng.Percent(35);
        c.python[i] = c.cHandle[i] && Python() != nullptr;
    }
    return c;
}

std::string Generator::DrawName() {
    // Mostly the name of a source that exists, so that opening by name often finds one; the fixed
    // list supplies the near misses. Without sources only the list is used.
    if (!config_.sources.empty() && rng_.Percent(60)) {
        return testhost::model::FieldString(rng_.Pick(config_.sources).ProductName);
    }
    return rng_.Pick(kNames);
}

TW_UINT16 Generator::DrawCap() {
    // Half the draws take a listed capability, a fifth one that has a reader method, a tenth one
    // of 0x8000 to 0x8003, and the last fifth any 16-bit number.
    const unsigned r = rng_.Below(10);
    if (r < 5) {
        return testhost::model::ListedCap(rng_.Below(testhost::model::kListedCapCount));
    }
    if (r < 7) {
        // The bounds 10 and 3 must not exceed the lengths of the two reader tables;
        // DrawCapabilityOp uses the same bounds for its reads.
        return rng_.Percent(50) ? testhost::model::kFix32Readers[rng_.Below(10)].cap : testhost::model::kUint16Readers[rng_.Below(3)].cap;
    }
    if (r < 8) {
        return static_cast<TW_UINT16>(0x8000 + rng_.Below(4));
    }
    return rng_.U16();
}

// Container bytes of the kind given, with an item type that is usually the
// capability's own; now and then cut short.
std::vector<unsigned char> Generator::DrawContainer(TW_UINT16 cap, TW_UINT16 conType) {
    static const TW_UINT16 types[] = {TWTY_INT8,  TWTY_INT16, TWTY_INT32, TWTY_UINT8, TWTY_UINT16, TWTY_UINT32,
                                      TWTY_BOOL,  TWTY_FIX32, TWTY_FRAME, TWTY_STR32, TWTY_STR255, 0xFFFF, 13};
    TW_UINT16 itemType = testhost::model::ExpectedItemType(cap);
    // Replaces an unknown type and types beyond TWTY_FIX32, whose items don't fit the 32-bit
    // values drawn below, and about a third of the others, so that mismatched item types occur as
    // well.
    if (itemType == 0xFFFF || itemType > TWTY_FIX32 || rng_.Percent(35)) {
        itemType = rng_.Pick(types);
    }
    // Half the values are below 8, where booleans and small enumerated settings lie; the others
    // use all 32 bits.
    auto item = [&]() -> TW_UINT32 { return rng_.Percent(50) ? rng_.Below(8) : rng_.U32(); };
    std::vector<TW_UINT32> items;
    const unsigned count = rng_.Below(5);
    for (unsigned i = 0; i < count; ++i) {
        items.push_back(item());
    }
    std::vector<unsigned char> bytes;
    switch (conType) {
    case TWON_ONEVALUE: bytes = OneValueBytes(itemType, item()); break;
    case TWON_ENUMERATION: {
        TW_UINT32 current = count == 0 ? 0 : rng_.Below(count);
        // Now and then the current index points outside the list: with three items it becomes 3, 4
        // or 5, or more rarely 0xFFFFFFFF. An empty list has no valid index at all, so even 0 is
        // outside.
        if (rng_.Percent(10)) {
            current = count + rng_.Below(3);
        } else if (rng_.Percent(3)) {
            current = 0xFFFFFFFF;
        }
        bytes = EnumerationBytes(itemType, items, current, count == 0 ? 0 : rng_.Below(count));
        break;
    }
    case TWON_RANGE: bytes = RangeBytes(itemType, item(), item(), 1, item(), item()); break;
    case TWON_ARRAY: bytes = ArrayBytes(itemType, items); break;
    default:
        // A container type that is none of the four gets 1 to 24 bytes of noise.
        bytes.resize(1 + rng_.Below(24));
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(rng_.U32());
        }
        break;
    }
    if (bytes.size() > 1 && rng_.Percent(10)) {
        // Keeps at least one byte and drops at least one: six bytes become 1 to 5. The size check
        // above also keeps the bound of the draw from being zero.
        bytes.resize(bytes.size() - 1 - rng_.Below(static_cast<std::uint32_t>(bytes.size() - 1)));
    }
    return bytes;
}

void Generator::DrawReentry(const testhost::model::Model& m, Answer& a) {
    // Bounded: a dispatch inside a handler's call inside a dispatch ... ends.
    if (m.ReactionDepth() >= 2 || !rng_.Percent(8)) {
        return;
    }
    // The message and parameter come from the same ranges DrawOp uses for posted events, so
    // handlers meet no new kind of message here.
    a.reenter = true;
    a.reenterMessage = WM_USER + 0x100 + rng_.Below(4);
    a.reenterWParam = rng_.Below(0x200);
}

// Chooses the reply by the call's triplet. `in` holds the fields the library passed, which some
// replies depend on, such as the source's Id or the buffer's length. An answer whose return code
// is left alone is a success.
Answer Generator::DrawAnswer(const testhost::model::Model& m, int mgr, const Triplet& t, const testhost::model::Fields& in) {
    (void)mgr;
    (void)m;
    Answer a;
    testhost::model::Rng& r = rng_;
    if (t == kOpenDsm) {
        // forceOpenDsm makes the open succeed and skips the draw. The application id advances even
        // when the open fails, so successive opens are given different ids.
        a.rc = (forceOpenDsm || r.Percent(96)) ? TWRC_SUCCESS : DrawFailure(r);
        a.appId = nextAppId_++;
    } else if (t == kCloseDsm) {
        a.rc = r.Percent(80) ? TWRC_SUCCESS : DrawFailure(r);
    } else if (t == kUserSelect) {
        const unsigned p = r.Below(100);
        // Without sources the first branch is closed and its share falls to the cancel, which then
        // makes up 85 of 100.
        if (p < 70 && !config_.sources.empty()) {
            a.fillIdentity = true;
            a.identity = r.Pick(config_.sources);
        } else if (p < 85) {
            a.rc = TWRC_CANCEL;
        } else {
            a.rc = DrawFailure(r);
        }
        // A refusal that fills the identity in all the same: the return code, not the contents,
        // has to decide.
        if (a.rc != TWRC_SUCCESS && r.Percent(5)) {
            a.fillIdentity = true;
            a.identity = SourceIdentity(r, r.U32());
        }
    } else if (t == kGetFirst || t == kGetNext) {
        if (t == kGetFirst) {
            // GetFirst restarts the list and GetNext goes on from the shared cursor. A drawn
            // failure doesn't move the cursor, so the next GetNext still delivers the source that
            // was due; past the end the cursor stays put and each further call ends the list
            // again.
            cursor_ = 0;
        }
        if (r.Percent(5)) {
            a.rc = DrawFailure(r);
        } else if (cursor_ < config_.sources.size()) {
            a.fillIdentity = true;
            a.identity = config_.sources[cursor_++];
        } else {
            a.rc = TWRC_ENDOFLIST;
        }
    } else if (t == kOpenDs) {
        // A missing Id counts as 0. Such a source opens in 40 of 100 draws instead of 85, so both
        // outcomes remain covered.
        const bool plausible = FieldOf(in, "Id", 0) != 0;
        a.rc = r.Percent(plausible ? 85 : 40) ? TWRC_SUCCESS : DrawFailure(r);
        if (r.Percent(5)) {
            // The manager assigns the source an Id of its own.
            a.fillIdentity = true;
            a.identity = SourceIdentity(r, r.Percent(80) ? r.U32() | 1u : 0);
        }
    } else if (t == kCloseDs) {
        a.rc = r.Percent(85) ? TWRC_SUCCESS : DrawFailure(r);
    } else if (t == kEnableDs) {
        a.rc = r.Percent(80) ? TWRC_SUCCESS : DrawFailure(r);
        // On failure the flag is still written in about a third of the cases, so a ModalUI value
        // can come with a refused enable.
        a.writeModal = a.rc == TWRC_SUCCESS || r.Percent(30);
        const unsigned p = r.Below(100);
        // Half 0, 35 in 100 exactly 1, the rest any 16-bit value, since a source may answer true
        // with something other than 1.
        a.modalUI = static_cast<TW_BOOL>(p < 50 ? 0 : p < 85 ? 1 : r.U16());
        DrawReentry(m, a);
    } else if (t == kDisableDs) {
        a.rc = r.Percent(85) ? TWRC_SUCCESS : DrawFailure(r);
    } else if (t == kProcessEvent) {
        const unsigned p = r.Below(100);
        a.writeMessage = true;
        // Three shares: 60 in 100 are source events, 30 are not and 10 are failures. The last two
        // sometimes carry MSG_XFERREADY as well, a message that comes without the return code that
        // goes with it.
        if (p < 60) {
            static const TW_UINT16 messages[] = {MSG_XFERREADY, MSG_XFERREADY, MSG_XFERREADY, MSG_CLOSEDSREQ,
                                                 MSG_NULL,      MSG_NULL,      MSG_CLOSEDSOK, 0x0103};
            a.rc = TWRC_DSEVENT;
            a.twMessage = r.Percent(90) ? r.Pick(messages) : r.U16();
        } else if (p < 90) {
            a.rc = TWRC_NOTDSEVENT;
            a.twMessage = r.Percent(90) ? MSG_NULL : MSG_XFERREADY;
        } else {
            a.rc = DrawFailure(r);
            a.twMessage = r.Percent(50) ? MSG_XFERREADY : r.U16();
            // DrawFailure can return TWRC_DSEVENT, which would make this a source event after all,
            // so it is turned into a plain failure.
            if (a.rc == TWRC_DSEVENT) {
                a.rc = TWRC_FAILURE;
            }
        }
    } else if (t == kEndXfer) {
        a.rc = r.Percent(85) ? TWRC_SUCCESS : DrawFailure(r);
        a.writeCount = a.rc == TWRC_SUCCESS || r.Percent(50);
        // Pending count: 60 in 100 none left, 25 one to three, 15 the value 0xFFFF.
        const unsigned p = r.Below(100);
        a.count = static_cast<TW_UINT16>(p < 60 ? 0 : p < 85 ? 1 + r.Below(3) : 0xFFFF);
        // A count that isn't written must not linger in the answer as if the source had reported
        // it.
        if (!a.writeCount) {
            a.count = 0;
        }
    } else if (t == kResetXfers) {
        a.rc = r.Percent(85) ? TWRC_SUCCESS : DrawFailure(r);
        a.writeCount = true;
        a.count = 0;
    } else if (t.dg == DG_CONTROL && t.dat == DAT_CAPABILITY) {
        if (t.msg == MSG_SET) {
            a.rc = r.Percent(80) ? TWRC_SUCCESS : DrawFailure(r);
        } else {
            const unsigned p = r.Below(100);
            // Of the queries, 62 in 100 fill a container in, 8 succeed without touching the
            // structure and 30 fail.
            if (p < 62) {
                static const TW_UINT16 kinds[] = {TWON_ONEVALUE, TWON_ONEVALUE, TWON_ONEVALUE, TWON_ONEVALUE,
                                                  TWON_ENUMERATION, TWON_ENUMERATION, TWON_RANGE, TWON_RANGE,
                                                  TWON_ARRAY, TWON_DONTCARE16, 0, 7};
                // The container is built for the capability asked about, even when capWritten then
                // names another one.
                const TW_UINT16 requested = static_cast<TW_UINT16>(FieldOf(in, "Cap", 0));
                a.fillCapability = true;
                a.capWritten = r.Percent(95) ? requested : r.U16();
                a.conType = r.Percent(97) ? r.Pick(kinds) : r.U16();
                a.nullContainer = r.Percent(3);
                if (!a.nullContainer) {
                    a.container = DrawContainer(requested, a.conType);
                }
            } else if (p < 70) {
                // Success without filling anything in: ConType stays TWON_DONTCARE16.
            } else {
                a.rc = DrawFailure(r);
            }
        }
    } else if (t == kSetupMemXfer) {
        a.rc = r.Percent(90) ? TWRC_SUCCESS : DrawFailure(r);
        // The sizes below are drawn on failure too but handed over only on success.
        a.fillSetup = a.rc == TWRC_SUCCESS;
        a.setup.MinBufSize = 1 + r.Below(4096);
        // No upper bound, one the buffers may exceed, or any.
        const unsigned bound = r.Below(100);
        // 15 in 100 without a bound, 25 between 1 and 8192, the rest any 32-bit value, which can
        // lie below the minimum drawn above.
        a.setup.MaxBufSize = bound < 15 ? TWON_DONTCARE32 : bound < 40 ? 1 + r.Below(8192) : r.U32();
        a.setup.Preferred = r.Percent(2) ? 0 : 1 + r.Below(r.Percent(80) ? 8192 : 65536);
        // Sizes no buffer may have: 0xFFFFFFFF, or past the library's limit.
        if (r.Percent(3)) {
            a.setup.Preferred = r.Percent(50) ? 0xFFFFFFFF : 0x10000001;
        }
        if (r.Percent(2)) {
            a.setup.MinBufSize = r.Percent(50) ? 0 : r.Percent(50) ? 0xFFFFFFFF : 0x10000001;
        }
    } else if (t == kImageMemXfer) {
        const TW_UINT32 length = static_cast<TW_UINT32>(FieldOf(in, "Memory.Length", 0));
        const unsigned p = r.Below(100);
        // 57 in 100 deliver a strip, 20 the last one, 8 cancel and 15 fail. About a third of the
        // cancels and failures still fill the strip in.
        a.rc = p < 57 ? TWRC_SUCCESS : p < 77 ? TWRC_XFERDONE : p < 85 ? TWRC_CANCEL : DrawFailure(r);
        a.fillStrip = a.rc == TWRC_SUCCESS || a.rc == TWRC_XFERDONE || r.Percent(30);
        a.compression = r.Percent(90) ? TWCP_NONE : r.U16();
        // Starts at 1 because it divides the buffer length for the row count. With 4096 bytes and
        // 512 per row the quotient plus one is 9, so 0 to 8 rows are drawn and 8 rows just fill
        // the buffer.
        a.bytesPerRow = 1 + r.Below(512);
        a.columns = r.Below(4096);
        // Mostly rows that fit the buffer: the library refuses the others.
        a.rows = r.Percent(85) ? r.Below(std::min<TW_UINT32>(64, length / a.bytesPerRow + 1)) : r.Below(64);
        a.xOffset = r.Percent(90) ? 0 : r.U32();
        a.yOffset = r.U32() % 10000;
        // From nothing up to a full buffer, both ends included.
        a.bytesWritten = length == 0 ? 0 : r.Below(length + 1);
        a.dataSeed = static_cast<unsigned char>(r.U32());
        if (r.Percent(6)) {
            // A hostile source: more bytes claimed than the buffer holds, or
            // the buffer's description changed.
            if (r.Percent(40)) {
                a.bytesWritten = length + 1 + r.Below(1000);
            } else {
                a.memoryTamper = 1 + static_cast<int>(r.Below(3));
                a.tamperValue = 1 + r.Below(0xFFFF);
            }
        }
        // A progress dialog that pumps during the call. Not with a changed
        // Memory field: a handler ending the image then would free what
        // the source put there, which no host can guard against.
        if (a.memoryTamper == 0) {
            DrawReentry(m, a);
        }
    } else if (t == kStatus) {
        static const TW_UINT16 conditions[] = {TWCC_SUCCESS, TWCC_BUMMER, TWCC_LOWMEMORY, TWCC_NODS,
                                               TWCC_OPERATIONERROR, TWCC_BADCAP, TWCC_BADVALUE, TWCC_SEQERROR};
        a.rc = r.Percent(90) ? TWRC_SUCCESS : DrawFailure(r);
        // Drawn even when the status call itself fails, so a condition code can come with a return
        // code that disowns it.
        a.condition = r.Percent(90) ? r.Pick(conditions) : r.U16();
    } else if (t.dg == DG_IMAGE) {
        a.rc = r.Percent(70) ? TWRC_SUCCESS : DrawFailure(r);
        // Stays 0 for a data type not in the table, and the record is then empty.
        std::size_t size = 0;
        for (const auto& info : testhost::model::kImageRecords) {
            if (info.dat == t.dat) {
                size = info.size;
            }
        }
        a.fillRecord = t.msg == MSG_GET && (a.rc == TWRC_SUCCESS || r.Percent(10));
        if (a.fillRecord) {
            a.record.resize(size);
            for (auto& b : a.record) {
                b = static_cast<unsigned char>(r.U32());
            }
        }
    } else {
        // Triplets without a rule above are refused, and without a draw.
        a.rc = TWRC_FAILURE;
    }
    return a;
}

// Stands behind the single GetCapability weight in DrawOp, so each kind drawn here shares that
// weight. Queries hold three of the fourteen cases and feeder settings two; case 11 has no label
// and falls to the default.
Op Generator::DrawCapabilityOp(int mgr) {
    Op op;
    op.mgr = mgr;
    testhost::model::Rng& r = rng_;
    switch (r.Below(14)) {
    case 0:
    case 1:
    case 2: {
        static const TW_UINT16 msgs[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET};
        op.kind = OpKind::GetCapability;
        op.cap = DrawCap();
        op.msg = r.Pick(msgs);
        break;
    }
    case 3:
        op.kind = OpKind::SetOneValue;
        op.cap = DrawCap();
        // The second draw happens only if the first misses: 45 in 100 are Uint32, 80 in 100 of the
        // remaining 55, that is 44, are Fix32, and 11 are None.
        op.valueKind = r.Percent(45) ? ValueKind::Uint32 : r.Percent(80) ? ValueKind::Fix32 : ValueKind::None;
        op.value = r.U32();
        break;
    case 4: {
        static const TW_UINT16 kinds[] = {TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE};
        op.kind = OpKind::SetContainer;
        op.cap = DrawCap();
        op.conType = r.Pick(kinds);
        op.bytes = DrawContainer(op.cap, op.conType);
        break;
    }
    case 5: op.kind = OpKind::ReadFix32; op.which = static_cast<int>(r.Below(10)); break;
    case 6: op.kind = OpKind::ReadUint16; op.which = static_cast<int>(r.Below(3)); break;
    case 7:
        op.kind = OpKind::SetFix32;
        op.which = static_cast<int>(r.Below(5));
        op.value = r.U32();
        break;
    case 8:
        op.kind = OpKind::SetUint16;
        op.which = static_cast<int>(r.Below(4));
        op.value = r.Percent(10) ? 0xFFFF : r.Below(16);
        break;
    case 10:
        op.kind = OpKind::IsDSEvent;
        op.which = static_cast<int>(r.Below(4));
        break;
    case 9: {
        op.kind = OpKind::ImageRecord;
        op.which = static_cast<int>(r.Below(4));
        // `which` indexes kImageRecords, and the buffer has exactly that record's size. It starts
        // out as noise, so bytes the call leaves alone differ from bytes set to zero.
        op.record.resize(testhost::model::kImageRecords[op.which].size);
        for (auto& b : op.record) {
            b = static_cast<unsigned char>(r.U32());
        }
        break;
    }
    case 12:
    case 13: {
        op.kind = OpKind::FeederSetting;
        op.which = static_cast<int>(r.Below(testhost::model::kFeederMemberCount));
        // Values at the edges of 16 bits: 0x10001 has the same low half as 1, and 0x8000 turns
        // negative when read as a signed 16-bit number.
        static const TW_UINT32 values[] = {0, 1, 2, 0xFFFF, 0x10001, 5, 32767, 0x8000};
        op.value = r.Percent(80) ? r.Pick(values) : r.U32();
        break;
    }
    default: op.kind = OpKind::IsDSUIControllable; break;
    }
    return op;
}

// Now and then a wait without a limit, nothing queued, gets a message sent
// from a second thread, which must reach it: the wait blocks until then.
// Only where no handler of the walk's runs: one that takes or posts a quit
// would race with the WM_QUIT the sender posts after it.
void Generator::DrawSentMessage(const testhost::model::Model& m, Op& op) {
    const testhost::model::ManagerState& s = m.managers[static_cast<std::size_t>(op.mgr)];
    // The random draw stands last, so it is spent only where a sent message is possible at all.
    if (op.limit != INFINITE || !m.queue.empty() || m.quitFlag || (s.notify && !s.cHandle) ||
        !rng_.Percent(50)) {
        return;
    }
    // The sender ends the wait with its own quit, so none may be queued beforehand: the wait would
    // return before the message came.
    op.sentFromThread = true;
    op.postQuitFirst = false;
    op.message = WM_USER + 0x100 + rng_.Below(4);
    op.wParam = rng_.Below(0x200);
}

// Draws one function of the C interface for a manager that is a C handle, with weights from its
// state, followed by the arguments that function takes.
Op Generator::DrawCOp(const testhost::model::Model& m, int mgr, bool nested) {
    using testhost::model::CFunction;
    const testhost::model::ManagerState& s = m.managers[static_cast<std::size_t>(mgr)];
    // From the third level of handlers on, waits get weight 0; each could dispatch messages that
    // start further handlers, and the nesting has to end.
    const bool deep = m.ReactionDepth() >= 3;
    // Zero until set, so a function that is given no weight below is never drawn.
    unsigned w[static_cast<int>(CFunction::kCount)] = {};
    auto weight = [&w](CFunction f) -> unsigned& { return w[static_cast<int>(f)]; };
    weight(CFunction::OpenSource) = s.Open() ? 1 : 15;
    weight(CFunction::CloseSource) = s.Open() ? 4 : 1;
    weight(CFunction::Enable) = s.Open() && !s.enabled ? 12 : 1;
    weight(CFunction::Disable) = s.enabled ? 3 : 1;
    weight(CFunction::WaitReady) = deep ? 0 : nested ? 1 : (s.enabled ? 6 : 1);
    weight(CFunction::WaitReadyFor) = deep ? 0 : nested ? 1 : (s.enabled ? 5 : 1);
    weight(CFunction::GetImageInfo) = s.ready ? 4 : 1;
    weight(CFunction::StartImage) = s.ready ? 12 : 1;
    weight(CFunction::ReadStrip) = s.ready && s.held && !s.xferDone ? 30 : 3;
    weight(CFunction::EndImage) = s.xferActive ? 4 : 1;
    weight(CFunction::NextImage) = s.xferActive ? 8 : 1;
    weight(CFunction::ConditionCode) = 8;
    const int which = PickWeighted(rng_, w);
    Op op;
    op.kind = OpKind::CCall;
    op.mgr = mgr;
    op.which = which;
    switch (static_cast<CFunction>(which)) {
    case CFunction::OpenSource:
        op.nullName = rng_.Percent(20);
        if (!op.nullName) {
            op.name = DrawName();
        }
        break;
    case CFunction::Enable: {
        // Includes 2 and -1, true values other than 1.
        static const int values[] = {0, 1, 1, 0, 2, -1};
        op.showUI = rng_.Pick(values);
        break;
    }
    case CFunction::WaitReady:
    case CFunction::WaitReadyFor:
        op.limit = rng_.Percent(40) ? 0 : INFINITE;
        // An unlimited wait must find a quit or it would block the walk. One is posted unless the
        // queue already holds one, and in a tenth of those cases a second one is added.
        op.postQuitFirst = nested || !m.QueueHasQuit() || rng_.Percent(10);
        if (!nested && s.enabled && !s.ready && !s.closeRequested) {
            DrawSentMessage(m, op);
        }
        break;
    default: break;
    }
    // Now and then from a second thread, which the C interface refuses.
    if (rng_.Percent(4)) {
        op.otherThread = true;
        // A refused call takes nothing from the queue, so a quit posted for it would stay behind
        // for some later wait.
        op.postQuitFirst = false;
        op.sentFromThread = false;  // the call is refused at once: nothing waits
    }
    return op;
}

// Draws one step of the Python surface. Page 0 is the latest page and page 1 an older one still
// held; steps on pages weigh nothing while there is no page. Open keeps a positive weight, so the
// total is never zero.
Op Generator::DrawPyOp(const testhost::model::Model& m, int mgr) {
    using testhost::model::PyStep;
    using testhost::model::PyTimeout;
    const testhost::model::ManagerState& s = m.managers[static_cast<std::size_t>(mgr)];
    const testhost::model::ManagerState::PyPage& latest = s.py.page[0];
    // A page is in turn while the turn it recorded equals the manager's current one. Its strips
    // then weigh 30 instead of 2, which leaves reads from a page that has been passed rare but
    // possible.
    const bool pageInTurn = latest.exists && latest.ownTurn == s.py.turn;
    unsigned w[static_cast<int>(PyStep::kCount)] = {};
    auto weight = [&w](PyStep step) -> unsigned& { return w[static_cast<int>(step)]; };
    weight(PyStep::Open) = s.Open() ? 1 : 15;
    weight(PyStep::CloseSource) = s.Open() ? 3 : 1;
    weight(PyStep::NextPage) = s.py.pages ? 10 : s.Open() && !s.enabled ? 15 : 2;
    weight(PyStep::ClosePages) = s.py.pages ? 3 : 0;
    weight(PyStep::NextStrip) = !latest.exists ? 0 : pageInTurn ? 30 : 2;
    weight(PyStep::EndPage) = latest.exists ? 3 : 0;
    Op op;
    op.kind = OpKind::PyCall;
    op.mgr = mgr;
    op.which = PickWeighted(rng_, w);
    switch (static_cast<PyStep>(op.which)) {
    case PyStep::Open:
        op.nullName = rng_.Percent(20);
        if (!op.nullName) {
            op.name = DrawName();
        }
        break;
    case PyStep::NextPage:
        // The timeout and showUI are drawn only when no page iteration is under way; a later page
        // is asked for with the defaults.
        if (!s.py.pages) {
            // Four in ten without a limit, four with zero, one negative and one too long.
            static const PyTimeout timeouts[] = {PyTimeout::None, PyTimeout::None, PyTimeout::Zero, PyTimeout::Zero,
                                                 PyTimeout::None, PyTimeout::Zero, PyTimeout::None, PyTimeout::Zero,
                                                 PyTimeout::Negative, PyTimeout::TooLong};
            op.timeout = rng_.Pick(timeouts);
            op.showUI = rng_.Percent(50) ? 1 : 0;
            // A wait without a limit must find a quit when nothing else ends it.
            op.postQuitFirst = op.timeout == PyTimeout::None && (!m.QueueHasQuit() || rng_.Percent(10));
        }
        break;
    case PyStep::NextStrip:
    // Falls back to the older page in 15 of 100 draws, if there is one.
    case PyStep::EndPage: op.page = s.py.page[1].exists && rng_.Percent(15) ? 1 : 0; break;
    default: break;
    }
    // Now and then from a second Python thread, which the binding refuses.
    if (rng_.Percent(5)) {
        op.otherThread = true;
        op.postQuitFirst = false;
    }
    return op;
}

// With `nested` the operation runs inside a handler: the Python surface is left out, waits become
// rare and ending a wait likely. At top level a manager with both flags gets a Python step in 40
// of 100 draws, a C call in 30 and a class member in the last 30.
Op Generator::DrawOp(const testhost::model::Model& m, int mgr, bool nested) {
    const testhost::model::ManagerState& s = m.managers[static_cast<std::size_t>(mgr)];
    const bool deep = m.ReactionDepth() >= 3;
    // A manager the C interface made: its functions or, as often, the
    // members of the class it is.
    if (s.python && !nested && rng_.Percent(40)) {
        return DrawPyOp(m, mgr);
    }
    if (s.cHandle && rng_.Percent(50)) {
        return DrawCOp(m, mgr, nested);
    }
    // Kinds that get no weight below, such as SetOneValue, come only from DrawCapabilityOp.
    unsigned w[static_cast<int>(OpKind::kCount)] = {};
    auto weight = [&w](OpKind k) -> unsigned& { return w[static_cast<int>(k)]; };
    weight(OpKind::OpenDS) = s.Open() ? 2 : 30;
    weight(OpKind::CloseDS) = s.Open() ? (s.enabled ? 3 : 6) : 2;
    weight(OpKind::StartTransfer) = s.Open() && !s.enabled ? 25 : 2;
    weight(OpKind::EndTransfer) = s.enabled ? 5 : 2;
    // Handlers may post only while fewer than six messages are queued; otherwise each dispatched
    // message could add more than it removes and a pump might never run dry.
    weight(OpKind::PostEvent) = nested ? (m.queue.size() < 6 ? 2 : 0) : (s.enabled ? 22 : 4);
    weight(OpKind::PostHostMessage) = nested ? 0 : 2;
    weight(OpKind::PostQuit) = nested ? 0 : 1;
    weight(OpKind::QuitMessage) = deep ? 0 : nested ? 2 : 1;
    weight(OpKind::Pump) = deep ? 0 : nested ? 2 : (m.queue.empty() ? 2 : 12);
    weight(OpKind::Wait) = deep ? 0 : nested ? 1 : 4;
    weight(OpKind::WaitTillDSReady) = deep ? 0 : nested ? 1 : (s.enabled ? 8 : 2);
    weight(OpKind::WaitTillDSClose) = deep ? 0 : nested ? 1 : 3;
    weight(OpKind::EndWait) = nested ? 10 : 2;
    // A C handle's notification procedure is the C interface's own.
    weight(OpKind::SetNotification) = s.cHandle ? 0 : nested ? 1 : 3;
    weight(OpKind::StartImage) = s.ready ? 20 : 2;
    weight(OpKind::EndImage) = s.xferActive ? 8 : 2;
    // Left out without memory buffers; with them it outweighs all else while a held image still
    // has strips to come, so images are often read to their end.
    weight(OpKind::FetchData) = !s.memBuf ? 0 : (s.ready && s.held && !s.xferDone ? 40 : 3);
    weight(OpKind::GetCapability) = 16;  // every capability operation
    weight(OpKind::NextImage) = s.xferActive ? 12 : 2;
    weight(OpKind::WaitTillDSReadyFor) = deep ? 0 : nested ? 1 : (s.enabled ? 4 : 1);
    weight(OpKind::WaitTillDSCloseFor) = deep ? 0 : nested ? 1 : 2;
    const int kind = PickWeighted(rng_, w);
    Op op;
    op.mgr = mgr;
    op.kind = static_cast<OpKind>(kind);
    switch (op.kind) {
    case OpKind::GetCapability: return DrawCapabilityOp(mgr);
    case OpKind::OpenDS:
        op.nullName = rng_.Percent(20);
        if (!op.nullName) {
            op.name = DrawName();
        }
        break;
    case OpKind::StartTransfer: {
        // 0x10000 is true as an int but 0 in its low 16 bits, and 0x10001 keeps a 1 there, so a
        // narrowing to 16 bits shows in the result.
        static const int values[] = {0, 1, 1, 0, 2, -1, 0x10000, 0x10001};
        op.showUI = rng_.Pick(values);
        break;
    }
    case OpKind::PostEvent:
    case OpKind::PostHostMessage:
        op.message = WM_USER + 0x100 + rng_.Below(4);
        op.wParam = rng_.Below(0x200);
        op.lParam = static_cast<LPARAM>(rng_.Below(1000));
        break;
    case OpKind::Wait:
    case OpKind::WaitTillDSReady:
    case OpKind::WaitTillDSClose:
        // As these waits have no limit, a quit is queued first unless one is already there. A
        // handler's wait always gets its own, since the queued one may belong to the wait outside.
        op.postQuitFirst = nested || !m.QueueHasQuit() || rng_.Percent(10);
        if (!nested && rng_.Percent(12)) {
            // Makes one of the first four GetMessage calls fail, at top level only.
            op.failGetMessageAt = 1 + static_cast<int>(rng_.Below(4));
        }
        break;
    case OpKind::WaitTillDSReadyFor:
    case OpKind::WaitTillDSCloseFor:
        // Limits that make the walk deterministic: none left, or no limit.
        op.limit = rng_.Percent(40) ? 0 : INFINITE;
        op.postQuitFirst = nested || !m.QueueHasQuit() || rng_.Percent(10);
        // A message from a second thread makes sense only if the wait would really block: for
        // readiness, enabled and not yet ready; for closing, a source still open.
        if (!nested && (op.kind == OpKind::WaitTillDSReadyFor ? s.enabled && !s.ready : s.Open())) {
            DrawSentMessage(m, op);
        }
        break;
    case OpKind::SetNotification: op.on = rng_.Percent(80); break;
    case OpKind::QuitMessage: op.value = rng_.Below(256); break;
    default: break;
    }
    return op;
}

Op Generator::DrawStep(const testhost::model::Model& m) {
    const int mgr = static_cast<int>(rng_.Below(static_cast<std::uint32_t>(m.managers.size())));
    return DrawOp(m, mgr, false);
}

// Decides whether a handler does one more thing and what. `index` counts what it has done in this
// call and `depth`, from 1, how deep handlers are nested; false ends the handler's work.
bool Generator::DrawReaction(const testhost::model::Model& m, int mgr, TW_UINT16 code, int depth, int index, Op& op) {
    // Chance in percent to go on, by depth and by first or later operation. At depth 2 the first
    // comes in 45 of 100 cases and each further one in 30. Depths beyond 3 use the last row, and
    // four operations are the most, so reactions die out.
    static const unsigned goOn[3][2] = {{75, 50}, {45, 30}, {20, 10}};
    const int d = depth > 3 ? 2 : depth - 1;
    if (index >= 4 || !rng_.Percent(goOn[d][index == 0 ? 0 : 1])) {
        return false;
    }
    int target = mgr;
    if (m.managers.size() > 1 && rng_.Percent(10)) {
        // Gives the other manager only because there are at most two; the size check keeps it in
        // range.
        target = 1 - mgr;
    }
    const testhost::model::ManagerState& s = m.managers[static_cast<std::size_t>(target)];
    // The first reaction is usually one a real host would choose: starting the image in 60 of 100
    // cases, else ending the image, the wait or the transfer. Anything further comes from DrawOp.
    if (index == 0 && code == MSG_XFERREADY && rng_.Percent(60)) {
        // Resets the caller's operation, so that no argument of an earlier one remains.
        op = Op{};
        op.mgr = target;
        const unsigned p = rng_.Below(100);
        op.kind = p < 60 ? OpKind::StartImage : p < 75 ? OpKind::EndImage : p < 90 ? OpKind::EndWait : OpKind::EndTransfer;
        return true;
    }
    if (index == 0 && code == MSG_CLOSEDSREQ && rng_.Percent(70)) {
        op = Op{};
        op.mgr = target;
        const unsigned p = rng_.Below(100);
        // A close request is answered by ending the transfer or closing the source, 35 in 100
        // each, or by ending the wait only.
        op.kind = p < 35 ? OpKind::EndTransfer : p < 70 ? OpKind::CloseDS : OpKind::EndWait;
        return true;
    }
    (void)s;
    op = DrawOp(m, target, true);
    return true;
}

}  // namespace walk
}  // namespace testhost
