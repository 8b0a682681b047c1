// Helpers of the scripted Data Source Manager that need no state: triplet
// names, the synthetic image's bytes and container bytes in TWAIN layout.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "scripted_dsm.h"
#include "twain_items.h"

namespace testhost {
namespace {

struct NamedValue {
    unsigned value;
    const char* name;
};

constexpr NamedValue kGroups[] = {{DG_CONTROL, "CONTROL"}, {DG_IMAGE, "IMAGE"}, {DG_AUDIO, "AUDIO"}};

constexpr NamedValue kDataTypes[] = {
    {DAT_NULL, "NULL"},
    {DAT_CAPABILITY, "CAPABILITY"},
    {DAT_EVENT, "EVENT"},
    {DAT_IDENTITY, "IDENTITY"},
    {DAT_PARENT, "PARENT"},
    {DAT_PENDINGXFERS, "PENDINGXFERS"},
    {DAT_SETUPMEMXFER, "SETUPMEMXFER"},
    {DAT_SETUPFILEXFER, "SETUPFILEXFER"},
    {DAT_STATUS, "STATUS"},
    {DAT_USERINTERFACE, "USERINTERFACE"},
    {DAT_XFERGROUP, "XFERGROUP"},
    {DAT_IMAGEINFO, "IMAGEINFO"},
    {DAT_IMAGELAYOUT, "IMAGELAYOUT"},
    {DAT_IMAGEMEMXFER, "IMAGEMEMXFER"},
    {DAT_IMAGENATIVEXFER, "IMAGENATIVEXFER"},
    {DAT_IMAGEFILEXFER, "IMAGEFILEXFER"},
    {DAT_CIECOLOR, "CIECOLOR"},
    {DAT_GRAYRESPONSE, "GRAYRESPONSE"},
    {DAT_RGBRESPONSE, "RGBRESPONSE"},
    {DAT_JPEGCOMPRESSION, "JPEGCOMPRESSION"},
    {DAT_PALETTE8, "PALETTE8"},
    {DAT_EXTIMAGEINFO, "EXTIMAGEINFO"},
};

constexpr NamedValue kMessages[] = {
    {MSG_NULL, "NULL"},
    {MSG_GET, "GET"},
    {MSG_GETCURRENT, "GETCURRENT"},
    {MSG_GETDEFAULT, "GETDEFAULT"},
    {MSG_GETFIRST, "GETFIRST"},
    {MSG_GETNEXT, "GETNEXT"},
    {MSG_SET, "SET"},
    {MSG_RESET, "RESET"},
    {MSG_QUERYSUPPORT, "QUERYSUPPORT"},
    {MSG_XFERREADY, "XFERREADY"},
    {MSG_CLOSEDSREQ, "CLOSEDSREQ"},
    {MSG_CLOSEDSOK, "CLOSEDSOK"},
    {MSG_OPENDSM, "OPENDSM"},
    {MSG_CLOSEDSM, "CLOSEDSM"},
    {MSG_OPENDS, "OPENDS"},
    {MSG_CLOSEDS, "CLOSEDS"},
    {MSG_USERSELECT, "USERSELECT"},
    {MSG_DISABLEDS, "DISABLEDS"},
    {MSG_ENABLEDS, "ENABLEDS"},
    {MSG_ENABLEDSUIONLY, "ENABLEDSUIONLY"},
    {MSG_PROCESSEVENT, "PROCESSEVENT"},
    {MSG_ENDXFER, "ENDXFER"},
};

template <std::size_t N>
std::string NameOf(const NamedValue (&table)[N], unsigned value) {
    for (const NamedValue& entry : table) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%04X", value);
    return hex;
}

// A type the script names but TWAIN does not is written as a 32-bit item.
TW_UINT32 ItemSize(TW_UINT16 itemType) {
    const std::size_t size = twain::ItemSize(itemType);
    return size == 0 ? 4 : static_cast<TW_UINT32>(size);
}

// A container's bytes, written field by field into a buffer made at the
// container's final size: every record here has a size known before its
// first field (growing the vector field by field gave GCC's optimizer a
// range it could not follow).
class RecordBytes {
public:
    explicit RecordBytes(std::size_t size) : bytes_(size, 0) {}

    template <typename T>
    void Put(T value) {
        Reserve(sizeof(T));
        std::memcpy(bytes_.data() + at_, &value, sizeof(T));
        at_ += sizeof(T);
    }

    // Zero bytes: the rest of a wide item.
    void Pad(std::size_t count) {
        Reserve(count);
        at_ += count;
    }

    // One item at the width of its type, as a source in this process would
    // store it.
    void PutItem(TW_UINT16 itemType, TW_UINT32 item) {
        const TW_UINT32 size = ItemSize(itemType);
        if (size == 1) {
            Put(static_cast<TW_UINT8>(item));
        } else if (size == 2) {
            Put(static_cast<TW_UINT16>(item));
        } else {
            Put(item);
            Pad(size - 4);
        }
    }

    std::vector<unsigned char> Take() {
        if (at_ != bytes_.size()) {
            throw std::logic_error("container bytes: written size differs from the container's size");
        }
        return std::move(bytes_);
    }

private:
    void Reserve(std::size_t count) const {
        if (count > bytes_.size() - at_) {
            throw std::logic_error("container bytes: field past the container's end");
        }
    }

    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
};

}  // namespace

std::string Name(const Triplet& t) {
    return NameOf(kGroups, t.dg) + "/" + NameOf(kDataTypes, t.dat) + "/" + NameOf(kMessages, t.msg);
}

unsigned char ImageByte(TW_UINT32 row, TW_UINT32 offset) {
    // Steps of 31 (or 132) between rows and 7 (or 60) between offsets are
    // never 0 modulo 256, so neighbours always differ.
    return static_cast<unsigned char>(row * 31u + offset * 7u + (row >> 8) * 101u +
                                      (offset >> 8) * 53u);
}

std::vector<unsigned char> OneValueBytes(TW_UINT16 itemType, TW_UINT32 item) {
    RecordBytes bytes(sizeof(TW_UINT16) + sizeof(TW_UINT32));
    bytes.Put(itemType);
    bytes.Put(item);  // Item is 32 bits whatever the item type
    return bytes.Take();
}

std::vector<unsigned char> EnumerationBytes(TW_UINT16 itemType, const std::vector<TW_UINT32>& items,
                                            TW_UINT32 currentIndex, TW_UINT32 defaultIndex) {
    RecordBytes bytes(sizeof(TW_UINT16) + 3 * sizeof(TW_UINT32) + items.size() * ItemSize(itemType));
    bytes.Put(itemType);
    bytes.Put(static_cast<TW_UINT32>(items.size()));
    bytes.Put(currentIndex);
    bytes.Put(defaultIndex);
    for (TW_UINT32 item : items) {
        bytes.PutItem(itemType, item);
    }
    return bytes.Take();
}

std::vector<unsigned char> RangeBytes(TW_UINT16 itemType, TW_UINT32 minValue, TW_UINT32 maxValue,
                                      TW_UINT32 stepSize, TW_UINT32 defaultValue,
                                      TW_UINT32 currentValue) {
    RecordBytes bytes(sizeof(TW_UINT16) + 5 * sizeof(TW_UINT32));
    bytes.Put(itemType);
    bytes.Put(minValue);
    bytes.Put(maxValue);
    bytes.Put(stepSize);
    bytes.Put(defaultValue);
    bytes.Put(currentValue);
    return bytes.Take();
}

std::vector<unsigned char> ArrayBytes(TW_UINT16 itemType, const std::vector<TW_UINT32>& items) {
    RecordBytes bytes(sizeof(TW_UINT16) + sizeof(TW_UINT32) + items.size() * ItemSize(itemType));
    bytes.Put(itemType);
    bytes.Put(static_cast<TW_UINT32>(items.size()));
    for (TW_UINT32 item : items) {
        bytes.PutItem(itemType, item);
    }
    return bytes.Take();
}

TW_UINT32 Fix32Item(TW_FIX32 value) {
    return static_cast<TW_UINT32>(static_cast<TW_UINT16>(value.Whole)) |
           (static_cast<TW_UINT32>(value.Frac) << 16);
}

}  // namespace testhost
