#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <map>

#include "negotiation.h"

namespace {

using dskit::CapView;
using dskit::Reply;

// A source's settings reduced to a map: a capability is there while it has
// a value. `dropOnReset` is a capability that a reset takes away, as a mode
// without it would.
struct MapSettings {
    std::map<TW_UINT16, TW_UINT32> values;
    TW_UINT16 dropOnReset = 0;
    TW_UINT16 refused = 0;
    int stores = 0;

    bool View(TW_UINT16 cap, CapView& view) const {
        const auto it = values.find(cap);
        if (it == values.end()) {
            return false;
        }
        view = dskit::Enumerated({1, 2, 3}, it->second, 1);
        return true;
    }
    bool Refuses(TW_UINT16 cap) const { return cap == refused; }
    void Reset(TW_UINT16 cap) {
        if (cap == dropOnReset) {
            values.erase(cap);
        } else {
            values[cap] = 1;
        }
    }
    Reply Store(TW_UINT16 cap, const CapView&, TW_UINT16, TW_UINT32 item) {
        ++stores;
        values[cap] = item;
        return dskit::Success();
    }
};

struct Answer {
    Reply reply;
    TW_UINT16 conType;
    TW_UINT32 item;  // a one-value's item
    bool container;
};

Answer Ask(MapSettings& settings, TW_UINT16 msg, TW_UINT16 cap, TW_HANDLE sent = nullptr) {
    TW_CAPABILITY record{};
    record.Cap = cap;
    record.ConType = sent != nullptr ? TWON_ONEVALUE : TWON_DONTCARE16;
    record.hContainer = sent;
    const Reply reply = dskit::Negotiate(settings, msg, record);
    Answer answer{reply, record.ConType, 0, record.hContainer != nullptr && record.hContainer != sent};
    if (answer.container) {
        const auto* one = static_cast<const TW_ONEVALUE*>(GlobalLock(record.hContainer));
        if (record.ConType == TWON_ONEVALUE) {
            std::memcpy(&answer.item, reinterpret_cast<const unsigned char*>(one) + offsetof(TW_ONEVALUE, Item), 2);
        }
        GlobalUnlock(record.hContainer);
        GlobalFree(record.hContainer);
    }
    return answer;
}

TEST(SourceNegotiation, AnswersEachMessageFromTheSettingsView) {
    MapSettings settings;
    settings.values[ICAP_PIXELTYPE] = 2;

    const Answer get = Ask(settings, MSG_GET, ICAP_PIXELTYPE);
    EXPECT_EQ(get.reply.rc, TWRC_SUCCESS);
    EXPECT_EQ(get.conType, TWON_ENUMERATION);
    const Answer current = Ask(settings, MSG_GETCURRENT, ICAP_PIXELTYPE);
    EXPECT_EQ(current.conType, TWON_ONEVALUE);
    EXPECT_EQ(current.item, 2u);
    EXPECT_EQ(Ask(settings, MSG_GETDEFAULT, ICAP_PIXELTYPE).item, 1u);
    const Answer reset = Ask(settings, MSG_RESET, ICAP_PIXELTYPE);
    EXPECT_EQ(reset.reply.rc, TWRC_SUCCESS);
    EXPECT_EQ(reset.item, 1u);
    EXPECT_EQ(settings.values[ICAP_PIXELTYPE], 1u);
}

TEST(SourceNegotiation, RefusesWhatTheSourceLacksOrWillNotChange) {
    MapSettings settings;
    settings.values[ICAP_PIXELTYPE] = 2;
    settings.refused = ICAP_PIXELTYPE;

    EXPECT_EQ(Ask(settings, MSG_GET, ICAP_CONTRAST).reply.cc, TWCC_BADCAP);
    EXPECT_EQ(Ask(settings, MSG_RESET, ICAP_PIXELTYPE).reply.cc, TWCC_BADVALUE);
    TW_HANDLE one = GlobalAlloc(GMEM_FIXED, sizeof(TW_ONEVALUE));
    ASSERT_NE(one, nullptr);
    auto* value = static_cast<TW_ONEVALUE*>(GlobalLock(one));
    value->ItemType = TWTY_UINT16;
    value->Item = 3;
    GlobalUnlock(one);
    EXPECT_EQ(Ask(settings, MSG_SET, ICAP_PIXELTYPE, one).reply.cc, TWCC_BADVALUE);
    settings.refused = 0;
    EXPECT_EQ(Ask(settings, MSG_SET, ICAP_PIXELTYPE, one).reply.rc, TWRC_SUCCESS);
    EXPECT_EQ(settings.values[ICAP_PIXELTYPE], 3u);
    EXPECT_EQ(Ask(settings, MSG_GETFIRST, ICAP_PIXELTYPE).reply.cc, TWCC_BADPROTOCOL);
    GlobalFree(one);
    EXPECT_EQ(settings.stores, 1);
}

// A reset that takes the capability away is answered as a capability the
// source lacks, not with a container made from an empty view.
TEST(SourceNegotiation, AResetThatTakesTheCapabilityAwayAnswersBadCap) {
    MapSettings settings;
    settings.values[ICAP_BITDEPTH] = 2;
    settings.dropOnReset = ICAP_BITDEPTH;

    const Answer reset = Ask(settings, MSG_RESET, ICAP_BITDEPTH);
    EXPECT_EQ(reset.reply.rc, TWRC_FAILURE);
    EXPECT_EQ(reset.reply.cc, TWCC_BADCAP);
    EXPECT_FALSE(reset.container);
}

}  // namespace
