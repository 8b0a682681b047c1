// The scripted Data Source Manager: a twain_32.dll that records every call
// and answers from a script the test sets. The library under test loads it
// like any Data Source Manager (LoadLibraryA("twain_32.dll"), ordinal 1);
// the test links against it to set the script and read the log, so both see
// the same instance.
//
// Without a script each triplet gets a plausible default answer (see
// scripted_dsm_answers.cpp): the connection opens, listed sources enumerate
// and open, enabling succeeds and remembers hParent, events posted with
// PostEvent are claimed, everything else fails with TWRC_FAILURE. A default
// that needs a record fails with TWRC_FAILURE when the data pointer is null.
//
// Each call is answered by the first of: a queued result, a set result, a
// handler, the default. The script and the log belong to the whole process;
// DsmTest resets them around every test.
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

namespace testhost {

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
// returns the code. `call` is a copy of the log entry being made (its
// recordAfter and result are not known yet). It runs without any lock held,
// so it may pump messages, post events or call DSM_Entry again; a nested
// call is logged after this one.
using Handler = std::function<TW_UINT16(const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                                        TW_MEMREF data)>;

// A synthetic image served through DAT_IMAGEMEMXFER in strips of whole rows.
// Each strip holds min(rowsPerStrip, Memory.Length / bytesPerRow, rows
// left) rows, filled with ImageByte(row, offset).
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

    // Forgets the log and the whole script; back to the defaults. MSG_OPENDSM
    // then gives connections the Ids 1, 2, ... again.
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
    // The answer the call would get without any script for its triplet
    // (the sources, image and answers set below still apply): for a handler
    // that adds to the default instead of replacing it.
    TW_UINT16 DefaultAnswer(const Call& call, TW_IDENTITY* origin, TW_IDENTITY* dest,
                            TW_MEMREF data);

    // ---- Sources -------------------------------------------------------
    // Listed in this order by GETFIRST/GETNEXT, which copy the whole
    // identity into the record. AddSource gives the source the Id of its
    // position (1, 2, ...); AddSourceIdentity keeps the identity as given.
    // GETNEXT continues after the last GETFIRST/GETNEXT and answers
    // TWRC_ENDOFLIST after the last source, and before any GETFIRST.
    void AddSource(const char* productName);
    void AddSourceIdentity(const TW_IDENTITY& identity);
    // MSG_USERSELECT answers `rc` and, on success, fills the record with the
    // source of that index. Default: success with source 0, TWRC_CANCEL
    // when there is none (also when a scripted index names no source).
    void SetUserSelect(TW_UINT16 rc, int sourceIndex = 0);
    // MSG_OPENDS succeeds for a record whose Id is that of a listed source
    // (the record is not rewritten) and fails otherwise. True while some
    // connection has a source opened by a default MSG_OPENDS and not yet
    // closed by MSG_CLOSEDS.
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
    // TWRC_NOTDSEVENT (TWMessage MSG_NULL). Thread-safe, and safe from
    // inside a handler. FALSE when nothing could be posted (no window).
    BOOL PostEvent(TW_UINT16 twMessage);
    BOOL PostEventTo(HWND hwnd, TW_UINT16 twMessage);
    // Once the next call of `t` has been answered (by whatever answered
    // it), posts `twMessage` as PostEvent does, to the hParent known then:
    // e.g. MSG_XFERREADY after MSG_ENABLEDS, or after MSG_ENDXFER for the
    // next image. One shot; several are used in order.
    void PostEventAfter(const Triplet& t, TW_UINT16 twMessage);

    // ---- Pending transfers --------------------------------------------
    // Count written by a successful MSG_ENDXFER (default 0). MSG_RESET
    // writes 0.
    void SetPendingCount(TW_UINT16 count);
    // The next successful MSG_ENDXFERs write these Counts, in order (a
    // batch: e.g. 2, 1, 0); then SetPendingCount's again.
    void QueuePendingCounts(const std::vector<TW_UINT16>& counts);

    // ---- Capabilities --------------------------------------------------
    // (cap, msg) is answered with `rc` and, when rc is TWRC_SUCCESS, a new
    // container of these bytes (GlobalAlloc(GHND): moveable, unlocked) and
    // this ConType; empty bytes give a null hContainer. Without an answer a
    // get fails with TWRC_FAILURE and MSG_SET succeeds; MSG_SET never gets a
    // container. A failed GlobalAlloc answers TWRC_FAILURE.
    void SetCapabilityAnswer(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16 rc, TW_UINT16 conType,
                             const std::vector<unsigned char>& container);
    // Containers handed out by capability answers since the last Reset and
    // not yet freed by the caller (GlobalFlags of each handle). Once handed
    // out a container is the caller's; Reset only forgets it. A freed handle
    // that the platform gives out again to someone else, while that block
    // lives, counts as live: check when the test holds no container of its
    // own.
    int LiveContainers() const;

    // ---- Memory transfer -----------------------------------------------
    // Answer of DAT_SETUPMEMXFER (default 1024, 1 MiB, 64 KiB, success).
    void SetSetupMemXfer(TW_UINT32 minBufSize, TW_UINT32 maxBufSize, TW_UINT32 preferred,
                         TW_UINT16 rc = TWRC_SUCCESS);
    // The image DAT_IMAGEMEMXFER serves: TWRC_SUCCESS for each strip,
    // TWRC_XFERDONE with the last. Rewinds at each MSG_ENDXFER. TWRC_FAILURE
    // without an image, with a null Memory.TheMem, when not one row fits in
    // Memory.Length, and after the last strip.
    void SetImage(const Image& image);
    // The n-th strip of an image (1-based) answers TWRC_CANCEL and serves
    // no rows; later strips go on where the image stood. 0: never.
    void SetCancelAtStrip(int n);
    // TRUE once a DAT_IMAGEMEMXFER arrived with a null Memory.TheMem.
    bool SawNullBuffer() const;

    // ---- Image records -------------------------------------------------
    // DG_IMAGE / DAT_IMAGEINFO, DAT_IMAGELAYOUT, DAT_PALETTE8 / MSG_GET
    // answer `rc` and, on success, copy the record into the caller's.
    // Without these they fail with TWRC_FAILURE, as does IMAGELAYOUT/SET
    // (script it with SetResult and read the record from the log).
    void SetImageInfo(const TW_IMAGEINFO& info, TW_UINT16 rc = TWRC_SUCCESS);
    void SetImageLayout(const TW_IMAGELAYOUT& layout, TW_UINT16 rc = TWRC_SUCCESS);
    void SetPalette8(const TW_PALETTE8& palette, TW_UINT16 rc = TWRC_SUCCESS);

    // ---- Status --------------------------------------------------------
    // ConditionCode written by DAT_STATUS / MSG_GET (default TWCC_SUCCESS).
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

// Container bytes in TWAIN layout, for SetCapabilityAnswer: exactly as long
// as the record and its items, no padding. Items take the size of their
// item type (1, 2 or 4 bytes; frames and strings their full size, the 32
// bits given first and zeros after; an unknown type 4 bytes).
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

}  // namespace testhost

#endif  // KORVANE_TESTS_SCRIPTED_DSM_H
