/*
 * Reduces a raw Data Source Manager call to a list of named 64-bit numbers, so that two calls can
 * be compared without comparing addresses or unused bytes. Project first records the origin, the
 * destination and whether there is data, then adds fields chosen by the triplet's DAT. Load guards
 * the structure copies against a missing or short record, and strings, containers and whole image
 * records go in as hashes. DescribeFields turns such a list into text.
 */
#include "record_fields.h"

#include <cstdio>
#include <cstring>

namespace testhost {
namespace model {
namespace {

// Hashes only the text before the first zero, so leftover bytes behind the terminator make no
// difference. The bound N covers a field that is full and has no terminator.
template <std::size_t N>
std::uint64_t StringHash(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0') {
        ++length;
    }
    return HashBytes(reinterpret_cast<const unsigned char*>(field), length);
}

// The identity as the library fills it, without the Id the Data Source
// Manager assigns.
std::uint64_t IdentityDigest(const TW_IDENTITY& id) {
    // Multiplying before each addition makes the order count: protocol 1.6 adds 1 * 31 + 6 = 37
    // where 6.1 would add 187. Overflow simply wraps, alike on both sides.
    std::uint64_t h = StringHash(id.Version.Info);
    h = h * 31 + id.Version.MajorNum;
    h = h * 31 + id.Version.MinorNum;
    h = h * 31 + id.Version.Language;
    h = h * 31 + id.Version.Country;
    h = h * 31 + id.ProtocolMajor;
    h = h * 31 + id.ProtocolMinor;
    h = h * 31 + id.SupportedGroups;
    h = h * 31 + StringHash(id.Manufacturer);
    h = h * 31 + StringHash(id.ProductFamily);
    h = h * 31 + StringHash(id.ProductName);
    return h;
}

// Copies with memcpy because the record is a plain byte pointer that need not be aligned for T. A
// null or short record returns false and leaves out untouched; Project then omits those fields,
// which shows up as a difference in the list.
template <typename T>
bool Load(const RawCall& call, T& out, std::size_t offset = 0) {
    if (call.record == nullptr || call.recordSize < offset + sizeof(T)) {
        return false;
    }
    std::memcpy(&out, call.record + offset, sizeof(T));
    return true;
}

std::uint64_t Ptr(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

std::string FieldString(const char (&field)[34]) {
    std::size_t length = 0;
    while (length < sizeof(field) && field[length] != '\0') {
        ++length;
    }
    // The length is passed explicitly, since a full field has no zero to stop at.
    return std::string(field, length);
}

// The order of the entries is part of the result, because the lists are compared as vectors. A
// null destination adds no dest.Id or dest.ProductName, which keeps it distinct from a destination
// whose Id is 0.
Fields Project(const RawCall& call) {
    Fields f;
    f.emplace_back("origin", call.origin != nullptr ? IdentityDigest(*call.origin) : 0);
    f.emplace_back("dest", call.dest != nullptr ? 1 : 0);
    if (call.dest != nullptr) {
        f.emplace_back("dest.Id", static_cast<std::uint64_t>(call.dest->Id));
        f.emplace_back("dest.ProductName", StringHash(call.dest->ProductName));
    }
    // Only the presence of the record counts: each side has its own copy at its own address.
    f.emplace_back("data", call.record != nullptr ? 1 : 0);
    const testhost::Triplet& t = call.triplet;
    switch (t.dat) {
    case DAT_PARENT: {
        HWND hwnd = nullptr;
        if (Load(call, hwnd)) {
            f.emplace_back("hwnd", Ptr(hwnd));
        }
        break;
    }
    case DAT_IDENTITY: {
        TW_IDENTITY id{};
        if (Load(call, id)) {
            f.emplace_back("Id", static_cast<std::uint64_t>(id.Id));
            f.emplace_back("ProductName", StringHash(id.ProductName));
        }
        break;
    }
    case DAT_USERINTERFACE: {
        TW_USERINTERFACE ui{};
        if (Load(call, ui)) {
            f.emplace_back("ShowUI", static_cast<std::uint64_t>(ui.ShowUI));
            f.emplace_back("hParent", Ptr(ui.hParent));
        }
        break;
    }
    case DAT_EVENT: {
        MSG msg{};
        // The window message is read from the bytes right behind the TW_EVENT, which itself holds
        // only a pointer to it. A record that ends with the TW_EVENT fails the size check and
        // gives no msg fields.
        if (Load(call, msg, sizeof(TW_EVENT))) {
            f.emplace_back("msg.hwnd", Ptr(msg.hwnd));
            f.emplace_back("msg.message", static_cast<std::uint64_t>(msg.message));
            f.emplace_back("msg.wParam", static_cast<std::uint64_t>(msg.wParam));
            f.emplace_back("msg.lParam", static_cast<std::uint64_t>(msg.lParam));
        }
        break;
    }
    case DAT_PENDINGXFERS: {
        TW_PENDINGXFERS pending{};
        if (t.msg == MSG_RESET && Load(call, pending)) {
            f.emplace_back("Count", static_cast<std::uint64_t>(pending.Count));
        }
        break;
    }
    case DAT_CAPABILITY: {
        TW_CAPABILITY cap{};
        if (Load(call, cap)) {
            f.emplace_back("Cap", static_cast<std::uint64_t>(cap.Cap));
            f.emplace_back("ConType", static_cast<std::uint64_t>(cap.ConType));
            // A handle's value means nothing to the other side, so only whether it is set is
            // recorded. What it holds is compared through the container hash, and only for
            // MSG_SET.
            f.emplace_back("hContainer", static_cast<std::uint64_t>(cap.hContainer != nullptr ? 1 : 0));
            if (t.msg == MSG_SET && call.container != nullptr) {
                f.emplace_back("container", HashBytes(*call.container));
            }
        }
        break;
    }
    case DAT_IMAGEMEMXFER: {
        TW_IMAGEMEMXFER b{};
        if (Load(call, b)) {
            f.emplace_back("Compression", static_cast<std::uint64_t>(b.Compression));
            f.emplace_back("BytesPerRow", static_cast<std::uint64_t>(b.BytesPerRow));
            f.emplace_back("Columns", static_cast<std::uint64_t>(b.Columns));
            f.emplace_back("Rows", static_cast<std::uint64_t>(b.Rows));
            f.emplace_back("XOffset", static_cast<std::uint64_t>(b.XOffset));
            f.emplace_back("YOffset", static_cast<std::uint64_t>(b.YOffset));
            f.emplace_back("BytesWritten", static_cast<std::uint64_t>(b.BytesWritten));
            f.emplace_back("Memory.Flags", static_cast<std::uint64_t>(b.Memory.Flags));
            f.emplace_back("Memory.Length", static_cast<std::uint64_t>(b.Memory.Length));
            // As with the container handle, the buffer's address is reduced to set or not set.
            f.emplace_back("Memory.TheMem", static_cast<std::uint64_t>(b.Memory.TheMem != nullptr ? 1 : 0));
        }
        break;
    }
    case DAT_IMAGEINFO:
    case DAT_IMAGELAYOUT:
    case DAT_PALETTE8:
        if (call.record != nullptr) {
            // HashBytes mixes in the size as well, so records of different lengths are told apart
            // too.
            f.emplace_back("record", HashBytes(call.record, call.recordSize));
        }
        break;
    default: break;
    }
    return f;
}

std::string DescribeFields(const Fields& fields) {
    std::string out;
    char buf[64];
    for (const auto& field : fields) {
        // The value with its signs takes up to 20 of the 63 characters, which leaves 43 for the
        // name.
        std::snprintf(buf, sizeof(buf), "%s=0x%llX ", field.first, static_cast<unsigned long long>(field.second));
        out += buf;
    }
    return out;
}

}  // namespace model
}  // namespace testhost
