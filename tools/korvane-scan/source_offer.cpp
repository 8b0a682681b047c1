/*
 * Turns the raw bytes of a capability container into an Offer, and an Offer into words.
 * DecodeOffer checks that the fixed part fits and picks a decoder by container type; the list
 * decoders then check the item count against the bytes left. Numbers of all item types become
 * doubles through ItemValue, so later code needs no type switch. A container that fails a check
 * comes back as a default Offer, whose kind is kNone.
 */
#include "source_offer.h"

#include <cstring>

namespace scan {

namespace {

// An enumeration longer than this is summed up by its ends.
constexpr std::size_t kListedValues = 8;

// Zero marks a type that is not a number. The decoders test for it before reading a value, which
// matters because ItemValue's default case would read four bytes.
std::size_t ItemBytes(TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        case TWTY_INT32:
        case TWTY_UINT32:
        case TWTY_FIX32: return 4;
        default: return 0;
    }
}

// Copies instead of casting the pointer, since items may sit at addresses not aligned for T.
template <typename T>
T Read(const TW_UINT8* item) {
    T value;
    std::memcpy(&value, item, sizeof(value));
    return value;
}

double ItemValue(TW_UINT16 type, const TW_UINT8* item) {
    switch (type) {
        case TWTY_INT8: return Read<TW_INT8>(item);
        case TWTY_UINT8: return *item;
        case TWTY_INT16: return Read<TW_INT16>(item);
        case TWTY_UINT16:
        case TWTY_BOOL: return Read<TW_UINT16>(item);
        case TWTY_INT32: return Read<TW_INT32>(item);
        case TWTY_FIX32: {
            const TW_FIX32 fix = Read<TW_FIX32>(item);
            // The fraction is unsigned and adds to the whole part, also below zero: Whole 8 with
            // Frac 32768 is 8.5, Whole -1 with Frac 32768 is -0.5.
            return fix.Whole + fix.Frac / 65536.0;
        }
        default: return Read<TW_UINT32>(item);
    }
}

// A value held in a 32-bit field of a range or one-value record.
double FieldValue(TW_UINT16 type, TW_UINT32 field) {
    // Types shorter than four bytes are read from the start of the field in memory. On a
    // little-endian host an INT16 field of 0x0000FFFF therefore gives -1.
    TW_UINT8 bytes[4];
    std::memcpy(bytes, &field, sizeof(bytes));
    return ItemValue(type, bytes);
}

// The items of an enumeration or array that begin at `items`, of which
// `room` bytes are there.
bool ReadItems(Offer* offer, TW_UINT32 count, const TW_UINT8* items, std::size_t room) {
    const std::size_t bytes = ItemBytes(offer->itemType);
    // Dividing the room, rather than multiplying the count, cannot overflow: 10 bytes hold two
    // 4-byte items, so a count of 3 is refused. An empty list is refused too, which lets Listed
    // call front() and back().
    if (bytes == 0 || count == 0 || count > room / bytes) {
        return false;
    }
    offer->count = count;
    for (TW_UINT32 i = 0; i < count && i < kKeptOfferValues; ++i) {
        offer->values.push_back(ItemValue(offer->itemType, items + i * bytes));
    }
    // With 100 items, 0 to 63 are kept and then item 99, 65 values in all. With exactly 65 items
    // this adds the only one left out, so the offer is complete.
    if (count > kKeptOfferValues) {
        offer->values.push_back(ItemValue(offer->itemType, items + (count - 1) * static_cast<std::size_t>(bytes)));
    }
    return true;
}

// The value at `index` of the items, when it is one of them.
bool ItemAt(const Offer& offer, TW_UINT32 index, const TW_UINT8* items, double* value) {
    // The index is checked against the full count, which ReadItems has already fitted to the
    // buffer, and the value is read from the raw items. An index past the kept values still works.
    if (index >= offer.count) {
        return false;
    }
    *value = ItemValue(offer.itemType, items + static_cast<std::size_t>(index) * ItemBytes(offer.itemType));
    return true;
}

Offer DecodeRange(const TW_UINT8* data) {
    const TW_RANGE range = Read<TW_RANGE>(data);
    Offer offer;
    if (ItemBytes(range.ItemType) == 0) {
        return offer;
    }
    offer.kind = Offer::Kind::kRange;
    offer.itemType = range.ItemType;
    offer.min = FieldValue(range.ItemType, range.MinValue);
    offer.max = FieldValue(range.ItemType, range.MaxValue);
    offer.step = FieldValue(range.ItemType, range.StepSize);
    offer.hasCurrent = offer.hasDefault = true;
    offer.current = FieldValue(range.ItemType, range.CurrentValue);
    offer.defaultValue = FieldValue(range.ItemType, range.DefaultValue);
    return offer;
}

// An enumeration or array: its header (of `head` bytes) names the item
// type and count, the items follow.
template <typename Header>
Offer DecodeList(Offer::Kind kind, const TW_UINT8* data, std::size_t size, std::size_t head, Header* header) {
    // Only the fixed part is copied. The items start where ItemList does, and a short container
    // may be smaller than the whole struct.
    std::memcpy(header, data, head);
    Offer offer;
    offer.itemType = header->ItemType;
    if (!ReadItems(&offer, header->NumItems, data + head, size - head)) {
        return Offer{};
    }
    // Set only after the items were read, so known() implies at least one value.
    offer.kind = kind;
    return offer;
}

Offer DecodeEnumeration(const TW_UINT8* data, std::size_t size) {
    const std::size_t head = offsetof(TW_ENUMERATION, ItemList);
    TW_ENUMERATION header;
    Offer offer = DecodeList(Offer::Kind::kEnumeration, data, size, head, &header);
    // The header's indexes are used only for a list that decoded. An index past the end leaves its
    // flag false without spoiling the rest of the offer.
    if (offer.known()) {
        offer.hasCurrent = ItemAt(offer, header.CurrentIndex, data + head, &offer.current);
        offer.hasDefault = ItemAt(offer, header.DefaultIndex, data + head, &offer.defaultValue);
    }
    return offer;
}

Offer DecodeArray(const TW_UINT8* data, std::size_t size) {
    TW_ARRAY header;
    return DecodeList(Offer::Kind::kArray, data, size, offsetof(TW_ARRAY, ItemList), &header);
}

// The single value also counts as the current one; the container carries no default, so hasDefault
// stays false.
Offer DecodeOneValue(const TW_UINT8* data) {
    const TW_ONEVALUE one = Read<TW_ONEVALUE>(data);
    Offer offer;
    if (ItemBytes(one.ItemType) == 0) {
        return offer;
    }
    offer.kind = Offer::Kind::kOneValue;
    offer.itemType = one.ItemType;
    offer.count = 1;
    offer.hasCurrent = true;
    offer.current = FieldValue(one.ItemType, one.Item);
    offer.values.push_back(offer.current);
    return offer;
}

std::string Listed(const Offer& offer, std::string (*word)(double), const std::string& unit) {
    const std::vector<double>& values = offer.values;
    // Nine resolutions from 75 to 1200 read "75, ... or 1200 dpi (9 values)". Up to eight are
    // written out in full, which is possible because ReadItems keeps far more than that.
    if (offer.count > kListedValues) {
        return word(values.front()) + ", ... or " + word(values.back()) + unit + " (" +
               std::to_string(offer.count) + " values)";
    }
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : (i + 1 == values.size() ? " or " : ", ")) + word(values[i]);
    }
    return text + unit;
}

}  // namespace

// Count, kind and flags stay as they are; fields the offer does not use are zero and remain so.
Offer Offer::Scaled(double factor) const {
    Offer scaled = *this;
    for (double& value : scaled.values) {
        value *= factor;
    }
    for (double* value : {&scaled.min, &scaled.max, &scaled.step, &scaled.current, &scaled.defaultValue}) {
        *value *= factor;
    }
    return scaled;
}

// Each size test covers the fixed part its decoder copies without looking, so it has to come
// first.
Offer DecodeOffer(TW_UINT16 conType, const std::uint8_t* data, std::size_t size) {
    switch (conType) {
        case TWON_RANGE: return size >= sizeof(TW_RANGE) ? DecodeRange(data) : Offer{};
        case TWON_ENUMERATION:
            return size >= offsetof(TW_ENUMERATION, ItemList) ? DecodeEnumeration(data, size) : Offer{};
        case TWON_ARRAY: return size >= offsetof(TW_ARRAY, ItemList) ? DecodeArray(data, size) : Offer{};
        case TWON_ONEVALUE: return size >= sizeof(TW_ONEVALUE) ? DecodeOneValue(data) : Offer{};
        default: return Offer{};
    }
}

std::string DescribeOffer(const Offer& offer, std::string (*word)(double value), const std::string& unit) {
    switch (offer.kind) {
        case Offer::Kind::kRange: return word(offer.min) + " to " + word(offer.max) + unit;
        case Offer::Kind::kEnumeration:
        case Offer::Kind::kArray: return Listed(offer, word, unit);
        case Offer::Kind::kOneValue: return "only " + word(offer.current) + unit;
        case Offer::Kind::kNone: break;
    }
    return std::string();
}

}  // namespace scan
