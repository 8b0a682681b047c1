// The image settings of the open source and any capability as one value.
#include <cmath>
#include <cstddef>

#include "../capability/capability_release.h"
#include "../capability/container_lock.h"
#include "../capability/current_value.h"
#include "boundary.h"
#include "c_manager.h"

namespace {

using Kind = korvane_manager::Kind;
using Target = korvane_manager::Target;

// Stops the build if the record changes size, since callers compiled against 32 bytes would then
// read and write at the wrong places.
static_assert(sizeof(korvane_area) == 32, "korvane_area");

// TWAIN numbers the item types that fit a one-value item's 32 bits from TWTY_INT8 (0) to
// TWTY_FIX32 (7). Frames and strings come after them and do not fit, so one upper bound is enough
// to tell them apart.
constexpr TW_UINT16 kLastScalarItemType = TWTY_FIX32;

// Matches exactly -1.0. Both halves must be tested, because Whole is rounded down: -0.5 is held as
// Whole -1 with Frac 32768 and is not a failure.
bool IsFailureValue(TW_FIX32 value) { return value.Whole == -1 && value.Frac == 0; }

// TW_FIX32 holds -32768 to 32767.99998; a value it cannot hold is refused
// rather than saturated.
bool ToFix32(double value, TW_FIX32& fixed) {
    // NaN needs the isfinite test, as both comparisons are false for it. The lower bound is
    // allowed and the upper one is not: -32768 fits a signed 16-bit Whole, 32768 does not.
    if (!std::isfinite(value) || value < -32768.0 || value >= 32768.0) {
        return false;
    }
    fixed = FloatToFIX32(static_cast<float>(value));
    return true;
}

double ToDouble(TW_FIX32 value) { return static_cast<double>(FIX32ToFloat(value)); }

korvane_status BadArgument(korvane_manager& m) { return m.Fail(KORVANE_BAD_ARGUMENT, TWCC_BADVALUE); }

// The kind matters because CreateCTWCap stores TWCC_LOWMEMORY (2) or TWCC_BADCAP (6) where a
// return code normally stands. Read as return codes, the same numbers would mean TWRC_CHECKSTATUS
// and TWRC_XFERDONE.
korvane_status FromRead(korvane_manager& m, bool ok) {
    return m.FromResult(ok ? TRUE : FALSE, Target::Source, Kind::CapabilityRead);
}

// The default kind fits here: SetCapability stores just the return code of the call, so a 2 means
// TWRC_CHECKSTATUS and not a lack of memory. SetCapability answers FALSE for that code as well, so
// the BOOL alone cannot tell a nearby value from a failure.
korvane_status FromSet(korvane_manager& m, BOOL ok) { return m.FromResult(ok, Target::Source); }

// The current value of a capability whose item is a TW_FIX32 or unsigned.
template <typename Value>
korvane_status ReadCurrent(korvane_manager& m, TW_UINT16 capID, Value& value) {
    const korvane::CapabilityAnswer answer(m.GetCurrentCapability(capID));
    // The null test has to come first: GetCurrentCapability returns null when the source refuses,
    // when the container kind is unknown and when memory runs out.
    return FromRead(m, answer != nullptr && korvane::ReadCurrentValue(*answer, value));
}

// Writes *out only after a successful read, so on failure the caller's variable keeps its value.
// The pointer is checked before the source is asked anything.
korvane_status ReadFix32(korvane_manager& m, TW_UINT16 capID, double* out) {
    if (out == nullptr) {
        return BadArgument(m);
    }
    TW_FIX32 value{};
    const korvane_status status = ReadCurrent(m, capID, value);
    if (status == KORVANE_SUCCESS) {
        *out = ToDouble(value);
    }
    return status;
}

// Through one of the classes' TW_FIX32 setters.
korvane_status SetFix32(korvane_manager* manager, BOOL (CDSManager::*setter)(TW_FIX32), double value) {
    // The conversion runs inside the callback because a refused value is recorded on the manager,
    // which BadArgument needs as m.
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        TW_FIX32 fixed{};
        if (!ToFix32(value, fixed)) {
            return BadArgument(m);
        }
        return FromSet(m, (m.*setter)(fixed));
    });
}

// A one-value item of any scalar type, widened to 32 bits by its sign.
bool ReadOneValueItem(HGLOBAL container, TW_UINT16& itemType, TW_UINT32& value) {
    // The source built this container, so its size is checked before any field is read; a shorter
    // block would otherwise be read past its end.
    korvane::ContainerLock lock(container);
    if (!lock.Holds(sizeof(TW_ONEVALUE))) {
        return false;
    }
    itemType = lock.Read<TW_UINT16>(0);
    // offsetof follows the structure's packing, which decides whether padding separates the 16-bit
    // type from the item.
    const TW_UINT32 item = lock.Read<TW_UINT32>(offsetof(TW_ONEVALUE, Item));
    // Narrow items use just the low bits of the 32, so the rest is masked off before widening. A
    // TWTY_INT8 item of 0xFF becomes -1 and is returned as 0xFFFFFFFF, while a TWTY_UINT8 item of
    // 0xFF stays 255.
    switch (itemType) {
        case TWTY_INT8:
            value = static_cast<TW_UINT32>(static_cast<TW_INT32>(static_cast<TW_INT8>(item & 0xFF)));
            return true;
        case TWTY_INT16:
            value = static_cast<TW_UINT32>(static_cast<TW_INT32>(static_cast<TW_INT16>(item & 0xFFFF)));
            return true;
        case TWTY_UINT8:
            value = item & 0xFF;
            return true;
        case TWTY_UINT16:
        // A TWAIN boolean is 16 bits wide, unlike the Windows BOOL, and so shares the mask of
        // TWTY_UINT16.
        case TWTY_BOOL:
            value = item & 0xFFFF;
            return true;
        case TWTY_INT32:
        case TWTY_UINT32:
        // The fixed-point bits are passed on as they stand, not converted to a number: Whole is in
        // the low 16 bits and Frac in the high 16.
        case TWTY_FIX32:
            value = item;
            return true;
        default:
            return false;
    }
}

// Enumerations and ranges: through the library's readers, the integer
// item types sign-extended where signed, as the one-value items are.
bool ReadListCurrent(CTW_Capability& answer, TW_UINT16& itemType, TW_UINT32& value) {
    {
        korvane::ContainerLock lock(answer.hContainer);
        if (!lock.Holds(sizeof(TW_UINT16))) {
            return false;
        }
        itemType = lock.Read<TW_UINT16>(0);
    }
    if (itemType == TWTY_FIX32) {
        TW_FIX32 fixed{};
        if (!korvane::ReadCurrentValue(answer, fixed)) {
            return false;
        }
        value = static_cast<TW_UINT32>(static_cast<TW_UINT16>(fixed.Whole)) |
                (static_cast<TW_UINT32>(fixed.Frac) << 16);
        return true;
    }
    if (itemType <= TWTY_UINT32) {  // TWTY_INT8 up to TWTY_UINT32
        TW_INT32 integer = 0;
        if (!korvane::ReadCurrentValue(answer, integer)) {
            return false;
        }
        value = static_cast<TW_UINT32>(integer);
        return true;
    }
    return korvane::ReadCurrentValue(answer, value);
}

}  // namespace

extern "C" {

korvane_status KORVANE_CALL korvane_get_resolution(korvane_manager* manager, double* x, double* y) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (x == nullptr || y == nullptr) {
            return BadArgument(m);
        }
        // No resolution is -1: the readers' failure value is unambiguous.
        const TW_FIX32 xRes = m.GetImageXRes();
        // Handled before Y is requested, so that the status recorded is the one the X request
        // left.
        if (IsFailureValue(xRes)) {
            return FromRead(m, false);
        }
        // Neither output is written until both readings have succeeded, so a caller cannot end up
        // with a new x beside an old y.
        const TW_FIX32 yRes = m.GetImageYRes();
        if (IsFailureValue(yRes)) {
            return FromRead(m, false);
        }
        *x = ToDouble(xRes);
        *y = ToDouble(yRes);
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_set_resolution(korvane_manager* manager, double x, double y) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        TW_FIX32 xRes{};
        TW_FIX32 yRes{};
        // Both values are converted and checked before either is sent, so a bad y cannot leave the
        // source with just x changed. Zero and negative numbers fit a TW_FIX32 and therefore need
        // their own test.
        if (!ToFix32(x, xRes) || !ToFix32(y, yRes) || x <= 0 || y <= 0) {
            return BadArgument(m);
        }
        const korvane_status xStatus = FromSet(m, m.SetImageXRes(xRes));
        // KORVANE_CHECK_STATUS means the source settled on a nearby value, which is no reason to
        // leave Y unset.
        if (xStatus != KORVANE_SUCCESS && xStatus != KORVANE_CHECK_STATUS) {
            return xStatus;
        }
        const korvane_status yStatus = FromSet(m, m.SetImageYRes(yRes));
        // The Y call has replaced the recorded outcome of the X call, so an adjustment of X is put
        // back here. If the source turns an x of 310 into 300 and takes y as given, the caller
        // still gets KORVANE_CHECK_STATUS. When Y is not a plain success, its own status is
        // returned.
        if (yStatus == KORVANE_SUCCESS && xStatus == KORVANE_CHECK_STATUS) {
            return m.Fail(KORVANE_CHECK_STATUS, TWCC_SUCCESS);
        }
        return yStatus;
    });
}

korvane_status KORVANE_CALL korvane_get_pixel_type(korvane_manager* manager,
                                                   korvane_uint16* pixel_type) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (pixel_type == nullptr) {
            return BadArgument(m);
        }
        // 0xFFFF, the reader's failure value, is no pixel type.
        const TW_UINT16 value = m.GetImagePixelType();
        if (value == 0xFFFF) {
            return FromRead(m, false);
        }
        *pixel_type = value;
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_set_pixel_type(korvane_manager* manager,
                                                   korvane_uint16 pixel_type) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        // The number is not checked here; whether it is acceptable is left to the source.
        return FromSet(m, m.SetImagePixelType(pixel_type));
    });
}

korvane_status KORVANE_CALL korvane_get_bit_depth(korvane_manager* manager, korvane_uint16* bits) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (bits == nullptr) {
            return BadArgument(m);
        }
        TW_UINT32 value = 0;
        const korvane_status status = ReadCurrent(m, ICAP_BITDEPTH, value);
        if (status == KORVANE_SUCCESS) {
            *bits = static_cast<korvane_uint16>(value & 0xFFFF);
        }
        return status;
    });
}

korvane_status KORVANE_CALL korvane_set_bit_depth(korvane_manager* manager, korvane_uint16 bits) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) { return FromSet(m, m.SetImageBitDepth(bits)); });
}

korvane_status KORVANE_CALL korvane_get_area(korvane_manager* manager, korvane_area* area) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (area == nullptr) {
            return BadArgument(m);
        }
        TW_IMAGELAYOUT layout{};
        // This request builds no capability object, so its failure is reported with the default
        // kind and not through FromRead.
        if (!m.GetImageLayout(layout)) {
            return m.FromResult(FALSE, Target::Source);
        }
        // The edges are in the source's current unit of measure (ICAP_UNITS), so the same frame
        // reads differently after that capability changes.
        area->left = ToDouble(layout.Frame.Left);
        area->top = ToDouble(layout.Frame.Top);
        area->right = ToDouble(layout.Frame.Right);
        area->bottom = ToDouble(layout.Frame.Bottom);
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_set_area(korvane_manager* manager, const korvane_area* area) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        TW_FRAME frame{};
        // The order of the tests counts: the null check guards every later access, and ToFix32
        // refuses NaN before the edges are compared. Equal edges are refused too, since they
        // enclose nothing.
        if (area == nullptr || !ToFix32(area->left, frame.Left) || !ToFix32(area->top, frame.Top) ||
            !ToFix32(area->right, frame.Right) || !ToFix32(area->bottom, frame.Bottom) ||
            area->right <= area->left || area->bottom <= area->top) {
            return BadArgument(m);
        }
        // The numbers of document, page and frame go back as the source
        // reported them; only the frame changes.
        TW_IMAGELAYOUT layout{};
        // A failed read does not end the call. The record is cleared again in case the request
        // filled part of it, and the status of SetImageLayout then becomes the result.
        if (!m.GetImageLayout(layout)) {
            layout = TW_IMAGELAYOUT{};
        }
        layout.Frame = frame;
        return FromSet(m, m.SetImageLayout(layout));
    });
}

korvane_status KORVANE_CALL korvane_get_brightness(korvane_manager* manager, double* value) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) { return ReadFix32(m, ICAP_BRIGHTNESS, value); });
}

korvane_status KORVANE_CALL korvane_set_brightness(korvane_manager* manager, double value) {
    return SetFix32(manager, &CDSManager::SetImageBrightness, value);
}

korvane_status KORVANE_CALL korvane_get_contrast(korvane_manager* manager, double* value) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) { return ReadFix32(m, ICAP_CONTRAST, value); });
}

korvane_status KORVANE_CALL korvane_set_contrast(korvane_manager* manager, double value) {
    return SetFix32(manager, &CDSManager::SetImageContrast, value);
}

korvane_status KORVANE_CALL korvane_get_capability(korvane_manager* manager,
                                                   korvane_uint16 capability,
                                                   korvane_uint16* item_type,
                                                   korvane_uint32* value) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (item_type == nullptr || value == nullptr) {
            return BadArgument(m);
        }
        const korvane::CapabilityAnswer answer(m.GetCurrentCapability(capability));
        if (answer == nullptr) {
            return FromRead(m, false);
        }
        // Results are gathered in locals because ReadListCurrent can set the type and still fail
        // to read the value; the caller's variables change just when both are known.
        TW_UINT16 type = 0;
        TW_UINT32 item = 0;
        const TW_UINT16 kind = answer->GetType();
        // One-value answers are read here so that signed items work too. An array has no current
        // item to return, so it counts as a failed read.
        const bool read = kind == TWON_ONEVALUE ? ReadOneValueItem(answer->hContainer, type, item)
                                                : kind != TWON_ARRAY && ReadListCurrent(*answer, type, item);
        if (!read) {
            return FromRead(m, false);
        }
        *item_type = type;
        *value = item;
        return m.Succeed();
    });
}

korvane_status KORVANE_CALL korvane_set_capability(korvane_manager* manager,
                                                   korvane_uint16 capability,
                                                   korvane_uint16 item_type, korvane_uint32 value) {
    return korvane::OnOpenSource(manager, [&](korvane_manager& m) {
        if (item_type > kLastScalarItemType) {
            return BadArgument(m);
        }
        TW_CAPABILITY record{};
        record.Cap = capability;
        record.ConType = TWON_ONEVALUE;
        record.hContainer = GlobalAlloc(GMEM_FIXED, sizeof(TW_ONEVALUE));
        if (record.hContainer == nullptr) {
            return m.Fail(KORVANE_NO_MEMORY, TWCC_LOWMEMORY);
        }
        // The object owns the container from here on, on every path.
        CTW_OneValue_Capability setting(record);
        {
            // The lock lasts just for these two writes and ends before SetCapability lends the
            // container to the source.
            korvane::ContainerLock lock(setting.hContainer);
            if (!lock.Holds(sizeof(TW_ONEVALUE))) {
                return m.Fail(KORVANE_NO_MEMORY, TWCC_LOWMEMORY);
            }
            // GMEM_FIXED leaves the memory unset, so both fields have to be written before the
            // container is used.
            lock.Write<TW_UINT16>(0, item_type);
            // The item goes in as 32 raw bits whatever its type, the form korvane_get_capability
            // returns, so a value read there can be passed back unchanged.
            lock.Write<TW_UINT32>(offsetof(TW_ONEVALUE, Item), value);
        }
        return FromSet(m, m.SetCapability(setting));
    });
}

}  // extern "C"
