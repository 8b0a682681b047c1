/*
 * Answers each call of the Data Source Manager as a plain scanner would, and decides which
 * fallible calls of the model fail. Calls are counted in counts_ and one fails when its number is
 * the armed one, so this numbering has to keep step with the hooks on the real side. Strip, page
 * and reentry state carries over from call to call, so an object serves one run.
 */
#include "good_source.h"

#include <cstring>

#include "item_type_table.h"
#include "scripted_dsm.h"

namespace testhost {
namespace sweep {
namespace {

using namespace testhost;

// A name that is absent gives 0, the same as a field that holds 0.
std::uint64_t FieldOf(const testhost::model::Fields& fields, const char* name) {
    for (const auto& f : fields) {
        if (std::strcmp(f.first, name) == 0) {
            return f.second;
        }
    }
    return 0;
}

TW_IDENTITY Source() {
    TW_IDENTITY id{};
    id.Id = 1;
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 6;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(id.Manufacturer, "Sweep Sources");
    std::strcpy(id.ProductName, kSourceName);
    return id;
}

}  // namespace

// Counts before it compares, so numbers start at 1 and an n of 0 never matches; that keeps an
// unused second point quiet. With n_ = 2 the calls give false, true, false. Ask once per call, or
// every later number shifts.
bool GoodSource::Take(Point p) {
    const int call = ++counts_[static_cast<int>(p)];
    return (call == n_ && point_ == p) || (call == n2_ && point2_ == p);
}

bool GoodSource::Fails(testhost::model::Fallible f) {
    switch (f) {
    case testhost::model::Fallible::LoadLibrary: return Take(Point::LoadLibrary);
    case testhost::model::Fallible::RegisterClass: return Take(Point::RegisterClass);
    case testhost::model::Fallible::CreateWindow: return Take(Point::CreateWindow);
    case testhost::model::Fallible::SetWindowLong: return Take(Point::SetWindowLong);
    case testhost::model::Fallible::LibraryGlobalAlloc:
    case testhost::model::Fallible::SourceGlobalAlloc: return Take(Point::GlobalAlloc);
    case testhost::model::Fallible::LibraryNew: {
        // Take has to run first, as it counts this allocation. For HeapFrom the count itself is
        // compared: n_ = 3 lets two allocations through and refuses the third and all later ones.
        const bool nth = Take(Point::Heap);
        return nth || (point_ == Point::HeapFrom && Count(Point::Heap) >= n_);
    }
    case testhost::model::Fallible::kCount: break;
    }
    return false;
}

// Hands out onReady_ in order, one operation per index, and returns false past its end. Only depth
// 1 is served, so a ready event at another depth does not run the list again.
bool GoodSource::DrawReaction(const testhost::model::Model&, int, TW_UINT16 code, int depth, int index, testhost::model::Op& op) {
    if (code != MSG_XFERREADY || depth != 1 || static_cast<std::size_t>(index) >= onReady_.size()) {
        return false;
    }
    op = onReady_[static_cast<std::size_t>(index)];
    return true;
}

testhost::model::Answer GoodSource::DrawAnswer(const testhost::model::Model&, int, const Triplet& t, const testhost::model::Fields& in) {
    testhost::model::Answer a;
    // Counted whichever code is to come back, as the four Dsm points share one numbering. The
    // early returns leave strip_ and pagesLeft_ alone, so a failed MSG_ENDXFER uses up no page.
    if (++counts_[static_cast<int>(Point::DsmCall)] == n_) {
        switch (point_) {
        case Point::DsmCall: a.rc = TWRC_FAILURE; return a;
        case Point::DsmCancel: a.rc = TWRC_CANCEL; return a;
        case Point::DsmCheckStatus: a.rc = TWRC_CHECKSTATUS; return a;
        case Point::DsmUnknown: a.rc = 0x7A5A; return a;
        default: break;
        }
    }
    if (t == kOpenDsm) {
        a.appId = 1;
    } else if (t == kGetFirst || t == kUserSelect) {
        a.fillIdentity = true;
        a.identity = Source();
    } else if (t == kGetNext) {
        a.rc = TWRC_ENDOFLIST;
    } else if (t == kEnableDs) {
        a.writeModal = true;
        a.modalUI = 0;
    } else if (t == kProcessEvent) {
        a.rc = TWRC_DSEVENT;
        a.writeMessage = true;
        a.twMessage = MSG_XFERREADY;
    } else if (t == kEndXfer) {
        // A batch counts down its pages; otherwise one more transfer is
        // pending, so EndImage's MSG_RESET follows.
        a.writeCount = true;
        // A batch of three pages is answered 2, 1, 0.
        if (pagesLeft_ > 0) {
            --pagesLeft_;
            a.count = static_cast<TW_UINT16>(pagesLeft_);
        } else {
            a.count = 1;
        }
        strip_ = 0;
    } else if (t == kResetXfers) {
        a.writeCount = true;
        a.count = 0;
    } else if (t.dg == DG_CONTROL && t.dat == DAT_CAPABILITY && t.msg != MSG_SET) {
        const TW_UINT16 cap = static_cast<TW_UINT16>(FieldOf(in, "Cap"));
        const TW_UINT16 itemType = testhost::model::ExpectedItemType(cap);
        a.fillCapability = true;
        a.capWritten = cap;
        a.conType = TWON_ONEVALUE;
        a.container = OneValueBytes(itemType == 0xFFFF ? TWTY_UINT16 : itemType,
                                    itemType == TWTY_FIX32 ? Fix32Item(TW_FIX32{300, 0}) : 1);
    } else if (t == kSetupMemXfer) {
        a.fillSetup = true;
        a.setup.MinBufSize = 1024;
        a.setup.MaxBufSize = 65536;
        a.setup.Preferred = 4096;
    } else if (t == kImageMemXfer) {
        ++strip_;
        const TW_UINT32 length = static_cast<TW_UINT32>(FieldOf(in, "Memory.Length"));
        // With strips_ = 3, calls 1 and 2 succeed, call 3 reports the end and call 4 fails without
        // data.
        a.rc = strip_ < strips_ ? TWRC_SUCCESS : strip_ == strips_ ? TWRC_XFERDONE : TWRC_FAILURE;
        a.fillStrip = strip_ <= strips_;
        a.compression = TWCP_NONE;
        a.bytesPerRow = 64;
        a.columns = 64;
        // Rounds down to whole rows of 64 bytes, so the strip fits the length asked for: 4096
        // bytes give 64 rows, and the second strip starts at row 64.
        a.rows = length / 64;
        a.yOffset = static_cast<TW_UINT32>(strip_ - 1) * a.rows;
        a.bytesWritten = a.rows * 64;
        a.dataSeed = static_cast<unsigned char>(strip_);
    } else if (t == kStatus) {
        a.condition = TWCC_OPERATIONERROR;
    } else if (t == kImageInfo || t == kImageLayoutGet || t == kPalette8) {
        a.fillRecord = true;
        a.record.assign(t == kImageInfo ? sizeof(TW_IMAGEINFO) : t == kPalette8 ? sizeof(TW_PALETTE8)
                                                                                  : sizeof(TW_IMAGELAYOUT),
                        0x5A);
    }
    if (t == reenterDuring_ && !reentered_) {
        // The source's dialog pumps during the call: its event comes now.
        reentered_ = true;
        a.reenter = true;
        a.reenterMessage = WM_USER + 0x100;
    }
    return a;
}

}  // namespace sweep
}  // namespace testhost
