#include "capability_record.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "byte_stream.h"
#include "record_codec.h"
#include "twain_items.h"

namespace replay {
namespace {

// The bytes that carry a container's value: a one-value's item type and
// item; every byte of any other kind.
std::size_t MeaningfulBytes(const CapabilityRecord& record) {
    const std::vector<std::uint8_t>& bytes = record.container;
    if (record.conType != TWON_ONEVALUE || bytes.size() < 2) {
        return bytes.size();
    }
    const TW_UINT16 itemType = static_cast<TW_UINT16>(bytes[0] | (bytes[1] << 8));
    const std::size_t size = 2 + twain::ItemSize(itemType);
    return size > 2 && size <= bytes.size() ? size : bytes.size();
}

}  // namespace

bool ReadCapability(const session::RecordData& record, CapabilityRecord& out) {
    if (record.encoding != session::Encoding::kRecord) {
        return false;
    }
    session::ByteCursor c(record.bytes);
    std::uint8_t has;
    if (!c.U16(out.cap) || !c.U16(out.conType) || !c.U8(has) || !c.Block(out.container) || !c.AtEnd()) {
        return false;
    }
    out.hasContainer = has != 0;
    return true;
}

CapabilityRecord RequestOf(const TW_CAPABILITY& cap) {
    CapabilityRecord record;
    if (!ReadCapability(session::EncodeRecord(DAT_CAPABILITY, &cap, session::Moment::kBefore), record)) {
        record.cap = cap.Cap;
    }
    return record;
}

bool SameValue(const CapabilityRecord& a, const CapabilityRecord& b) {
    const std::size_t size = MeaningfulBytes(a);
    return a.cap == b.cap && a.conType == b.conType && a.hasContainer == b.hasContainer &&
           size == MeaningfulBytes(b) && std::memcmp(a.container.data(), b.container.data(), size) == 0;
}

std::string ValueText(const CapabilityRecord& record) {
    const std::vector<std::uint8_t>& b = record.container;
    if (!record.hasContainer) {
        return "no container";
    }
    if (record.conType != TWON_ONEVALUE || b.size() < 6) {
        return "a container of kind " + std::to_string(record.conType) + ", " + std::to_string(b.size()) + " bytes";
    }
    const TW_UINT16 itemType = static_cast<TW_UINT16>(b[0] | (b[1] << 8));
    const std::uint32_t item = static_cast<std::uint32_t>(b[2] | (b[3] << 8) | (b[4] << 16)) |
                               (static_cast<std::uint32_t>(b[5]) << 24);
    char text[64];
    switch (itemType) {
        case TWTY_FIX32:
            std::snprintf(text, sizeof(text), "%g",
                          static_cast<std::int16_t>(item & 0xffff) + static_cast<double>(item >> 16) / 65536.0);
            break;
        case TWTY_INT8:
            std::snprintf(text, sizeof(text), "%d", static_cast<std::int8_t>(item & 0xff));
            break;
        case TWTY_INT16:
            std::snprintf(text, sizeof(text), "%d", static_cast<std::int16_t>(item & 0xffff));
            break;
        case TWTY_INT32:
            std::snprintf(text, sizeof(text), "%d", static_cast<std::int32_t>(item));
            break;
        case TWTY_UINT8:
            std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(item & 0xff));
            break;
        case TWTY_UINT16:
        case TWTY_BOOL:
            std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(item & 0xffff));
            break;
        case TWTY_UINT32:
            std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(item));
            break;
        default:
            std::snprintf(text, sizeof(text), "an item of type %u", static_cast<unsigned>(itemType));
            break;
    }
    return text;
}

TW_HANDLE NewContainer(const CapabilityRecord& record) {
    TW_HANDLE handle = GlobalAlloc(GHND, record.container.empty() ? 1 : record.container.size());
    void* at = handle != nullptr ? GlobalLock(handle) : nullptr;
    if (at == nullptr) {
        if (handle != nullptr) {
            GlobalFree(handle);
        }
        return nullptr;
    }
    if (!record.container.empty()) {
        std::memcpy(at, record.container.data(), record.container.size());
    }
    GlobalUnlock(handle);
    return handle;
}

}  // namespace replay
