/*
 * Turns the data records of TWAIN calls into bytes that hold no pointers, and turns those bytes
 * into text for people. EncodeRecord copies pointer-free types whole, writes the others field by
 * field and marks unknown types opaque; DescribeRecord reads the same layouts back, so the two
 * must change together. Strips take a longer path: ReadStripBytes bounds and locks the buffer, the
 * bytes are deflated, and EncodeStrip writes the record that DecodeStrip and InflateStrip later
 * check. CopyStrip and StripDeflater split that path so the deflating can happen later, and must
 * give the same bytes as EncodeRecord does.
 */
#include "record_codec.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "byte_stream.h"
#include "twain2_records.h"
#include "twain_items.h"

namespace session {
namespace {

// The records that hold no pointer, kept as their packed bytes.
std::size_t PlainRecordSize(TW_UINT16 dat) {
    switch (dat) {
        case DAT_IDENTITY:
            return sizeof(TW_IDENTITY);
        case DAT_IMAGEINFO:
            return sizeof(TW_IMAGEINFO);
        case DAT_IMAGELAYOUT:
            return sizeof(TW_IMAGELAYOUT);
        case DAT_SETUPMEMXFER:
            return sizeof(TW_SETUPMEMXFER);
        case DAT_PENDINGXFERS:
            return sizeof(TW_PENDINGXFERS);
        case DAT_STATUS:
            return sizeof(TW_STATUS);
        case DAT_PALETTE8:
            return sizeof(TW_PALETTE8);
        default:
            // Zero means "not plain" to both EncodeRecord and DescribeRecord, which then go on to
            // their field-by-field switches. A type added above also needs its own case in
            // DescribeRecord's plain switch, whose default reads the bytes as a TW_PALETTE8.
            return 0;
    }
}

// Copies the whole global block, whose size may be rounded up from what was asked for, so the copy
// can end in spare bytes after the container. An empty result means the block had no size or could
// not be locked.
std::vector<std::uint8_t> ContainerBytes(TW_HANDLE container) {
    std::vector<std::uint8_t> bytes;
    const SIZE_T size = GlobalSize(container);
    const void* at = size != 0 ? GlobalLock(container) : nullptr;
    if (at != nullptr) {
        bytes.assign(static_cast<const std::uint8_t*>(at), static_cast<const std::uint8_t*>(at) + size);
        GlobalUnlock(container);
    }
    return bytes;
}

// compressBound gives room for the worst case, and compress2 then sets `bound` to the length used,
// to which the vector is cut. A zlib failure gives an empty vector, which differs from the short
// but non-empty stream that zero input bytes make.
std::vector<std::uint8_t> Deflate(const void* data, std::uint32_t size) {
    uLongf bound = compressBound(size);
    std::vector<std::uint8_t> out(bound);
    if (compress2(out.data(), &bound, static_cast<const Bytef*>(data), size, Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    out.resize(bound);
    return out;
}

// The strip's buffer is a pointer, or with TWMF_HANDLE a global memory
// handle, which must be locked to be read (and is never larger than its
// block). `use` sees the bytes while they are readable; false when they
// are not.
template <typename Use>
bool ReadStripBytes(const TW_IMAGEMEMXFER& fields, Use use) {
    TW_MEMREF memory = fields.Memory.TheMem;
    const bool handle = (fields.Memory.Flags & TWMF_HANDLE) != 0;
    // For a handle the lock is what yields an address; without the flag TheMem is the address
    // already. A failed lock ends here, so the unlock below is reached only after a lock that
    // worked.
    const void* bytes = handle ? GlobalLock(memory) : memory;
    if (bytes == nullptr) {
        return false;
    }
    // Copied out first: the record's fields are packed, and no reference
    // may bind to them.
    const TW_UINT32 written = fields.BytesWritten;
    const TW_UINT32 length = fields.Memory.Length;
    // BytesWritten comes from the source and Length from the host, so the smaller one bounds the
    // read. With 70000 written, a Length of 65536 and a handle to a block of 32768 bytes, this
    // gives 65536 and the handle check cuts it to 32768.
    TW_UINT32 count = std::min(written, length);
    if (handle) {
        count = static_cast<TW_UINT32>(std::min<SIZE_T>(count, GlobalSize(memory)));
    }
    // The pointer holds good only during this call, as a handle is unlocked right after it; `use`
    // must copy or deflate the bytes and not keep the address.
    use(static_cast<const std::uint8_t*>(bytes), count);
    if (handle) {
        GlobalUnlock(memory);
    }
    return true;
}

// Needs TheMem still set in the fields. When the memory cannot be read the lambda never runs, so
// byteCount and deflated keep the values they came with.
void KeepStripBytes(StripRecord& strip) {
    ReadStripBytes(strip.fields, [&](const std::uint8_t* bytes, TW_UINT32 count) {
        strip.byteCount = count;
        strip.deflated = Deflate(bytes, count);
    });
}

// TheMem is left out, as an address has no meaning in a file. The order is the layout: one 16-bit
// value and eight 32-bit ones, 34 bytes, which DecodeStripFields takes back by position.
void EncodeStripFields(ByteWriter& w, const TW_IMAGEMEMXFER& b) {
    w.U16(b.Compression);
    w.U32(b.BytesPerRow);
    w.U32(b.Columns);
    w.U32(b.Rows);
    w.U32(b.XOffset);
    w.U32(b.YOffset);
    w.U32(b.BytesWritten);
    w.U32(b.Memory.Flags);
    w.U32(b.Memory.Length);
}

// Read into locals: the record's fields are packed, and no reference may
// bind to them.
bool DecodeStripFields(ByteCursor& c, TW_IMAGEMEMXFER& b) {
    std::uint16_t compression;
    std::uint32_t v[8];
    if (!c.U16(compression)) {
        return false;
    }
    // The fields are stored only after all eight values have been read, so a record that is too
    // short leaves `b` untouched.
    for (std::uint32_t& field : v) {
        if (!c.U32(field)) {
            return false;
        }
    }
    b.Compression = compression;
    b.BytesPerRow = v[0];
    b.Columns = v[1];
    b.Rows = v[2];
    b.XOffset = v[3];
    b.YOffset = v[4];
    b.BytesWritten = v[5];
    b.Memory.Flags = v[6];
    b.Memory.Length = v[7];
    return true;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text to 511 characters and still ends it with a null. Text of unknown
    // length, such as a capability's name or a list of items, is therefore joined on as
    // std::string outside this function.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Both callback records by value: the procedure only as there or not.
template <typename Callback>
void EncodeCallback(ByteWriter& w, const void* data) {
    // RefCon is widened to 64 bits so that both callback types come out as the same 11 bytes: a
    // flag, 8 bytes and 2 bytes. DescribeRecord relies on this to read them in one case.
    Callback callback;
    std::memcpy(&callback, data, sizeof(callback));
    w.U8(callback.CallBackProc != nullptr);
    w.U64(callback.RefCon);
    w.U16(static_cast<std::uint16_t>(callback.Message));
}

// Also the number of flag bytes in an encoded TW_ENTRYPOINT, 4 + 5 = 9 bytes in all. Another value
// would make DescribeRecord call records already written damaged, and kNames there has to keep the
// same length and order.
constexpr std::size_t kEntryPoints = 5;

// Entry point `index` of a TW_ENTRYPOINT whose Size is `size`: there when
// the record is long enough to hold it and it is not null.
bool EntryPointThere(const void* record, TW_UINT32 size, std::size_t index) {
    // The end of the pointer is checked before it is read, so a short record is not read past its
    // Size. With DSM_Entry at offset 4 and 8-byte pointers, index 2 starts at 20 and needs a Size
    // of at least 28.
    const std::size_t at = offsetof(TW_ENTRYPOINT, DSM_Entry) + index * sizeof(void*);
    if (at + sizeof(void*) > size) {
        return false;
    }
    void* pointer;
    std::memcpy(&pointer, static_cast<const std::uint8_t*>(record) + at, sizeof(pointer));
    return pointer != nullptr;
}

// Frac counts 65536ths and is added even when Whole is negative: 200 and 32768 give 200.5, -1 and
// 32768 give -0.5.
double Fix(TW_FIX32 v) { return v.Whole + v.Frac / 65536.0; }

// strnlen stops at the field's end, so a name that fills its field without a terminating null is
// still read within bounds.
std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Reads the container's packed layout from the copied bytes: the item type first, then what its
// kind calls for. Bytes left over are not an error, since the block they were copied from may be
// larger than the container.
std::string DescribeContainer(TW_UINT16 conType, const std::vector<std::uint8_t>& bytes) {
    ByteCursor c(bytes);
    TW_UINT16 type;
    if (!c.U16(type)) {
        return "container too short";
    }
    const std::size_t itemSize = twain::ItemSize(type);
    // Takes one item from the cursor and moves it on, so calls in a row walk a list. "?" stands
    // for an item the bytes do not reach.
    auto item = [&](ByteCursor& at) -> std::string {
        std::uint32_t v = 0;
        if (type == TWTY_FIX32) {
            TW_FIX32 f;
            if (!at.Bytes(&f, 4)) return "?";
            return Format("%g", Fix(f));
        }
        if (itemSize == 0 || itemSize > 4) {
            // Items wider than 4 bytes are not printed but still have to be read, or the next item
            // would start in the middle of this one.
            std::vector<std::uint8_t> skip(itemSize);
            return at.Bytes(skip.data(), skip.size()) ? "(item)" : "?";
        }
        // Items of 1 to 4 bytes fill the low bytes of `v`, which is zeroed first so that the rest
        // of a short item reads as zero on a little-endian machine.
        if (!at.Bytes(&v, itemSize)) return "?";
        return Format("%" PRIu32, v);
    };
    switch (conType) {
        case TWON_ONEVALUE:
            return Format("one value type %u: ", type) + item(c);
        case TWON_RANGE: {
            // A range holds its five values as 32 bits each whatever the item type, so they are
            // read without itemSize and printed as raw numbers.
            std::uint32_t mn, mx, step, def, cur;
            if (!c.U32(mn) || !c.U32(mx) || !c.U32(step) || !c.U32(def) || !c.U32(cur)) {
                return "range too short";
            }
            return Format("range type %u: %" PRIu32 "..%" PRIu32 " step %" PRIu32 ", default %" PRIu32
                          ", current %" PRIu32, type, mn, mx, step, def, cur);
        }
        case TWON_ENUMERATION:
        case TWON_ARRAY: {
            std::uint32_t count, current = 0, def = 0;
            // Only an enumeration has the current and default indexes between the count and the
            // items. For an array the short circuit leaves them unread, so the cursor already
            // stands at the first item.
            if (!c.U32(count) || (conType == TWON_ENUMERATION && (!c.U32(current) || !c.U32(def)))) {
                return "list too short";
            }
            std::string text = Format("%s type %u, %" PRIu32 " items", conType == TWON_ARRAY ? "array" : "enumeration",
                                      type, count);
            if (conType == TWON_ENUMERATION) {
                text += Format(" (current %" PRIu32 ", default %" PRIu32 ")", current, def);
            }
            text += ":";
            // A few items are enough to recognise a list.
            for (std::uint32_t i = 0; i < count && i < 8; ++i) {
                text += " " + item(c);
            }
            // The count printed is the one the container claims, while at most eight items are
            // read. A damaged count of millions thus costs eight steps, and items past the end
            // show as "?".
            return count > 8 ? text + " ..." : text;
        }
        default:
            return Format("container kind %u, %llu bytes", conType, static_cast<unsigned long long>(bytes.size()));
    }
}

}  // namespace

// The type decides the layout, and `moment` matters only for DAT_IMAGEMEMXFER. `data` must point
// at a whole record of type `dat`, because the copies below take its full size; only
// DAT_ENTRYPOINT is read by the size it states. A null pointer gives kNone with no bytes.
RecordData EncodeRecord(TW_UINT16 dat, const void* data, Moment moment) {
    RecordData record;
    if (data == nullptr) {
        return record;
    }
    record.encoding = Encoding::kRecord;
    ByteWriter w;
    if (const std::size_t plain = PlainRecordSize(dat)) {
        w.Bytes(data, plain);
        record.bytes = w.Take();
        return record;
    }
    switch (dat) {
        case DAT_CAPABILITY: {
            TW_CAPABILITY cap;
            std::memcpy(&cap, data, sizeof(cap));
            w.U16(cap.Cap);
            w.U16(cap.ConType);
            w.U8(cap.hContainer != nullptr);
            // The block is written even when there is no container, as an empty one, so the reader
            // takes the same four parts in both cases. The flag tells a missing container from one
            // whose bytes could not be read.
            w.Block(cap.hContainer != nullptr ? ContainerBytes(cap.hContainer) : std::vector<std::uint8_t>{});
            break;
        }
        case DAT_USERINTERFACE: {
            TW_USERINTERFACE ui;
            std::memcpy(&ui, data, sizeof(ui));
            w.U16(ui.ShowUI);
            w.U16(ui.ModalUI);
            w.U8(ui.hParent != nullptr);
            break;
        }
        case DAT_EVENT: {
            TW_EVENT event;
            std::memcpy(&event, data, sizeof(event));
            // The message's fields follow only when this flag is set, and the reader must test it
            // before taking them.
            w.U8(event.pEvent != nullptr);
            if (event.pEvent != nullptr) {
                const MSG* message = static_cast<const MSG*>(event.pEvent);
                w.U32(message->message);
                w.U64(static_cast<std::uint64_t>(message->wParam));
                // wParam and lParam are as wide as the host's pointers, so both are stored as 64
                // bits. lParam is signed and keeps its sign in widening: -1 is stored as
                // 18446744073709551615 from either kind of host.
                w.U64(static_cast<std::uint64_t>(message->lParam));
            }
            w.U16(event.TWMessage);
            break;
        }
        case DAT_IMAGEMEMXFER: {
            StripRecord strip;
            std::memcpy(&strip.fields, data, sizeof(strip.fields));
            strip.hasMemory = strip.fields.Memory.TheMem != nullptr;
            // The bytes the source wrote, never beyond the buffer the host gave.
            if (moment == Moment::kAfter && strip.hasMemory) {
                // A strip taken before the call, or one without memory, skips this and is written
                // with a byteCount of 0 and an empty block.
                KeepStripBytes(strip);
            }
            // Cleared only now, because KeepStripBytes reads through the pointer; hasMemory has
            // already noted whether it was there.
            strip.fields.Memory.TheMem = nullptr;
            return EncodeStrip(strip);
        }
        case DAT_PARENT:
            // The window handle, which means nothing outside its process.
            w.U8(*static_cast<const HWND*>(data) != nullptr);
            break;
        // Of pointers, only whether they are there: they mean nothing
        // outside the process either.
        case DAT_CALLBACK:
            EncodeCallback<TW_CALLBACK>(w, data);
            break;
        case DAT_CALLBACK2:
            EncodeCallback<TW_CALLBACK2>(w, data);
            break;
        case DAT_ENTRYPOINT: {
            // Only the fields its Size says the host's record holds.
            TW_UINT32 size;
            // Size is the record's first field and is read alone, since copying a full
            // TW_ENTRYPOINT could run past the end of a shorter one.
            std::memcpy(&size, data, sizeof(size));
            w.U32(size);
            for (std::size_t i = 0; i < kEntryPoints; ++i) {
                w.U8(EntryPointThere(data, size, i));
            }
            break;
        }
        default:
            // The bytes stay empty here, which the session reader requires: TakeRecord refuses
            // bytes under an encoding other than kRecord.
            record.encoding = Encoding::kOpaque;
            return record;
    }
    record.bytes = w.Take();
    return record;
}

// Writes the 34 bytes of fields, the flag, the 4-byte count and then the deflated block, the order
// DecodeStrip expects. Nothing is checked here: byteCount must be the length `deflated` inflates
// to, and no more than Memory.Length.
RecordData EncodeStrip(const StripRecord& strip) {
    ByteWriter w;
    EncodeStripFields(w, strip.fields);
    w.U8(strip.hasMemory);
    w.U32(strip.byteCount);
    w.Block(strip.deflated);
    return RecordData{Encoding::kRecord, w.Take()};
}

// hasMemory is taken and the bytes are copied before TheMem is cleared. Count and vectors are
// reset first, so a StripRecord used again carries nothing over from the strip before. A readable
// strip of zero bytes still returns true, and its `deflated` has to be filled too, as EncodeRecord
// stores zlib's stream for empty input and not an empty block.
bool CopyStrip(const void* data, StripRecord& strip, std::vector<std::uint8_t>& bytes) {
    std::memcpy(&strip.fields, data, sizeof(strip.fields));
    strip.hasMemory = strip.fields.Memory.TheMem != nullptr;
    strip.byteCount = 0;
    strip.deflated.clear();
    bytes.clear();
    const bool readable = strip.hasMemory && ReadStripBytes(strip.fields, [&](const std::uint8_t* at, TW_UINT32 count) {
                              strip.byteCount = count;
                              bytes.assign(at, at + count);
                          });
    strip.fields.Memory.TheMem = nullptr;
    return readable;
}

// The value-initialised z_stream leaves zlib's allocator fields null, which makes deflateInit use
// its own. The level has to match the one in Deflate above, or the two ways of making a strip
// record would give different bytes. A failed start leaves stream_ null, and each later Deflate
// call returns false.
StripDeflater::StripDeflater() : stream_(new z_stream{}) {
    if (deflateInit(stream_, Z_BEST_SPEED) != Z_OK) {
        delete stream_;
        stream_ = nullptr;
    }
}

// A non-null stream_ means deflateInit succeeded, so deflateEnd has state to free. The object owns
// both that state and the z_stream, which is why it cannot be copied.
StripDeflater::~StripDeflater() {
    if (stream_ != nullptr) {
        deflateEnd(stream_);
        delete stream_;
    }
}

// compressBound holds for zlib's default window and memory settings, which deflateInit uses.
// Deflate passes this value on as the room in `out`, so a smaller buffer would be overrun.
std::size_t StripDeflater::Bound(std::uint32_t count) { return compressBound(count); }

// As compress2 does it: one call, all input, room for all output.
bool StripDeflater::Deflate(const std::uint8_t* bytes, std::uint32_t count, std::uint8_t* out, std::size_t& size) {
    // The reset drops the last strip's state and totals, also after a call that failed midway, so
    // one bad strip does not spoil the next.
    if (stream_ == nullptr || deflateReset(stream_) != Z_OK) {
        return false;
    }
    // zlib may declare next_in without const, but deflate only reads from it.
    stream_->next_in = const_cast<Bytef*>(bytes);
    stream_->avail_in = count;
    stream_->next_out = out;
    stream_->avail_out = static_cast<uInt>(Bound(count));
    // With all input given and room for the worst case, Z_FINISH completes the stream in this one
    // call. Any other result, even Z_OK, means it is unfinished, and `size` is left unset.
    if (deflate(stream_, Z_FINISH) != Z_STREAM_END) {
        return false;
    }
    // total_out counts from the reset, so it is this strip's length alone.
    size = stream_->total_out;
    return true;
}

// Checks the record's form and its count but does not inflate, so damage inside the deflated bytes
// shows only in InflateStrip. On failure `strip` may be partly filled and should not be used.
bool DecodeStrip(const RecordData& record, StripRecord& strip, std::string& error) {
    if (record.encoding != Encoding::kRecord) {
        error = "no strip record";
        return false;
    }
    ByteCursor c(record.bytes);
    std::uint8_t hasMemory;
    if (!DecodeStripFields(c, strip.fields) || !c.U8(hasMemory) || !c.U32(strip.byteCount) ||
        !c.Block(strip.deflated) || !c.AtEnd()) {
        error = "damaged strip record";
        return false;
    }
    strip.hasMemory = hasMemory != 0;
    strip.fields.Memory.TheMem = nullptr;
    // ReadStripBytes never keeps more than Memory.Length bytes, so a larger count cannot come from
    // a strip that was recorded.
    if (strip.byteCount > strip.fields.Memory.Length) {
        error = "strip holds more bytes than its buffer";
        return false;
    }
    return true;
}

bool InflateStrip(const StripRecord& strip, std::vector<std::uint8_t>& bytes, std::string& error) {
    // Deflate cannot grow bytes more than about 1032 times: a larger claim
    // is damage, refused before any memory is taken for it.
    constexpr std::uint64_t kMostInflation = 1032;
    // 100 deflated bytes may claim up to 1032 * 100 + 64 = 103264 bytes. The constant is 64 bits
    // wide so that the product cannot wrap where size_t has only 32.
    if (strip.byteCount > kMostInflation * strip.deflated.size() + 64) {
        error = "strip bytes do not inflate to their recorded length";
        return false;
    }
    bytes.assign(strip.byteCount, 0);
    // A strip without readable memory has an empty block, which uncompress would refuse, so zero
    // bytes count as success before zlib is asked.
    if (strip.byteCount == 0) {
        return true;
    }
    // uncompress takes the room in `size` and gives back the length it made. A stream that is too
    // long fails for lack of room; one that is too short returns Z_OK, so the length is compared
    // as well.
    uLongf size = strip.byteCount;
    if (uncompress(bytes.data(), &size, strip.deflated.data(), static_cast<uLong>(strip.deflated.size())) != Z_OK ||
        size != strip.byteCount) {
        error = "strip bytes do not inflate to their recorded length";
        return false;
    }
    return true;
}

// Changes only the strip's bytes: its fields, flag and byteCount are written back as they were.
// `record` is assigned at the very end, so on failure it keeps its old content.
bool RedactStrip(RecordData& record, std::string& error) {
    StripRecord strip;
    std::vector<std::uint8_t> bytes;
    // Only a strip that is whole is copied; its check also bounds the
    // pattern's size by the bytes that are there.
    if (!DecodeStrip(record, strip, error) || !InflateStrip(strip, bytes, error)) {
        return false;
    }
    // A pattern, not zeros, so a replay of the copy still shows stripes
    // where the page was.
    std::vector<std::uint8_t> pattern(strip.byteCount);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Blocks of 64 bytes take turns: bytes 0 to 63 are 0x00, 64 to 127 are 0xFF, and 128
        // starts again at 0x00.
        pattern[i] = (i / 64) % 2 == 0 ? 0x00 : 0xFF;
    }
    strip.deflated = strip.byteCount != 0 ? Deflate(pattern.data(), strip.byteCount) : std::vector<std::uint8_t>{};
    record = EncodeStrip(strip);
    return true;
}

// Reports damage in the text it returns, so a caller has no failure to handle. `capabilityName` is
// called only for a DAT_CAPABILITY record that decoded whole, and must not be null then.
std::string DescribeRecord(TW_UINT16 dat, const RecordData& record, std::string (*capabilityName)(TW_UINT16)) {
    if (record.encoding == Encoding::kNone) {
        return "no record";
    }
    if (record.encoding == Encoding::kOpaque) {
        return "a record this format does not keep";
    }
    if (const std::size_t plain = PlainRecordSize(dat)) {
        // The exact size is required before the memcpy calls below, each of which copies a full
        // struct from these bytes.
        if (record.bytes.size() != plain) {
            return Format("damaged record: %llu bytes, not %llu", static_cast<unsigned long long>(record.bytes.size()),
                          static_cast<unsigned long long>(plain));
        }
        const std::uint8_t* at = record.bytes.data();
        switch (dat) {
            case DAT_IDENTITY: {
                TW_IDENTITY id;
                std::memcpy(&id, at, sizeof(id));
                return Format("Id %" PRIu32 ", \"%s\" by \"%s\", protocol %u.%u", id.Id,
                              Text(id.ProductName, sizeof(id.ProductName)).c_str(),
                              Text(id.Manufacturer, sizeof(id.Manufacturer)).c_str(), id.ProtocolMajor,
                              id.ProtocolMinor);
            }
            case DAT_IMAGEINFO: {
                TW_IMAGEINFO i;
                std::memcpy(&i, at, sizeof(i));
                return Format("%" PRId32 " x %" PRId32 " pixels at %g x %g dpi, %d bits per pixel, pixel type %d, "
                              "compression %u",
                              i.ImageWidth, i.ImageLength, Fix(i.XResolution), Fix(i.YResolution), i.BitsPerPixel,
                              i.PixelType, i.Compression);
            }
            case DAT_IMAGELAYOUT: {
                TW_IMAGELAYOUT l;
                std::memcpy(&l, at, sizeof(l));
                return Format("frame %g,%g to %g,%g; document %" PRIu32 ", page %" PRIu32 ", frame %" PRIu32,
                              Fix(l.Frame.Left), Fix(l.Frame.Top), Fix(l.Frame.Right), Fix(l.Frame.Bottom),
                              l.DocumentNumber, l.PageNumber, l.FrameNumber);
            }
            case DAT_SETUPMEMXFER: {
                TW_SETUPMEMXFER s;
                std::memcpy(&s, at, sizeof(s));
                return Format("buffers %" PRIu32 "..%" PRIu32 " bytes, preferred %" PRIu32, s.MinBufSize,
                              s.MaxBufSize, s.Preferred);
            }
            case DAT_PENDINGXFERS: {
                TW_PENDINGXFERS p;
                std::memcpy(&p, at, sizeof(p));
                return Format("count %u", p.Count);
            }
            case DAT_STATUS: {
                TW_STATUS s;
                std::memcpy(&s, at, sizeof(s));
                return Format("condition code %u", s.ConditionCode);
            }
            // DAT_PALETTE8 is the one plain type without a case above, so it is what arrives here.
            default: {
                TW_PALETTE8 p;
                std::memcpy(&p, at, sizeof(p));
                return Format("palette of %u colours, type %u", p.NumColors, p.PaletteType);
            }
        }
    }
    ByteCursor c(record.bytes);
    switch (dat) {
        case DAT_CAPABILITY: {
            TW_UINT16 cap, conType;
            std::uint8_t hasContainer;
            std::vector<std::uint8_t> container;
            // Each decoding below ends with AtEnd, so spare bytes count as damage just as missing
            // ones do.
            if (!c.U16(cap) || !c.U16(conType) || !c.U8(hasContainer) || !c.Block(container) || !c.AtEnd()) {
                return "damaged capability record";
            }
            std::string text = capabilityName(cap);
            return hasContainer ? text + ", " + DescribeContainer(conType, container)
                                : text + Format(", container kind %u, no container", conType);
        }
        case DAT_USERINTERFACE: {
            TW_UINT16 show, modal;
            std::uint8_t parent;
            if (!c.U16(show) || !c.U16(modal) || !c.U8(parent) || !c.AtEnd()) {
                return "damaged user interface record";
            }
            return Format("ShowUI %u, ModalUI %u, %s", show, modal, parent ? "a parent window" : "no parent window");
        }
        case DAT_EVENT: {
            std::uint8_t hasMessage;
            std::uint32_t message = 0;
            std::uint64_t wParam = 0, lParam = 0;
            TW_UINT16 twMessage;
            // The message's fields are read only when the flag says they were written; without it
            // the TWMessage follows at once.
            if (!c.U8(hasMessage) || (hasMessage && (!c.U32(message) || !c.U64(wParam) || !c.U64(lParam))) ||
                !c.U16(twMessage) || !c.AtEnd()) {
                return "damaged event record";
            }
            return hasMessage ? Format("message 0x%04" PRIX32 " (%" PRIu64 ", %" PRIu64 "), TWMessage 0x%04X", message,
                                       wParam, lParam, twMessage)
                              : Format("no message, TWMessage 0x%04X", twMessage);
        }
        case DAT_IMAGEMEMXFER: {
            StripRecord strip;
            std::string error;
            if (!DecodeStrip(record, strip, error)) {
                return error;
            }
            const TW_IMAGEMEMXFER& b = strip.fields;
            return Format("%" PRIu32 " rows of %" PRIu32 " bytes at row %" PRIu32 ", %" PRIu32
                          " bytes written into %" PRIu32 ", compression %u; %" PRIu32 " bytes kept (%llu deflated)",
                          b.Rows, b.BytesPerRow, b.YOffset, b.BytesWritten, b.Memory.Length, b.Compression,
                          strip.byteCount, static_cast<unsigned long long>(strip.deflated.size()));
        }
        case DAT_PARENT: {
            std::uint8_t window;
            if (!c.U8(window) || !c.AtEnd()) {
                return "damaged parent record";
            }
            return window ? "a window" : "no window";
        }
        case DAT_CALLBACK:
        case DAT_CALLBACK2: {
            std::uint8_t proc;
            std::uint64_t refCon;
            std::uint16_t message;
            // The encoder writes the flag from a comparison, so a value other than 0 or 1 is
            // damage.
            if (!c.U8(proc) || proc > 1 || !c.U64(refCon) || !c.U16(message) || !c.AtEnd()) {
                return "damaged callback record";
            }
            return Format("%s, RefCon %" PRIu64 ", Message 0x%04X", proc ? "a callback" : "no callback", refCon,
                          message);
        }
        case DAT_ENTRYPOINT: {
            std::uint32_t size;
            std::uint8_t there[kEntryPoints];
            if (!c.U32(size) || !c.Bytes(there, sizeof(there)) || !c.AtEnd() ||
                std::any_of(std::begin(there), std::end(there), [](std::uint8_t flag) { return flag > 1; })) {
                return "damaged entry point record";
            }
            // In the order of the members in TW_ENTRYPOINT, since EncodeRecord wrote flag `i` for
            // the pointer `i` places after DSM_Entry.
            static const char* const kNames[] = {"DSM_Entry", "DSM_MemAllocate", "DSM_MemFree", "DSM_MemLock",
                                                 "DSM_MemUnlock"};
            std::string given;
            for (std::size_t i = 0; i < sizeof(there); ++i) {
                if (there[i]) {
                    // The comma goes in front of each name but the first: flags 1, 0, 1, 0, 0 give
                    // "DSM_Entry, DSM_MemFree".
                    given += std::string(given.empty() ? "" : ", ") + kNames[i];
                }
            }
            return Format("Size %" PRIu32 ", ", size) + (given.empty() ? "no entry points" : given);
        }
        default:
            // EncodeRecord marks types it does not know as kOpaque, so a record gets here only
            // when it was made elsewhere, such as one read from a file with an unexpected type.
            return Format("%llu bytes", static_cast<unsigned long long>(record.bytes.size()));
    }
}

}  // namespace session
