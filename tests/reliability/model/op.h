// One public operation of a walk step, as plain data: the model interprets
// it against its state tables and the driver performs it on the real
// managers, so both sides run exactly the same call.
#ifndef KORVANE_RELIABILITY_OP_H
#define KORVANE_RELIABILITY_OP_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KorvaneTwain.h"

namespace testhost {
namespace model {

enum class OpKind : std::uint8_t {
    OpenDS,
    CloseDS,
    StartTransfer,
    EndTransfer,
    StartImage,
    EndImage,
    FetchData,
    PostEvent,        // a message posted to a manager's event window
    PostHostMessage,  // a message posted to the host window
    PostQuit,         // WM_QUIT posted to the thread
    Pump,             // the host's own loop: dispatch until the queue is empty
    Wait,
    WaitTillDSReady,
    WaitTillDSClose,
    EndWait,
    SetNotification,  // on (value 1) or off
    GetCapability,    // msg: MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET
    SetOneValue,      // a one-value object made from `cap`, given `value`
    SetContainer,     // an object of kind `conType` over `bytes`
    ReadFix32,        // which: index into kFix32Readers
    ReadUint16,       // which: index into kUint16Readers
    SetFix32,         // which: index into kFix32Setters
    SetUint16,        // which: index into kUint16Setters
    ImageRecord,      // which: 0 info, 1 layout get, 2 layout set, 3 palette
    IsDSUIControllable,
    IsDSEvent,  // which: 0 its own event window, 1 the host window, 2 the other manager's, 3 null
    NextImage,
    WaitTillDSReadyFor,  // limit: 0 or INFINITE, so that the walk is deterministic
    WaitTillDSCloseFor,
    FeederSetting,  // which: index into kFeederMembers; value: what a setter is given
    QuitMessage,  // PostQuitMessage(value): the host's main window closed
    CCall,        // which: a CFunction of the C interface, on a manager made by it
    PyCall,       // which: a PyStep of the Python binding, on a manager made by it
    kCount
};

const char* OpName(OpKind kind);

// The C interface's functions a walk step may call (OpKind::CCall).
enum class CFunction : std::uint8_t {
    OpenSource,     // korvane_open_source(name), or korvane_choose_source for a null name
    CloseSource,
    Enable,         // showUI
    Disable,
    WaitReady,      // WM_QUIT posted first when postQuitFirst
    WaitReadyFor,   // limit: 0 or INFINITE
    GetImageInfo,
    StartImage,
    ReadStrip,
    EndImage,
    NextImage,
    ConditionCode,
    kCount
};
const char* CFunctionName(CFunction f);

// The Python binding's objects a walk step may use (OpKind::PyCall): its
// Source, the iteration over pages (a generator), a page and its strips.
enum class PyStep : std::uint8_t {
    Open,        // manager.open(name), or open(None) for a null name
    CloseSource,  // source.close()
    NextPage,    // next() of source.pages(showUI, timeout), a new iteration when none is under way
    ClosePages,  // close() of the iteration under way
    NextStrip,   // next() of page.strips(), page: 0 the latest yielded, 1 the one before
    EndPage,     // page.end()
    kCount
};
const char* PyStepName(PyStep s);

// The timeouts a Python step's pages() is given: none (korvane_wait_ready),
// 0 s, and two that no millisecond count holds.
enum class PyTimeout : std::uint8_t { None, Zero, Negative, TooLong };

// What a one-value object is given before it is sent.
enum class ValueKind : std::uint8_t { None, Uint32, Fix32 };

struct Op {
    OpKind kind = OpKind::EndWait;
    int mgr = 0;  // index of the manager the operation runs on

    // OpenDS
    bool nullName = false;
    std::string name;
    // StartTransfer
    int showUI = 0;
    // PostEvent / PostHostMessage
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Wait loops: post WM_QUIT first, so the loop cannot block for ever;
    // the GetMessageA call numbered failGetMessageAt (counted from the
    // start of the operation, nested loops included) fails with -1.
    bool postQuitFirst = false;
    int failGetMessageAt = 0;
    // The bounded waits, and the C interface's, without a limit and with
    // nothing queued: a second thread sends `message` (wParam) to the
    // event window, then posts WM_QUIT.
    bool sentFromThread = false;
    DWORD limit = 0;  // the bounded waits
    // SetNotification
    bool on = false;
    // GetCapability / SetOneValue / SetContainer
    TW_UINT16 cap = 0;
    TW_UINT16 msg = 0;
    ValueKind valueKind = ValueKind::None;
    TW_UINT32 value = 0;  // Uint32 value, or the packed TW_FIX32
    TW_UINT16 conType = 0;
    std::vector<unsigned char> bytes;
    // Readers, setters, image records
    int which = 0;
    std::vector<unsigned char> record;  // ImageRecord: the host's record before the call
    // CCall and PyCall: the function (which), and whether a second thread
    // calls it, which must be refused without sending anything.
    bool otherThread = false;
    // PyCall: which page, and pages()'s timeout (showUI is its show_ui).
    int page = 0;
    PyTimeout timeout = PyTimeout::None;

    std::string Describe() const;
};

// The shortcut tables: which capability and request each reader or setter
// uses.
struct ReaderInfo {
    const char* name;
    TW_UINT16 cap;
    TW_UINT16 msg;
};
extern const ReaderInfo kFix32Readers[10];
extern const ReaderInfo kUint16Readers[3];
struct SetterInfo {
    const char* name;
    TW_UINT16 cap;
};
extern const SetterInfo kFix32Setters[5];
extern const SetterInfo kUint16Setters[4];

// The DG_IMAGE records: triplet pieces and record size.
struct ImageRecordInfo {
    const char* name;
    TW_UINT16 dat;
    TW_UINT16 msg;
    std::size_t size;
};
extern const ImageRecordInfo kImageRecords[4];

// The feeder and duplex shortcuts.
enum class FeederShape : std::uint8_t { BoolReader, BoolSetter, Uint16Reader, CountReader, CountSetter };
struct FeederInfo {
    const char* name;
    TW_UINT16 cap;
    FeederShape shape;
};
constexpr int kFeederMemberCount = 12;
extern const FeederInfo kFeederMembers[kFeederMemberCount];

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_OP_H
