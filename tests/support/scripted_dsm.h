// The scripted Data Source Manager: a twain_32.dll that records every call
// and answers from a script the test sets. The library under test loads it
// like any Data Source Manager (LoadLibraryA("twain_32.dll"), ordinal 1);
// the test links against it to set the script and read the log, so both see
// the same instance.
//
// Without a script each triplet gets a plausible default answer (see
// scripted_dsm.cpp): the connection opens, listed sources enumerate and
// open, enabling succeeds and remembers hParent, events posted with
// PostEvent are claimed, everything else fails with TWRC_FAILURE.
#ifndef KORVANE_TESTS_SCRIPTED_DSM_H
#define KORVANE_TESTS_SCRIPTED_DSM_H

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KorvaneTwain.h"

#if defined(_WIN32)
#if defined(SCRIPTED_DSM_BUILD)
#define SCRIPTED_DSM_API __declspec(dllexport)
#else
#define SCRIPTED_DSM_API __declspec(dllimport)
#endif
#else
#define SCRIPTED_DSM_API __attribute__((visibility("default")))
#endif

namespace scripted {

struct Triplet {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    bool operator==(const Triplet& o) const { return dg == o.dg && dat == o.dat && msg == o.msg; }
    bool operator!=(const Triplet& o) const { return !(*this == o); }
};

// Readable names in test failures, e.g. "CONTROL/IDENTITY/GETFIRST".
SCRIPTED_DSM_API std::string Name(const Triplet& t);
inline void PrintTo(const Triplet& t, std::ostream* os) { *os << Name(t); }

// The triplets the library sends.
constexpr Triplet kOpenDsm{DG_CONTROL, DAT_PARENT, MSG_OPENDSM};
constexpr Triplet kCloseDsm{DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM};
constexpr Triplet kGetFirst{DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST};
constexpr Triplet kGetNext{DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT};
constexpr Triplet kUserSelect{DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT};
constexpr Triplet kOpenDs{DG_CONTROL, DAT_IDENTITY, MSG_OPENDS};
constexpr Triplet kCloseDs{DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS};
constexpr Triplet kEnableDs{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS};
constexpr Triplet kDisableDs{DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS};
constexpr Triplet kProcessEvent{DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT};
constexpr Triplet kEndXfer{DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER};
constexpr Triplet kResetXfers{DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET};
constexpr Triplet kCapGet{DG_CONTROL, DAT_CAPABILITY, MSG_GET};
constexpr Triplet kCapGetCurrent{DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT};
constexpr Triplet kCapGetDefault{DG_CONTROL, DAT_CAPABILITY, MSG_GETDEFAULT};
constexpr Triplet kCapReset{DG_CONTROL, DAT_CAPABILITY, MSG_RESET};
constexpr Triplet kCapSet{DG_CONTROL, DAT_CAPABILITY, MSG_SET};
constexpr Triplet kSetupMemXfer{DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET};
constexpr Triplet kImageInfo{DG_IMAGE, DAT_IMAGEINFO, MSG_GET};
constexpr Triplet kImageLayoutGet{DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET};
constexpr Triplet kImageLayoutSet{DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET};
constexpr Triplet kPalette8{DG_IMAGE, DAT_PALETTE8, MSG_GET};
constexpr Triplet kImageMemXfer{DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET};
constexpr Triplet kStatus{DG_CONTROL, DAT_STATUS, MSG_GET};

// One call of DSM_Entry as it arrived.
struct Call {
    Triplet triplet;
    bool hasOrigin;
    TW_IDENTITY origin;  // copy, when hasOrigin
    bool hasDest;
    TW_IDENTITY dest;  // copy, when hasDest
    TW_MEMREF data;    // the pointer as passed
    // Copy of the record as it came in, sized by DAT (TW_CAPABILITY,
    // TW_IDENTITY, TW_USERINTERFACE, ...). DAT_PARENT: the HWND stored at
    // the address given. DAT_EVENT: the TW_EVENT followed by the MSG.
    std::vector<unsigned char> record;
    // DAT_CAPABILITY: the bytes of hContainer (GlobalSize of them) as they
    // came in; empty when hContainer was null.
    std::vector<unsigned char> container;
    // The same record as it went back to the caller.
    std::vector<unsigned char> recordAfter;
    TW_UINT16 result;

    template <typename T>
    T RecordAs() const;  // the incoming record reinterpreted (size checked)
    template <typename T>
    T RecordAfterAs() const;
};

// Replaces the default answer of a triplet: may read and fill `data`, and
// returns the code. `call` is the log entry being made.
using Handler = std::function<TW_UINT16(const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                                        TW_MEMREF data)>;

// A synthetic image served through DAT_IMAGEMEMXFER in strips of whole rows.
struct Image {
    TW_UINT32 columns = 0;
    TW_UINT32 bytesPerRow = 0;
    TW_UINT32 rows = 0;
    // Rows per strip; 0: as many as fit in Memory.Length.
    TW_UINT32 rowsPerStrip = 0;
    TW_UINT16 compression = TWCP_NONE;
};

// The byte at (row, offset) of every synthetic image: deterministic, and
// different for neighbouring rows and offsets, so misplaced strips show.
SCRIPTED_DSM_API unsigned char ImageByte(TW_UINT32 row, TW_UINT32 offset);

class SCRIPTED_DSM_API Dsm {
public:
    static Dsm& Get();

    // Forgets the log and the whole script; back to the defaults.
    void Reset();

    // ---- The log ------------------------------------------------------
    const std::vector<Call>& Calls() const;
    std::vector<Triplet> Triplets() const;
    std::size_t CountOf(const Triplet& t) const;
    // The last call of this triplet, or null.
    const Call* Last(const Triplet& t) const;
    void ClearLog();

    // ---- Return codes -------------------------------------------------
    // The next call of the triplet returns `rc` and does nothing else.
    // Several queued codes are used in order.
    void QueueResult(const Triplet& t, TW_UINT16 rc);
    // Every call of the triplet returns `rc` (after any queued codes) and
    // does nothing else, until Reset or ClearResult.
    void SetResult(const Triplet& t, TW_UINT16 rc);
    void ClearResult(const Triplet& t);
    // The triplet is answered by `handler` (queued and set codes first).
    void SetHandler(const Triplet& t, Handler handler);

    // ---- Sources -------------------------------------------------------
    // Listed in this order by GETFIRST/GETNEXT; Ids 1, 2, ... by default.
    void AddSource(const char* productName);
    void AddSourceIdentity(const TW_IDENTITY& identity);
    // MSG_USERSELECT answers `rc` and, on success, fills the record with the
    // source of that index. Default: success with source 0, TWRC_CANCEL
    // when there is none.
    void SetUserSelect(TW_UINT16 rc, int sourceIndex = 0);
    // The identity last opened with MSG_OPENDS and not closed, if any.
    bool SourceOpen() const;

    // ---- Enabling ------------------------------------------------------
    // ModalUI written back by a successful MSG_ENABLEDS (default 0).
    void SetModalUI(TW_BOOL modal);
    // hParent of the last MSG_ENABLEDS; null before.
    HWND EnabledParent() const;

    // ---- Events --------------------------------------------------------
    // The registered window message carrying source events.
    UINT EventMessage() const;
    // Posts an event message to the hParent of the last MSG_ENABLEDS (or to
    // `hwnd`). When it is offered with MSG_PROCESSEVENT it is claimed as
    // TWRC_DSEVENT with this TWMessage; other messages answer
    // TWRC_NOTDSEVENT. Thread-safe. FALSE when nothing could be posted.
    BOOL PostEvent(TW_UINT16 twMessage);
    BOOL PostEventTo(HWND hwnd, TW_UINT16 twMessage);

    // ---- Pending transfers --------------------------------------------
    // Count written by a successful MSG_ENDXFER (default 0). MSG_RESET
    // writes 0.
    void SetPendingCount(TW_UINT16 count);

    // ---- Capabilities --------------------------------------------------
    // (cap, msg) is answered with `rc` and, when rc is TWRC_SUCCESS, a new
    // GlobalAlloc'd container of these bytes and this ConType. Without an
    // answer a get fails with TWRC_FAILURE and MSG_SET succeeds.
    void SetCapabilityAnswer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 rc, TW_UINT16 conType,
                             const std::vector<unsigned char>& container);
    // Containers handed out by capability answers and not yet freed by the
    // caller (checked through the platform's global memory).
    int LiveContainers() const;

    // ---- Memory transfer -----------------------------------------------
    // Answer of DAT_SETUPMEMXFER (default 1024, 1 MiB, 64 KiB, success).
    void SetSetupMemXfer(TW_UINT32 minBufSize, TW_UINT32 maxBufSize, TW_UINT32 preferred,
                         TW_UINT16 rc = TWRC_SUCCESS);
    // The image DAT_IMAGEMEMXFER serves: TWRC_SUCCESS for each strip,
    // TWRC_XFERDONE with the last. Rewinds at each MSG_ENDXFER.
    void SetImage(const Image& image);
    // The n-th strip of an image (1-based) answers TWRC_CANCEL; 0: never.
    void SetCancelAtStrip(int n);
    // TRUE once a DAT_IMAGEMEMXFER arrived with a null Memory.TheMem.
    bool SawNullBuffer() const;

    // ---- Status --------------------------------------------------------
    void SetConditionCode(TW_UINT16 code);

private:
    Dsm();
};

template <typename T>
T Call::RecordAs() const {
    T value{};
    if (record.size() >= sizeof(T)) {
        std::memcpy(&value, record.data(), sizeof(T));
    }
    return value;
}

template <typename T>
T Call::RecordAfterAs() const {
    T value{};
    if (recordAfter.size() >= sizeof(T)) {
        std::memcpy(&value, recordAfter.data(), sizeof(T));
    }
    return value;
}

// Container bytes in TWAIN layout, for SetCapabilityAnswer.
SCRIPTED_DSM_API std::vector<unsigned char> OneValueBytes(TW_UINT16 itemType, TW_UINT32 item);
SCRIPTED_DSM_API std::vector<unsigned char> EnumerationBytes(TW_UINT16 itemType,
                                                             const std::vector<TW_UINT32>& items,
                                                             TW_UINT32 currentIndex,
                                                             TW_UINT32 defaultIndex);
SCRIPTED_DSM_API std::vector<unsigned char> RangeBytes(TW_UINT16 itemType, TW_UINT32 minValue,
                                                       TW_UINT32 maxValue, TW_UINT32 stepSize,
                                                       TW_UINT32 defaultValue,
                                                       TW_UINT32 currentValue);
SCRIPTED_DSM_API std::vector<unsigned char> ArrayBytes(TW_UINT16 itemType,
                                                       const std::vector<TW_UINT32>& items);
// TW_FIX32 packed into the 32 bits of an item (Whole low, Frac high).
SCRIPTED_DSM_API TW_UINT32 Fix32Item(TW_FIX32 value);

}  // namespace scripted

#endif  // KORVANE_TESTS_SCRIPTED_DSM_H
