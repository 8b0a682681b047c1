// Korvane: TWAIN 1.6 image acquisition for the application side.
//
// A host constructs a CDSManager (or CMemBufDSManager, to receive image
// data) on one of its windows and drives one data source through it: open,
// negotiate capabilities, enable, wait for a transfer, take the image, end
// it, disable, close; a feeder's further pages follow with NextImage.
// Everything runs on the thread that constructed the manager; the library
// starts no thread of its own.
//
// Threads: managers on different threads, each constructed, used and
// deleted on its own thread, are safe, first constructions at the same
// moment included (the Data Source Manager is loaded and the event window
// class registered once, under a lock taken only until then). One manager
// used from two threads is not: its event window, its wait loops and its
// notification procedure belong to the thread that constructed it.
// Whether two managers may talk to the Data Source Manager at once is the
// Data Source Manager's affair.
//
// Unloading: the event window class is unregistered when the library's
// module is unloaded (FreeLibrary), so a library loaded again works; delete
// every manager first. Two copies of the library loaded at once in one
// process share the class name: the first registers it, and the second's
// constructions throw while the first's class exists.
//
// Results are BOOL (1 or 0), TW_UINT16, a pointer that is null on failure,
// or a failure value in place of a value. After nearly every operation
// GetTWStatus() holds the return code of the last TWAIN call, or one of the
// condition codes the library writes itself: 2 (TWCC_LOWMEMORY), 6
// (TWCC_BADCAP or TWRC_XFERDONE) and 11 (TWCC_SEQERROR, called out of order);
// FetchData writes 1 (TWRC_FAILURE) for a strip that the source answered
// with success but that rewrote the buffer's fields or reaches past it.
// Only constructors throw.
#ifndef KORVANE_H
#define KORVANE_H

// The library's version; CMake's project version is read from these lines.
#define KORVANE_VERSION_MAJOR 0
#define KORVANE_VERSION_MINOR 1
#define KORVANE_VERSION_PATCH 0

#include <windows.h>

#include <exception>

#include "KorvaneTwain.h"

#if defined(_WIN32)
#if defined(KORVANE_BUILD)
#define KORVANE_API __declspec(dllexport)
#else
#define KORVANE_API __declspec(dllimport)
#endif
#else
#define KORVANE_API __attribute__((visibility("default")))
#endif

class CDSManager;
struct KorvaneWaitFrame;

// How a bounded wait (WaitTillDSReadyFor, WaitTillDSCloseFor) ended.
enum KorvaneWaitResult {
    // What was awaited holds: a transfer is ready, or no source is open.
    KORVANE_WAIT_DONE,
    // The time limit passed first; the manager is as it was, so the host may
    // wait again, cancel, or close the source.
    KORVANE_WAIT_TIMED_OUT,
    // The wait ended without it for another reason: the source is not (or
    // no longer) enabled (WaitTillDSReadyFor), WM_QUIT, EndWait, or the
    // thread's message queue failed.
    KORVANE_WAIT_FAILED
};

// Called for every event the source claims; the result is ignored.
//
// No exception leaves the procedure towards the platform's message
// dispatch: one that escapes it (or a call of the library made in it) is
// caught at the event window, the event counts as handled, the running wait
// ends as with EndWait, and the manager keeps the first such exception
// until TakeNotificationError() hands it to the host.
//
// The procedure may delete the manager only while one of the manager's
// waits runs it (Wait, WaitTillDSReady, WaitTillDSClose and the bounded
// ones): a call to the source that lets messages through on its own
// (StartTransfer with the source's dialog, FetchData, ...) still writes to
// the manager when the source returns.
typedef TW_UINT16 (*NotificationProc)(CDSManager* manager, TW_UINT16 twMessage);

// Thrown when a manager cannot be constructed: the Data Source Manager is
// missing, the host window is null, the event window cannot be made, or the
// Data Source Manager refused MSG_OPENDSM. Call LoadTwainLib() first to tell
// a missing Data Source Manager from the rest.
class KORVANE_API CDSManagerConstructionError : public std::exception {
public:
    const char* what() const noexcept override;
};

// Thrown when a capability object cannot be constructed: no global memory
// for its container, or a record of another container kind.
class KORVANE_API CTW_CapabilityConstructionError : public std::exception {
public:
    const char* what() const noexcept override;
};

// ---- Fixed point ----------------------------------------------------------

// Rounds to the nearest 1/65536, halves upwards. Values beyond the range of
// TW_FIX32 saturate to its ends; NaN gives 0.
KORVANE_API TW_FIX32 FloatToFIX32(float value);
KORVANE_API float FIX32ToFloat(TW_FIX32 value);

// ---- Capability objects ---------------------------------------------------

// One TW_CAPABILITY: an identifier and the global-memory container, which the
// object owns and frees once when destroyed. Objects are not copyable.
//
// GetType is the only virtual member, so the destructor is deliberately not
// virtual: no subclass adds data or destructor work, and deleting any
// capability object through a CTW_Capability pointer releases everything.
class KORVANE_API CTW_Capability {
public:
    explicit CTW_Capability(TW_UINT16 capID);
    // Takes the record's container over; the caller must not free it.
    explicit CTW_Capability(TW_CAPABILITY& cap);
    ~CTW_Capability();

    CTW_Capability(const CTW_Capability&) = delete;
    CTW_Capability& operator=(const CTW_Capability&) = delete;

    // Lends the container: the object still owns it.
    operator TW_CAPABILITY();

    TW_UINT16 GetCapID() const;
    // Stores the identifier; returns 1 if the item-type table lists it.
    TW_UINT16 SetCapID(TW_INT16 capID);
    // The TWTY_ code of the identifier's items, 0xFFFF when not listed.
    TW_UINT16 GetItemType() const;

    // The TWON_ code of the container kind.
    virtual TW_UINT16 GetType() = 0;

    TW_UINT16 capID;
    TW_HANDLE hContainer;
};

class KORVANE_API CTW_Array_Capability : public CTW_Capability {
public:
    explicit CTW_Array_Capability(TW_CAPABILITY& cap);
    TW_UINT16 GetType() override;
};

class KORVANE_API CTW_Enum_Capability : public CTW_Capability {
public:
    explicit CTW_Enum_Capability(TW_CAPABILITY& cap);
    TW_UINT16 GetType() override;
};

class KORVANE_API CTW_Range_Capability : public CTW_Capability {
public:
    explicit CTW_Range_Capability(TW_CAPABILITY& cap);
    TW_UINT16 GetType() override;
};

// A TW_ONEVALUE container: ItemType, then the four bytes of Item.
class KORVANE_API CTW_OneValue_Capability : public CTW_Capability {
public:
    // Allocates a container whose ItemType comes from the item-type table.
    // Throws CTW_CapabilityConstructionError when no memory can be had.
    explicit CTW_OneValue_Capability(TW_UINT16 capID);
    // Throws CTW_CapabilityConstructionError (having freed the container)
    // when the record is not TWON_ONEVALUE.
    explicit CTW_OneValue_Capability(TW_CAPABILITY& cap);

    TW_UINT16 GetType() override;

    // TWTY_UINT8, TWTY_UINT16, TWTY_UINT32 and TWTY_BOOL; all 32 bits move.
    BOOL GetItemValue(TW_UINT32& value);
    BOOL SetItemValue(TW_UINT32 value);
    // TWTY_FIX32.
    BOOL GetItemValue(TW_FIX32& value);
    BOOL SetItemValue(TW_FIX32 value);
    // Strings and frames do not fit in Item: on success the container is
    // replaced by a new one holding ItemType followed by the whole item
    // (TWAIN layout), so convert to TW_CAPABILITY again afterwards. FALSE,
    // container unchanged, for another item type or no memory.
    //
    // TWTY_STR32/64/128/255: a field of 34/66/130/256 bytes holding at most
    // 32/64/128/255 characters of the string, zeros after; FALSE for null.
    BOOL SetItemValue(char* value);
    // TWTY_FRAME: the 16 bytes of the frame.
    BOOL SetItemValue(TW_FRAME value);
};

// ---- Managers -------------------------------------------------------------

class KORVANE_API CDSManager {
public:
    // Opens the Data Source Manager with a hidden event window owned by the
    // host window. Throws CDSManagerConstructionError on any failure.
    explicit CDSManager(void* hParentWnd);
    // Closes the connection and destroys the event window. It does not end
    // an image or close the source: do that first.
    virtual ~CDSManager();

    // Ends the current transfer (MSG_ENDXFER) and discards further pending
    // transfers (MSG_RESET).
    virtual BOOL EndImage();
    // Opens the source with this product name, or the one the user picks
    // in the selection dialog when null.
    virtual BOOL OpenDS(const char* productName);
    // TRUE when a transfer is ready; marks it outstanding.
    virtual BOOL StartImage();

    // The next page of a batch, without a new ready event. Ends the current
    // image with MSG_ENDXFER alone and keeps whatever the source still holds
    // (EndImage would discard it); it does not call EndImage, so a
    // subclass's override of EndImage does not run for these pages. TRUE when the source reported another
    // transfer (Count nonzero, 0xFFFF meaning it cannot tell how many): the
    // manager is ready again, so StartImage and FetchData take the next
    // page. FALSE otherwise:
    //   - GetTWStatus() 0: the batch is over (Count 0); the source is still
    //     enabled and not ready, as after EndImage.
    //   - 11: no transfer outstanding; nothing sent.
    //   - anything else: MSG_ENDXFER's failure; nothing changed, the image
    //     is still outstanding (DSIsReady() TRUE), so NextImage or EndImage
    //     may be tried again, and EndTransfer and CloseDS still work.
    // A CMemBufDSManager keeps its buffer for the next page and reuses it
    // when the source's sizes for that page still allow it (no allocation
    // per page); it releases it when the batch is over. This holds whether
    // NextImage is called through a CDSManager or a CMemBufDSManager.
    //
    //   for (BOOL more = manager.WaitTillDSReady(); more; more = manager.NextImage()) {
    //       manager.StartImage();
    //       while (TW_IMAGEMEMXFER* strip = manager.FetchData()) { /* one strip */ }
    //       if (manager.GetTWStatus() != TWRC_XFERDONE) { manager.EndImage(); break; }
    //   }
    BOOL NextImage();
    // The transfers the source still holds, as its last successful
    // MSG_ENDXFER reported them (NextImage or EndImage): 0xFFFF means it
    // cannot tell. After EndImage it is the number discarded. 0 before any.
    TW_UINT16 GetPendingCount() const;

    CDSManager(const CDSManager&) = delete;
    CDSManager& operator=(const CDSManager&) = delete;

    // TRUE when the Data Source Manager's entry point (ordinal 1) is
    // available. 64-bit Windows: TWAINDSM.DLL, then twain_32.dll (Wine's);
    // elsewhere twain_32.dll, then TWAINDSM.DLL. The second name is tried
    // only when the first file is missing.
    static BOOL LoadTwainLib();

    TW_UINT16 GetTWStatus() const;
    NotificationProc GetNotificationProc() const;
    void SetNotificationProc(NotificationProc proc);
    void* GetUserData() const;
    void SetUserData(void* data);

    BOOL CloseDS();
    BOOL DSIsOpen() const;

    // TRUE when the message is addressed to this manager's event window.
    BOOL IsDSEvent(const MSG& msg) const;
    BOOL DSIsReady() const;

    // Enables the source, with its user interface when showUI is nonzero.
    // Events are routed from just before MSG_ENABLEDS, so one that the
    // source posts during the call (from its dialog's message loop) reaches
    // the notification procedure; a failed call disables routing again.
    BOOL StartTransfer(int showUI);
    // Disables the source, ending an outstanding image first.
    BOOL EndTransfer();
    BOOL IsDSUIModal() const;

    // Modal message loops on the calling thread. Wait runs until EndWait or
    // WM_QUIT; WaitTillDSReady until a transfer is ready (its result) or the
    // source is no longer enabled; WaitTillDSClose until no source is open
    // (FALSE) or the wait is ended otherwise (TRUE). A loop ended by WM_QUIT
    // posts it again with the same exit code (PostQuitMessage), as Windows'
    // own modal loops do, so the host's main loop still sees it.
    // These three are plain GetMessageA loops: a message sent from another
    // thread (SendMessage) runs its handler inside GetMessageA, which does
    // not return for it, so what that handler changes (a ready transfer,
    // EndWait, a closed source) is seen only when the next posted message
    // arrives. The bounded waits below see it at once.
    BOOL Wait();
    BOOL WaitTillDSReady();
    BOOL WaitTillDSClose();
    // Ends the running wait once the current message handler returns.
    // A handler may also delete the manager inside a wait: every wait
    // running on it then returns (FALSE from WaitTillDSReady and
    // WaitTillDSClose) without touching the deleted object.
    void EndWait();

    // WaitTillDSReady and WaitTillDSClose with a time limit, so that a host
    // cannot hang on a source that never sends its event. Every message of
    // the thread is translated and dispatched as in the other loops; the
    // tests come first, so a wait whose end already holds returns DONE at
    // once. The limit is checked before each message is taken: 0 takes none,
    // INFINITE means no limit. WM_QUIT (posted again), EndWait and a handler
    // that deletes the manager end it as they end the other loops (FAILED),
    // a handler of a message sent from another thread included (it runs
    // while the wait takes a message, and is seen when it returns).
    KorvaneWaitResult WaitTillDSReadyFor(DWORD milliseconds);
    KorvaneWaitResult WaitTillDSCloseFor(DWORD milliseconds);

    // The exception the notification procedure let escape, or null; taking
    // it clears it. std::rethrow_exception raises it again in the host.
    std::exception_ptr TakeNotificationError();

    // Capability requests. The object returned belongs to the caller, who
    // deletes it; null on failure, with GetTWStatus() telling why.
    CTW_Capability* GetCapability(TW_UINT16 capID);
    CTW_Capability* GetCurrentCapability(TW_UINT16 capID);
    CTW_Capability* GetDefaultCapability(TW_UINT16 capID);
    CTW_Capability* ResetCapability(TW_UINT16 capID);
    BOOL SetCapability(CTW_Capability& cap);

    // Readers return -1.0 (TW_FIX32) or 0xFFFF (TW_UINT16) on failure. They
    // take the current value of a one-value, enumeration or range answer;
    // an array answer, or an item type they do not accept, is a failure.
    TW_FIX32 GetImageXRes();
    TW_FIX32 GetImageYRes();
    TW_FIX32 GetPhysicalWidth();
    TW_FIX32 GetPhysicalHeight();
    TW_FIX32 GetDefaultImageBrightness();
    TW_FIX32 GetDefaultImageContrast();
    TW_FIX32 GetDefaultImageGamma();
    TW_FIX32 ResetImageBrightness();
    TW_FIX32 ResetImageContrast();
    TW_FIX32 ResetImageGamma();
    TW_UINT16 GetImagePixelType();
    TW_UINT16 GetImageUnit();
    TW_UINT16 GetImagePixelFlavor();

    BOOL SetImageXRes(TW_FIX32 value);
    BOOL SetImageYRes(TW_FIX32 value);
    BOOL SetImageBrightness(TW_FIX32 value);
    BOOL SetImageContrast(TW_FIX32 value);
    BOOL SetImageGamma(TW_FIX32 value);
    BOOL SetImagePixelType(TW_UINT16 value);
    BOOL SetImageUnit(TW_UINT16 value);
    BOOL SetImagePixelFlavor(TW_UINT16 value);
    BOOL SetImageBitDepth(TW_UINT16 value);

    BOOL GetImageInfo(TW_IMAGEINFO& info);
    BOOL GetImageLayout(TW_IMAGELAYOUT& layout);
    BOOL SetImageLayout(TW_IMAGELAYOUT& layout);
    BOOL GetColorPalette(TW_PALETTE8* palette);
    // Nonzero when the source can be enabled with its user interface hidden.
    // A one-value TWTY_BOOL answer is read at its own 16 bits; a TWTY_UINT32
    // item counts whole.
    BOOL IsDSUIControllable();

    // Feeder and duplex settings, in the style of the image settings: the
    // current value (MSG_GETCURRENT) or a one-value MSG_SET, GetTWStatus()
    // as for those. The TW_BOOL readers return 1 or 0 (any nonzero answer
    // is 1), 0xFFFF on failure.
    TW_UINT16 GetFeederEnabled();         // CAP_FEEDERENABLED
    BOOL SetFeederEnabled(BOOL enabled);
    TW_UINT16 GetAutoFeed();              // CAP_AUTOFEED
    BOOL SetAutoFeed(BOOL enabled);
    TW_UINT16 GetFeederLoaded();          // CAP_FEEDERLOADED: sheets remain
    // CAP_XFERCOUNT: the pages the host will take, -1 for all. The reader
    // returns 0 on failure (no valid count); the setter sends TWTY_INT16,
    // as sources expect, whatever the item-type table says.
    TW_INT16 GetXferCount();
    BOOL SetXferCount(TW_INT16 count);
    TW_UINT16 GetDuplex();                // CAP_DUPLEX: TWDX_*, 0xFFFF on failure
    TW_UINT16 GetDuplexEnabled();         // CAP_DUPLEXENABLED
    BOOL SetDuplexEnabled(BOOL enabled);
    TW_UINT16 GetIndicators();            // CAP_INDICATORS: progress shown
    BOOL SetIndicators(BOOL shown);

protected:
    // Passes its arguments to the Data Source Manager unchanged and returns
    // the code without storing it.
    TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 dg, TW_UINT16 dat,
                        TW_UINT16 msg, TW_MEMREF pData);
    // An object of the class matching the record's ConType, owning its
    // container; null otherwise, with the container freed and the record's
    // handle cleared (twStatus 6 for an unknown kind, 2 for no memory).
    CTW_Capability* CreateCTWCap(TW_CAPABILITY& cap);

    TW_IDENTITY appIdentity;
    TW_IDENTITY dsIdentity;
    NotificationProc notificationProc;
    TW_UINT16 twStatus;
    BOOL dsReady;
    BOOL dsEnabled;
    BOOL dsUIModal;
    BOOL xferActive;
    BOOL xferDone;
    void* hParentWnd;
    HWND hEventWnd;
    void* userData;
    BOOL waiting;
    // Count of the last successful MSG_ENDXFER.
    TW_UINT16 pendingCount;

private:
    BOOL AttatchEventWin();
    // Registers the event window class unless it is registered already.
    static BOOL RegisterEventWinClass(HINSTANCE instance);
    BOOL DettatchEventWin();
    BOOL ProcessMessage(MSG* msg);
    static LRESULT CALLBACK EventWinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Called inside the catch of EventWinProc: keeps the exception and ends
    // the wait, if the manager still exists.
    static void NotificationThrew(HWND hwnd, CDSManager* manager);

    // Shared by all managers of the process; set on first use, never reset.
    static DSMENTRYPROC lpDSM_Entry;
    static TW_UINT16 eventWinClass;

    // The innermost wait loop running on this manager, or null.
    KorvaneWaitFrame* waitFrame;
    // The first exception a notification procedure let escape.
    std::exception_ptr notificationError;
};

// The largest image buffer StartImage allocates (256 MiB). A Preferred size
// of 0, below MinBufSize, above MaxBufSize (unless that is TWON_DONTCARE32)
// or above this limit counts as one that cannot be had, so the buffer is
// MinBufSize bytes; a MinBufSize of 0 or above the limit fails StartImage
// with TWCC_LOWMEMORY, as a failed allocation does. The same on every width.
#define KORVANE_MAX_IMAGE_BUFFER 0x10000000u

// A manager that opens every source in memory-buffered transfer mode and
// hands the image over strip by strip.
//
// For each ready transfer: StartImage (allocates one buffer at the source's
// preferred size), FetchData until it returns null, EndImage (releases the
// buffer), or NextImage for the next page of a batch (the buffer is kept
// for it, and reused while the page's sizes allow). FetchData returns this
// manager's own block; its data stays valid until the next call that
// refills or frees the buffer: FetchData, StartImage, EndImage, NextImage
// (the buffer may be replaced for the next page, and the batch's last
// page frees it), EndTransfer, CloseDS and the destructor. When FetchData returns null,
// GetTWStatus() tells why: 6 the image is complete, 3 cancelled in the
// source, 11 no transfer ready (or no buffer, or the image was ended or
// started again by a handler that ran while the source had the block),
// 1 as well for a strip the source answered with success that does not fit
// the buffer (BytesWritten beyond Memory.Length; uncompressed, Rows x
// BytesPerRow beyond it too), anything else the source's failure. An
// uncompressed strip whose Rows x BytesPerRow exceeds BytesWritten but fits
// the buffer is handed over as the source wrote it: the rows BytesWritten
// covers are the ones written.
class KORVANE_API CMemBufDSManager : public CDSManager {
public:
    explicit CMemBufDSManager(void* hParentWnd);
    ~CMemBufDSManager() override;

    BOOL EndImage() override;
    BOOL OpenDS(const char* productName) override;
    BOOL StartImage() override;

    CMemBufDSManager(const CMemBufDSManager&) = delete;
    CMemBufDSManager& operator=(const CMemBufDSManager&) = delete;

    TW_IMAGEMEMXFER* FetchData();

protected:
    BOOL PrepareImageBlock(TW_IMAGEMEMXFER& block);
    void CleanImageBlock(TW_IMAGEMEMXFER& block);

    TW_IMAGEMEMXFER imageBlock;
    // The buffer was kept by NextImage for the next page of a batch.
    BOOL batchBufferKept;
    // Advanced whenever the block's buffer is released or prepared, so that
    // FetchData sees an image ended or restarted during the source's call.
    TW_UINT32 imageGeneration;
    // The last FetchData refused a strip the source had answered with
    // success: the failure is the library's finding, not the source's.
    BOOL stripRefused;

private:
    // NextImage (a CDSManager member) keeps or releases the buffer.
    friend class CDSManager;
    void EndBatchPage(BOOL morePages);
    BOOL StartBatchPage();
};

#endif  // KORVANE_H
